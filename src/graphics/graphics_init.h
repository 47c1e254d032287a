// The graphical system at start-up: it provides its natives and fills the
// runtime's hooks before the boot binds the native tables.
#pragma once

void init_graphics();
