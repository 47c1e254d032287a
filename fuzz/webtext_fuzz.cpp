// libFuzzer target: the web texts that scripts decode, through the functions
// of the running system: decode-cgi (query strings) and parse-xml. The first
// byte picks the function (bit 0 set: parse-xml); the rest is the text. The
// system boots as the program does, up to its components. Any error the
// language defines is fine; a crash, a hang, a sanitizer report or another
// exception is a finding.
#include <cstddef>
#include <cstdint>

#include "fuzz_boot.h"
#include "host/security.h"
#include "runtime/boot.h"
#include "runtime/catch_frame.h"
#include "runtime/components.h"
#include "runtime/context.h"
#include "runtime/symbols.h"

namespace {

bool booted;

void boot_system() {
    static const char* const argv[] = {"vanto", "-qw"};
    static OptionsRecord options;
    parse_command_line(2, argv, options);
    boot.flags = options.flags;
    boot.quiet_flag = true;
    init_stage1();
    init_stage2();
    boot.boot_phase = 1;
    init_security(options.security);
    set_script_args(2, argv, options);
    set_boot_options(options, argv);
    init_ports_and_home(options);
    run_section_lines(boot_section(SECTION_BASE));
    load_components();
    boot.boot_phase = 2;
    run_component_blocks();
    booted = true;
}

// [word text], bound to the global context and evaluated.
void call_with_text(const char* function, const uint8_t* text, uint32_t n) {
    Series* code = make_block(nullptr, 2);
    Value v;
    save_series(code);
    make_word_cell(v, intern_symbol(function));
    append_value(code, v);
    set_string(&v, text, n);
    append_value(code, v);
    bind_global(block_data(code));
    do_block(code);
}

int webtext_input(void* p) {
    if (!booted) boot_system();
    const auto* in = static_cast<const FuzzInput*>(p);
    if (in->size == 0) return 0;
    eval.eval_position = Cursor{nullptr, 0};
    const uint32_t depth = protect_depth();
    const CatchState saved = CatchState::save();
    try {
        call_with_text(in->data[0] & 1 ? "parse-xml" : "decode-cgi", in->data + 1, in->size - 1);
    } catch (const ScriptError&) {
        saved.restore();
    }
    restore_protect_depth(depth);
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return run_fuzz_input(data, size, webtext_input);
}
