// Start-up: the boot phases, the boot block and its sections, the system
// object's fields, the native binding state, and how quit and halt leave.
#pragma once
#include <cstdint>

#include "runtime/dispatch.h"
#include "runtime/options.h"

enum BootSection : uint32_t {
    SECTION_ACTIONS, SECTION_NATIVES, SECTION_BASE, SECTION_SYSTEM,
    SECTION_WORDS, SECTION_TEXTS, SECTION_STARTUP, SECTION_FINAL, SECTION_COUNT
};

// Positions of the system object's fields that native code reads (1-based; 0 is self).
enum SystemField : uint32_t {
    SYS_VERSION = 1, SYS_BUILD, SYS_PRODUCT, SYS_BASA, SYS_COMPONENTS, SYS_WORDS, SYS_LICENSE,
    SYS_OPTIONS, SYS_USER, SYS_SCRIPT, SYS_CONSOLE, SYS_PORTS, SYS_NETWORK, SYS_SCHEMES,
    SYS_ERROR, SYS_STANDARD, SYS_LUMO,
};

struct BootState {
    int boot_phase;       // 0 first init, 1 error system up, 2 components loaded, 3 start-up over
    bool quiet_flag;      // quiet or no window
    int32_t exit_code;
    bool repl_run;
    bool repl_echo;
    uint32_t flags;       // the options record's flags
};
extern BootState boot;

// Native binding: each `native` spec takes the next entry of the current table.
struct NativeEntry {
    const char* name;
    NativeFunc function;
};
struct NativeBinding {
    const NativeEntry* table;
    uint32_t count;
    uint32_t index;
};
extern NativeBinding native_binding;

// Defines a global native from a spec text (start-up only).
void define_native(const char* name, const char* spec, NativeFunc function);

int boot_main(const OptionsRecord& options, int argc, const char* const* argv);

// Set by the graphical subsystem: shutdown closes every window before the ports.
extern void (*close_windows_hook)();

// Pieces of the boot, in the order boot_main runs them.
void init_stage1();
void init_stage2();
void unpack_boot_block();
Series* boot_section(BootSection n);
void bind_native_table();
Value* bind_next_native(Value* args, Cursor& cursor);
void init_system_version();
void init_boot_errors();
void set_script_args(int argc, const char* const* argv, const OptionsRecord& options);
void set_boot_options(const OptionsRecord& options, const char* const* argv);
void init_ports_and_home(const OptionsRecord& options);
void set_install_option();
// Runs the start-up script with every file access allowed; when security
// levels were given on the command line, their file level is put back after.
void run_startup_script(Series* section);
void free_boot_sections();

// The system object's field n, and field n of one of its objects.
Value* system_field(uint32_t n);
Value* object_field(const Value& object, uint32_t n);
Value* object_field(const Value& object, const char* name);  // null when absent
Value* standard_field(uint32_t n);
// Field `name` of system/options; null before the boot has made the system object.
Value* system_option(const char* name);
const char* boot_text(uint32_t n);
Value* boot_text_value(uint32_t n);

// Ends the program where it stands, after the shutdown, with no press-enter
// prompt; a message is printed when the exit code is positive.
[[noreturn]] void quit_program(const Value* message);
void wait_key_message(const char* message);

void console_repl();
