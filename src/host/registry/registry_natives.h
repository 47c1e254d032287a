// The registry component's natives over the per-user registry store.
#pragma once

void provide_registry_natives();
