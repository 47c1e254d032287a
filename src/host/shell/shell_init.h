// The host's shell services: call, the registry natives, launch, run,
// browse and create-link, and the inits of the host components.
#pragma once

void provide_shell_services();
