// The graphical subsystem at start-up: it provides its natives before the
// boot binds the component tables.
#pragma once

void init_graphics();

// Each family of natives, from its own file.
void provide_draw_natives();
