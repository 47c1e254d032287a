// Answering pop-ups in the booted system with headless windows, as a user
// would. `inject-input`, a native only the test binaries bind, delivers raw
// input to a window face's window as the display would, so keys go through
// the window feel and `find-key-face`, clicks and drags through the styles'
// feels. An event function hands each pop-up that becomes active the next
// block of `feed`, composed then, and logs what the pop-up showed in
// `dialogs`.
#pragma once
#include <cstdint>

#include "graphics/window_record.h"
#include "platform/headless_backend.h"
#include "runtime/dispatch.h"
#include "support/whole_system.h"

namespace test_support {

inline void send_raw(uint32_t window, RawKind kind, int32_t x, int32_t y, uint8_t modifiers = 0, uint32_t key = 0) {
    RawInput in{};
    in.kind = kind;
    in.x = x;
    in.y = y;
    in.button = 1;
    in.modifiers = modifiers;
    in.key = key;
    headless_inject(window, in);
}

// inject-input window-face [block!]: key #"c" (a character) or key 15 (a
// special key), click xy, control-click xy, drag from to, move xy, close.
inline Value* native_inject_input(Value* args, Cursor&) {
    Record r = find_face_window(args[0]);
    if (!r) return none_value;
    const uint32_t window = rec_handle(r);
    const Series* s = series_of(args[1]);
    auto is = [](uint32_t w, const char* name) { return w == canonical_symbol(intern_symbol(name)); };
    for (uint32_t i = index_of(args[1]); i < s->tail; i++) {
        const Value& v = *block_at(s, i);
        if (!is_word_type(v.type)) continue;
        const uint32_t w = canonical_symbol(word_symbol(v));
        const Value* a = i + 1 < s->tail ? block_at(s, i + 1) : nullptr;
        const Value* b = i + 2 < s->tail ? block_at(s, i + 2) : nullptr;
        if (is(w, "key") && a) {
            if (a->type == T_CHAR) send_raw(window, RAW_CHAR, 0, 0, 0, as_char(*a));
            if (a->type == T_INTEGER) send_raw(window, RAW_KEY, 0, 0, 0, static_cast<uint32_t>(as_integer(*a)));
        } else if ((is(w, "click") || is(w, "control-click")) && a) {
            const uint8_t mods = is(w, "click") ? 0 : RAW_CONTROL;
            send_raw(window, RAW_BUTTON_DOWN, pair_x(*a), pair_y(*a), mods);
            send_raw(window, RAW_BUTTON_UP, pair_x(*a), pair_y(*a), mods);
        } else if (is(w, "drag") && a && b) {
            send_raw(window, RAW_BUTTON_DOWN, pair_x(*a), pair_y(*a));
            send_raw(window, RAW_MOTION, (pair_x(*a) + pair_x(*b)) / 2, (pair_y(*a) + pair_y(*b)) / 2);
            send_raw(window, RAW_MOTION, pair_x(*b), pair_y(*b));
            send_raw(window, RAW_BUTTON_UP, pair_x(*b), pair_y(*b));
        } else if (is(w, "move") && a) {
            send_raw(window, RAW_MOTION, pair_x(*a), pair_y(*a));
        } else if (is(w, "close")) {
            send_raw(window, RAW_CLOSE, 0, 0);
        }
    }
    return none_value;
}

// Binds `inject-input` and sets up the feeder and its helpers; answers the
// molded result, "none" when all went well. A suite derived from another sets
// up again in the same system, so the feeder is put in only once.
inline std::string bind_popup_input() {
    eval_script("inject-input: none");
    const Value spec = *scan_source("[window [object!] input [block!]]");
    Series* s = series_of(spec);
    save_series(s);
    bind_global(block_data(s));
    *find_global_value(intern_symbol("inject-input")) =
        *make_native_value(*block_at(s, 0), register_native(native_inject_input), T_NATIVE);
    return eval_script(R"(
        screen: system/lumo/screen-face
        feed: copy [] shown: none dialogs: copy []
        ; The pop-up's face of a text, and the window offset of its centre.
        find-text: func [face text /local found] [
            if all [not same? face system/lumo/pop-face  string? get in face 'text  face/text = text] [return face]
            if block? get in face 'pane [
                foreach f face/pane [if all [object? f found: find-text f text] [return found]]
            ]
            none
        ]
        at-text: func [text /local f] [
            if none? f: find-text system/lumo/pop-face text [make error! join "no face " text]
            (win-offset? f) + (f/size / 2)
        ]
        ; What the pop-up shows: its buttons' texts, and its text face's width.
        showing: func [pop /local buttons width] [
            buttons: copy [] width: none
            foreach f pop/pane [
                if find [btn btn-enter btn-cancel] get in f 'style [append buttons f/text]
                if 'text = get in f 'style [width: f/size/x]
            ]
            reduce [buttons width]
        ]
        ; Its title, the texts of its text faces and its buttons.
        dialog-of: func [pop /local texts] [
            texts: copy []
            foreach f pop/pane [if 'text = get in f 'style [append texts f/text]]
            reduce [pop/text texts new-line/all first showing pop false]
        ]
        ; The key ~ runs the next block of `later`: a look at the dialog
        ; once the input before it has been served.
        later: copy []
        if value? 'feeder [remove-event-func :feeder]
        insert-event-func feeder: func [face event] [
            if all [event/type = 'key event/key = #"~" not empty? later] [
                do first later
                remove later
                return none
            ]
            if all [
                event/type = 'active
                same? event/face system/lumo/pop-face
                not empty? feed
            ] [
                shown: showing event/face
                append/only dialogs dialog-of event/face
                inject-input event/face compose first feed
                remove feed
            ]
            event
        ]
        ask: func [input [block!] code [block!]] [feed: copy input shown: none do code]
        style-face: func [face style /local found] [
            if style = get in face 'style [return face]
            if block? get in face 'pane [
                foreach f face/pane [if all [object? f found: style-face f style] [return found]]
            ]
            none
        ]
        centre: func [f] [(win-offset? f) + (f/size / 2)]
        none)");
}

}  // namespace test_support
