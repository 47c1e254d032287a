// libFuzzer target: random settings blocks through `secure`'s worker, from a
// policy that allows everything (so no change needs a person). Any error the
// language defines is fine; once a block is taken, applying the settings it
// produced must change nothing. A crash, a sanitizer report, another
// exception or a settings block that does not reapply is a finding.
#include <cstdlib>
#include <string>

#include "fuzz_boot.h"
#include "host/security.h"
#include "runtime/catch_frame.h"
#include "support/molded.h"

namespace {

using test_support::molded;

// Relative paths stand in the script's directory, which this harness has not.
bool only_absolute_paths(const Series* block) {
    for (uint32_t i = 0; i < block->tail; i++) {
        const Value* v = block_at(block, i);
        if (is_block_type(v->type) && !only_absolute_paths(series_of(*v))) return false;
        if (v->type != T_FILE) continue;
        const Series* s = series_of(*v);
        const uint32_t n = s->tail - index_of(*v);
        const uint8_t* p = bytes_at(s, index_of(*v));
        if (n == 0 || p[0] != '/' || (n > 1 && p[1] == '/')) return false;
    }
    return true;
}

int secure_input(void* p) {
    const auto* in = static_cast<const FuzzInput*>(p);
    const uint32_t depth = protect_depth();
    init_security({});
    const CatchState saved = CatchState::save();
    try {
        const Value block = *scan_source(in->data, in->size);
        save_value(block);
        if (!only_absolute_paths(series_of(block))) {
            restore_protect_depth(depth);
            return 0;
        }
        set_security(block);
        const Value shown = security_settings_block();
        save_value(shown);
        const std::string before = molded(shown);
        set_security(shown);
        if (molded(security_settings_block()) != before) std::abort();
    } catch (const ScriptError&) {
        saved.restore();
    }
    restore_protect_depth(depth);
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool booted = (boot_for_fuzzing(), true);
    (void)booted;
    return run_fuzz_input(data, size, secure_input);
}
