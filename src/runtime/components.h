// The components: scripts packed into the program, loaded in table order at
// start-up, each with its header object and the block it hands back.
#pragma once
#include <cstdint>

#include "boot_scripts.h"
#include "runtime/boot.h"

// Fatal error numbers of the loader.
constexpr int FATAL_COMPONENTS_NOT_BLOCK = 402;
constexpr int FATAL_BAD_COMPONENT = 403;

// One component: the name of its packed script, its native table (one entry
// per native spec of the script, in order) and its init predicate, which
// answers whether to load it (null: always).
struct ComponentRecord {
    const char* name;
    const NativeEntry* natives;
    uint32_t native_count;
    bool (*init)();
};
// In load order, parallel to the packed component scripts.
extern const ComponentRecord component_table[COMPONENT_COUNT];

// The packed script of a name; null when there is none.
const PackedScript* find_component_script(const char* name);
// Loads the components of a table whose init predicate does not refuse them;
// the table's records name packed component scripts.
void load_components(const ComponentRecord* table = component_table, uint32_t count = COMPONENT_COUNT);
// Loads one component's script text (plain, beginning with "VANTO", or
// packed), or its pre-scanned form when `image` holds one; each `native` spec
// of the script takes the next entry of the table.
struct ScriptImage;
void load_component(const uint8_t* script, uint32_t size, const NativeEntry* natives = nullptr,
                    uint32_t native_count = 0, const ScriptImage* image = nullptr);
void run_component_blocks();
// Whether a header object holds a string Title, a date! Date, a word! Name and a tuple! Version.
bool component_header_ok(const Value& header);
// The header object of a loaded component, or none.
Value* find_component_header(const Value& name);

// The environment of a CGI request into system/options/cgi.
void read_cgi_environment();
