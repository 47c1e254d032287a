// What the fuzz targets that call the running system's script functions
// share: the system booted as the program boots it, up to its components, and
// a call of a global function with the input as its string argument.
#pragma once
#include <cstdint>

#include "fuzz_boot.h"
#include "runtime/context.h"
#include "runtime/symbols.h"
#include "support/whole_system.h"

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

// A scheme whose ports hand out port/user-data in pieces of port/locals
// bytes at most: the targets feed a protocol reader from it.
constexpr const char* feed_scheme = R"(
system/schemes: make system/schemes [feed: make object! [scheme: 'feed handler: make object! [
    init: func [port spec] [none]
    open: func [port] [none]
    read: func [port data /local piece] [
        if tail? port/user-data [return 0]
        piece: copy/part port/user-data min port/state/num port/locals
        insert tail data piece
        port/user-data: skip port/user-data length? piece
        length? piece
    ]
    close: func [port] [none]
]]]
)";

// Boots the system on the first input and defines the target's own script
// functions from `driver` (null for none).
inline void boot_system_once(const char* driver) {
    static bool booted;
    if (booted) return;
    booted = true;
    boot_whole_system();
    if (driver) eval_script(driver);
}

// Runs one input's calls; any error the language defines is an ordinary end.
template <typename Calls>
void run_guarded(Calls calls) {
    eval.eval_position = Cursor{nullptr, 0};
    const uint32_t depth = protect_depth();
    const CatchState saved = CatchState::save();
    try {
        calls();
    } catch (const ScriptError&) {
        saved.restore();
    }
    restore_protect_depth(depth);
}
