// libFuzzer target: random rules over random input through the PARSE
// dialect. The first byte picks the mode (bit 0 /all, bit 1 /case, bit 2
// block input, bit 3 split mode); the rest is the input text, a NUL, and the
// rules text, which the scanner turns into a rule block. Any error the
// language defines is fine; a crash, a hang, a sanitizer report or another
// exception is a finding.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_boot.h"
#include "runtime/catch_frame.h"
#include "runtime/context.h"
#include "runtime/datatypes.h"
#include "runtime/parse.h"

namespace {

// What boot leaves in the global context. Every input starts from it, so
// that no input's rules read words an earlier one set: a rule block left in
// a word makes a later rule that names the word recurse through it, which
// backtracks for longer than any run (as it would for its author).
std::vector<Value> boot_values;

// The datatype words, so rules such as [integer! string!] mean what they say.
bool boot() {
    boot_for_fuzzing();
    for (int t = 0; t < T_MAX; t++)
        add_global_word((std::string(datatype_name_table[t]) + "!").c_str(), T_DATATYPE, static_cast<uint32_t>(t));
    add_global_word("none", T_NONE, 0);
    const Series* values = frame_values(global_context);
    boot_values.assign(block_data(values), block_data(values) + values->tail);
    return true;
}

// The words boot made hold their values again, and any made since are unset.
void restore_boot_values() {
    Series* values = frame_values(global_context);
    Value* cells = block_data(values);
    for (uint32_t i = 0; i < values->tail; i++) {
        if (i < boot_values.size())
            cells[i] = boot_values[i];
        else
            set_unset(cells[i]);
    }
}

Value scanned_block(const uint8_t* text, uint32_t n) {
    const Value block = *scan_source(text, n);
    bind_global(block_data(series_of(block)));
    return block;
}

int parse_input(void* p) {
    const auto* in = static_cast<const FuzzInput*>(p);
    if (in->size == 0) return 0;
    const uint8_t mode = in->data[0];
    const uint8_t* body = in->data + 1;
    const uint32_t n = in->size - 1;
    const auto* nul = static_cast<const uint8_t*>(std::memchr(body, 0, n));
    const uint32_t text_length = nul ? static_cast<uint32_t>(nul - body) : n;
    const uint8_t* rules_text = nul ? nul + 1 : body + n;
    const auto rules_length = static_cast<uint32_t>(body + n - rules_text);
    const uint32_t flags = mode & (PARSE_ALL | PARSE_CASE);

    // Nothing of the previous input's evaluation may be reported as this one's position.
    eval.eval_position = Cursor{nullptr, 0};
    restore_boot_values();
    const uint32_t depth = protect_depth();
    const CatchState saved = CatchState::save();
    try {
        Value input;
        if (mode & 4) {
            input = scanned_block(body, text_length);
        } else {
            set_string(&input, body, text_length);
        }
        save_value(input);
        if (mode & 8) {
            Value delimiters;
            set_string(&delimiters, rules_text, rules_length);
            save_value(delimiters);
            if (is_string_type(input.type)) parse_split(input, delimiters, flags);
        } else {
            const Value rules = scanned_block(rules_text, rules_length);
            save_value(rules);
            parse_series(input, rules, flags, 0);
        }
    } catch (const ScriptError&) {
        saved.restore();
    }
    restore_protect_depth(depth);
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = boot();
    (void)ready;
    return run_fuzz_input(data, size, parse_input);
}
