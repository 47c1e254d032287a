// What the fuzz targets that call the running system's script functions
// share: the system booted as the program boots it, up to its components, and
// a call of a global function with the input as its string argument.
#pragma once
#include <cstdint>

#include "fuzz_boot.h"
#include "crypt/crypt_init.h"
#include "database/database_init.h"
#include "graphics/graphics_init.h"
#include "host/host_init.h"
#include "runtime/boot.h"
#include "runtime/components.h"
#include "runtime/context.h"
#include "runtime/port_layer.h"
#include "runtime/security_hooks.h"
#include "runtime/symbols.h"

inline void boot_whole_system() {
    static const char* const argv[] = {"vanto", "-qw"};
    static OptionsRecord options;
    parse_command_line(2, argv, options);
    init_host();
    init_database();
    init_graphics();
    init_crypt();
    boot.flags = options.flags;
    boot.quiet_flag = true;
    init_stage1();
    init_stage2();
    boot.boot_phase = 1;
    if (security_boot_hooks.init) security_boot_hooks.init(options.security);
    set_script_args(2, argv, options);
    set_boot_options(options, argv);
    init_ports_and_home(options);
    if (port_layer.start) port_layer.start();
    do_global_block(boot_section(SECTION_BASE));
    load_components();
    boot.boot_phase = 2;
    run_component_blocks();
}

// [function text extra], bound to the global context and evaluated; the
// integer `extra` only when given.
inline void call_with_text(const char* function, const uint8_t* text, uint32_t n, const int32_t* extra = nullptr) {
    Series* code = make_block(nullptr, 3);
    Value v;
    save_series(code);
    make_word_cell(v, intern_symbol(function));
    append_value(code, v);
    set_string(&v, text, n);
    append_value(code, v);
    if (extra) {
        set_integer(v, *extra);
        append_value(code, v);
    }
    bind_global(block_data(code));
    do_block(code);
}
