// The Lumo component's natives and the to-image hook of faces.
#pragma once

void provide_lumo_natives();
