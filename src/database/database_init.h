// The database subsystem names its devices' component inits before the boot.
#pragma once

void init_database();
