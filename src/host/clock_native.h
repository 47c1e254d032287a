// The clock native, provided to the boot's native table at start-up.
#pragma once

void provide_clock_natives();
