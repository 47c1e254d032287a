// The system booted as the program boots it, up to its components (every
// subsystem's natives, devices and component scripts), without a start-up
// script or a console; and script text evaluated in its global context.
#pragma once
#include <cstdint>
#include <string>

#include "crypt/crypt_init.h"
#include "database/database_init.h"
#include "graphics/graphics_init.h"
#include "host/host_init.h"
#include "runtime/boot.h"
#include "runtime/catch_frame.h"
#include "runtime/components.h"
#include "runtime/context.h"
#include "runtime/errors.h"
#include "runtime/eval.h"
#include "runtime/memory.h"
#include "runtime/port_layer.h"
#include "runtime/scan.h"
#include "runtime/security_hooks.h"
#include "runtime/symbols.h"
#include "support/molded.h"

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

// The molded result of evaluating `text` bound to the global context, or
// "error N" when it raises error N.
inline std::string eval_script(const char* text) {
    const uint32_t depth = protect_depth();
    const CatchState saved = CatchState::save();
    std::string answer;
    try {
        Series* code = series_of(*scan_source(text));
        save_series(code);
        bind_global(block_data(code));
        answer = test_support::molded(*do_block(code));
    } catch (const ScriptError& e) {
        saved.restore();
        answer = "error " + std::to_string(error_code(e.error));
    }
    restore_protect_depth(depth);
    return answer;
}
