// launch, run, browse and create-link: starting programs and documents.
#pragma once

void provide_launch_natives();
