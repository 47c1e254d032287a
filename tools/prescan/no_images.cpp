// The pre-scanner itself loads every script from its text.
#include "boot_scripts.h"
#include "runtime/prescanned.h"

const ScriptImage boot_block_image = {nullptr, 0};
const ScriptImage component_images[COMPONENT_COUNT] = {};
