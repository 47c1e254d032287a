// `do` of an event!: window-level events update the window face, the
// screen and window faces filter the event through their detect feels, the
// hit test finds the face under the pointer, and the over and engage feels
// of the faces it reaches are called.
#include "graphics/event_dispatch.h"

#include "boot_index.h"
#include "graphics/compositor.h"
#include "graphics/face.h"
#include "graphics/window_proc.h"
#include "host/event_queue.h"
#include "platform/window_backend.h"
#include "runtime/context.h"
#include "runtime/datatypes.h"
#include "runtime/eval.h"
#include "runtime/memory.h"

namespace {

// Bounds the walks down through panes and up through parents, so that a face that is its own
// ancestor ends the walk instead of looping forever.
constexpr int MAX_DEPTH = 4096;

// Moves are not mapped here: pointer_event chooses between over and away itself. The default
// answer is the time action.
uint32_t action_word(uint32_t type) {
    switch (type) {
    case EV_DOWN: return BW_DOWN;
    case EV_ALT_DOWN: return BW_ALT_DOWN;
    case EV_UP: return BW_UP;
    case EV_ALT_UP: return BW_ALT_UP;
    case EV_KEY: return BW_KEY;
    case EV_SCROLL_LINE: return BW_SCROLL_LINE;
    case EV_SCROLL_PAGE: return BW_SCROLL_PAGE;
    default: return BW_TIME;
    }
}

Value word_value(uint32_t bw) {
    Value w;
    make_word_cell(w, boot_word_symbols[bw]);
    return w;
}

// The arguments a function takes before its first refinement.
uint32_t arity(const Value& fn) {
    // The count stops at the first refinement, so whatever is declared after it does not matter.
    // over_calls relies on this to tell whether a parent's function takes all four arguments.
    const Series* words = frame_words(func_frame(fn));
    uint32_t n = 0;
    while (n < words->tail && block_at(words, n)->type != T_REFINEMENT) n++;
    return n;
}

// May answer null, and otherwise points into the feel object itself; callers copy the function out
// before running it.
Value* feel_of(const Value& face, FeelField f) { return sub_field(face, FACE_FEEL, f); }

// Calls a detect function with face and event; false when it drops the event.
bool run_detect(const Value& face, Value& event) {
    // A face without a detect function lets the event pass unchanged.
    const Value* detect = feel_of(face, FEEL_DETECT);
    if (!detect || detect->type != T_FUNCTION) return true;
    const Value fn = *detect;
    const uint32_t depth = protect_depth();
    save_value(face);
    save_value(fn);
    const Value* args[] = {&face, &event};
    const Value answer = *apply_function(fn, args, 2);
    restore_protect_depth(depth);
    // Three outcomes: none drops the event, an event! replaces the caller's event for the steps
    // that follow, and any other answer lets the event pass as it was.
    if (answer.type == T_NONE) return false;
    if (answer.type == T_EVENT) event = answer;
    return true;
}

// fx and fy are the found face's outer corner in window coordinates, which relative() subtracts
// from the pointer. With found and outside both false the event was dropped by a detect, or the
// depth limit was reached.
struct Hit {
    Value face;
    int32_t fx = 0, fy = 0;
    bool found = false;
    bool outside = false;  // the point lies outside the window
};

// Half-open on both axes, so adjoining faces never both claim a pixel: offset 10 and size 20 cover
// 10 to 29. The sums are 64-bit so that extreme offsets cannot overflow.
bool contains(const Value& face, int32_t x, int32_t y, int32_t ox, int32_t oy) {
    const Value* offset = face_field(face, FACE_OFFSET);
    const Value* size = face_field(face, FACE_SIZE);
    const int64_t left = int64_t{ox} + pair_x(*offset), top = int64_t{oy} + pair_y(*offset);
    return x >= left && y >= top && x < left + pair_x(*size) && y < top + pair_y(*size);
}

// The hit test from the window face down; hit_path gets [face index] for
// each iterated pane crossed.
Hit hit_test(Record r, int32_t x, int32_t y, const Value& event) {
    Hit hit;
    Series* path = series_of(*lumo_cell(LS_HIT_PATH));
    // The path is shared state that every hit test overwrites; pointer_event copies it when it has
    // to outlive the event.
    clear_series(path);
    if (x < 0 || y < 0 || x >= rec_logical_w(r) || y >= rec_logical_h(r)) {
        hit.outside = true;
        return hit;
    }
    Value face = rec_face(r);
    Value detect_event = event;
    // Two running positions: fx, fy is the inner origin of the current face in the window, and px,
    // py is the pointer measured from that origin. Together they always add up to x, y unless
    // face_coord limits a value.
    int32_t fx = 0, fy = 0, px = x, py = y;
    const uint32_t depth = protect_depth();
    for (int level = 0; level < MAX_DEPTH; level++) {
        int32_t ex, ey;
        face_edge_size(face, ex, ey);
        int32_t dx = 0, dy = 0;
        // A face without a parent adds only its edge. For a child at 10x20 with an edge of 2, and
        // a pointer at 50x50 in an edgeless window, fx, fy becomes 12x22 and px, py becomes 38x28.
        if (face_has_parent(face)) face_pair(face_field(face, FACE_OFFSET), dx, dy);
        fx = face_coord(int64_t{fx} + ex + dx);
        fy = face_coord(int64_t{fy} + ey + dy);
        px = face_coord(int64_t{px} - ex - dx);
        py = face_coord(int64_t{py} - ey - dy);
        const Value pane = *face_field(face, FACE_PANE);
        Value candidate;
        bool chosen = false;
        // Accepts a value only if it is a shown face under the pointer. candidate is written on
        // success alone, so a failed test leaves nothing behind.
        auto test = [&](const Value& v) {
            Value f;
            if (!face_check(v, &f) || !face_shown(f) || !contains(f, px, py, 0, 0)) return false;
            candidate = f;
            return true;
        };
        if (pane.type == T_OBJECT) {
            chosen = test(pane);
        } else if (pane.type == T_BLOCK) {
            const Series* s = series_of(pane);
            // Searched from the tail back, so the last of several overlapping faces wins; faces
            // before the block's own position are ignored. i stays one above the element it reads,
            // which lets the unsigned counter stop cleanly at index 0.
            for (uint32_t i = s->tail; i > index_of(pane) && !chosen; i--) chosen = test(*block_at(s, i - 1));
        } else if (pane.type == T_FUNCTION) {
            save_value(pane);
            Value point;
            set_pair(point, px, py);
            // An iterated pane is asked twice: first with the point, to learn which item lies
            // there, then with that item's index, to get the face set up for it. A list of rows 20
            // high might answer 3 for 5x47.
            const Value index = call_pane(pane, face, point);
            if (index.type == T_INTEGER) {
                const Value answer = call_pane(pane, face, index);
                if (test(answer)) {
                    chosen = true;
                    // Appended only once the item's face has passed the test, so the path holds
                    // whole pairs, outermost pane first.
                    append_value(series_of(*lumo_cell(LS_HIT_PATH)), face);
                    append_value(series_of(*lumo_cell(LS_HIT_PATH)), index);
                }
            }
        }
        if (!chosen) {
            // The face searched last is the answer, at its inner origin.
            hit.face = face;
            // The edge added above is taken off again: in the example 12 goes back to 10, the same
            // corner a face without a pane gets below.
            hit.fx = fx - ex;
            hit.fy = fy - ey;
            hit.found = true;
            break;
        }
        save_value(candidate);
        // The window's own detect has already run in do_event, so filtering starts with its
        // children. A replacement event reaches only the deeper detects; the search itself goes on
        // with the original point.
        if (!run_detect(candidate, detect_event)) {
            restore_protect_depth(depth);
            // The empty result makes pointer_event stop, even during a drag, because outside is
            // false.
            return Hit{};
        }
        // With no pane there is nothing further to search, so the face's corner is worked out here
        // without another round.
        if (face_field(candidate, FACE_PANE)->type == T_NONE) {
            int32_t dx, dy;
            face_pair(face_field(candidate, FACE_OFFSET), dx, dy);
            hit.face = candidate;
            hit.fx = face_coord(int64_t{fx} + dx);
            hit.fy = face_coord(int64_t{fy} + dy);
            hit.found = true;
            break;
        }
        face = candidate;
    }
    restore_protect_depth(depth);
    return hit;
}

// All items of an iterated pane can share one face, so comparing faces cannot tell row 3 from row
// 4; comparing the indexes on the path can.
bool same_path(const Value& a, const Value& b) {
    const Series* p = series_of(a);
    const Series* q = series_of(b);
    if (p->tail != q->tail) return false;
    for (uint32_t i = 0; i < p->tail; i++) {
        const Value* x = block_at(p, i);
        const Value* y = block_at(q, i);
        // Indexes by value: the pane function's answers carry cell flags of their own.
        if (x->type == T_OBJECT ? !same_face(*x, *y) : x->type != y->type || as_integer(*x) != as_integer(*y))
            return false;
    }
    return true;
}

// An iterated pane's one face stands for whichever item the pane was last
// asked for (a redraw asks for every item): before a feel of that face runs,
// the pane is asked again for the items of the path the face was met on.
void reselect_items(const Value& path_block) {
    const Series* path = series_of(path_block);
    const uint32_t depth = protect_depth();
    // Goes from the outermost pair inwards, so that an inner pane is asked while its outer item is
    // already in place.
    for (uint32_t i = 0; i + 1 < path->tail; i += 2) {
        const Value face = *block_at(path, i);
        const Value index = *block_at(path, i + 1);
        const Value pane = *face_field(face, FACE_PANE);
        // The face may have been given another kind of pane since the path was recorded.
        if (pane.type != T_FUNCTION) continue;
        save_value(face);
        save_value(pane);
        call_pane(pane, face, index);
    }
    restore_protect_depth(depth);
}

// The two states must differ, since the target is cleared before the source is read.
void copy_path(LumoState to, LumoState from) {
    clear_series(series_of(*lumo_cell(to)));
    for (uint32_t i = 0; i < series_of(*lumo_cell(from))->tail; i++) {
        const Value v = *block_at(series_of(*lumo_cell(from)), i);
        append_value(series_of(*lumo_cell(to)), v);
    }
}

// Whether `n` lies in g's subtree (and is not g itself).
bool in_subtree(const Value& g, const Value& n) {
    // Climbs from n through the parents, which costs the depth of n rather than the size of g's
    // subtree. A chain that reaches the limit counts as outside.
    Value f = n;
    for (int d = 0; d < MAX_DEPTH; d++) {
        const Value parent = *face_field(f, FACE_PARENT);
        if (parent.type != T_OBJECT) return false;
        if (same_face(parent, g)) return true;
        f = parent;
    }
    return false;
}

// Calls the over feel of f, then of its parents up to but not including the window face. The point
// is passed in window coordinates, unlike the event engage receives. entered is the face the
// pointer moves to, or null when f is itself being entered.
void over_calls(Record r, const Value& f, bool over, int32_t x, int32_t y, const Value* entered) {
    Value g = f;
    Value flag, point;
    set_logic(flag, over);
    set_pair(point, x, y);
    const uint32_t depth = protect_depth();
    save_value(f);
    for (int d = 0; d < MAX_DEPTH; d++) {
        if (same_face(g, rec_face(r)) || g.type != T_OBJECT) break;
        // A face that still contains the entered one has not been left. Going from one button to
        // another in the same panel calls the first button but not the panel, and going from a
        // panel into its child calls nothing. When entered is f itself, another item of an
        // iterated pane, the whole chain is told.
        if (!over && entered && !same_face(*entered, f) && in_subtree(g, *entered)) break;
        const Value* feel = face_field(g, FACE_FEEL);
        if (feel->type == T_OBJECT) {
            const Value fn = *field(*feel, FEEL_OVER);
            if (fn.type == T_FUNCTION) {
                const bool own = same_face(g, f);
                // A parent is told only if its function has room for the fourth argument, the face
                // where the call began; one without it ends the climb.
                if (!own && arity(fn) != 4) break;
                save_value(fn);
                save_value(g);
                const Value* args[] = {&g, &flag, &point, &f};
                const Value answer = *apply_function(fn, args, 4);
                // A feel that answers none keeps the call from its parents.
                if (answer.type == T_NONE) break;
            } else if (fn.type == T_BLOCK && same_face(g, f)) {
                // A block runs only for f itself; a parent's block is passed over and the climb
                // goes on.
                do_block(series_of(fn), index_of(fn));
            }
        }
        g = *face_field(g, FACE_PARENT);
    }
    restore_protect_depth(depth);
}

// engage bubbles up from the target to the first face whose feel takes it.
void engage(Record r, const Value& target, uint32_t action, const Value& event) {
    // The feel's answer is ignored: a function or a block takes the event simply by being there.
    Value g = target;
    const Value word = word_value(action);
    const uint32_t depth = protect_depth();
    save_value(event);
    for (int d = 0; d < MAX_DEPTH && g.type == T_OBJECT; d++) {
        const Value* feel = face_field(g, FACE_FEEL);
        if (feel->type == T_OBJECT) {
            const Value fn = *field(*feel, FEEL_ENGAGE);
            if (fn.type == T_FUNCTION) {
                save_value(g);
                save_value(fn);
                const Value* args[] = {&g, &word, &event};
                apply_function(fn, args, 3);
                break;
            }
            if (fn.type == T_BLOCK) {
                do_block(series_of(fn), index_of(fn));
                break;
            }
        }
        // Tested after the feel, so the window face's own engage gets its turn before the climb
        // ends.
        if (same_face(g, rec_face(r))) break;
        g = *face_field(g, FACE_PARENT);
    }
    restore_protect_depth(depth);
}

Value relative(const Value& event, int32_t fx, int32_t fy) {
    Value e = event;
    const auto x = static_cast<int16_t>(event_x(event) - fx), y = static_cast<int16_t>(event_y(event) - fy);
    // x goes in the low half and y in the high half. A pointer at 50x40 over a face at 10x20 gives
    // 40x20, stored as 0x00140028. The unsigned casts keep a negative x, normal while dragging off
    // a face, from spilling its sign bits into y.
    e.w2 = static_cast<uint16_t>(x) | uint32_t{static_cast<uint16_t>(y)} << 16;
    return e;
}

void pointer_event(Record r, uint32_t type, const Value& event) {
    const int32_t x = event_x(event), y = event_y(event);
    const Value engaged = *lumo_cell(LS_ENGAGED_FACE);
    // A release with no press behind it ends here, before the detect feels of any inner face run.
    if ((type == EV_UP || type == EV_ALT_UP) && engaged.type != T_OBJECT) return;
    const Hit hit = hit_test(r, x, y, event);
    // The window that took a press gets the pointer's moves and release
    // wherever they happen: outside it they reach the engaged face as
    // `away` and its release, which ends the drag.
    const bool dragged_out = hit.outside && engaged.type == T_OBJECT && type != EV_DOWN && type != EV_ALT_DOWN;
    if (!hit.found && !dragged_out) return;
    const uint32_t depth = protect_depth();
    save_value(hit.face);
    if (type == EV_MOVE && !dragged_out) {
        const Value over_face = *lumo_cell(LS_OVER_FACE);
        // Moving within the same face and item changes nothing, so the over feel is called on
        // crossings and not for each move.
        const bool same_over = over_face.type == T_OBJECT && same_face(over_face, hit.face) &&
                               same_path(*lumo_cell(LS_OVER_PATH), *lumo_cell(LS_HIT_PATH));
        if (over_face.type == T_OBJECT && !same_over) {
            save_value(over_face);
            // The hit test may have left the shared face set to the new item, so the old one is
            // chosen again before its leaving call.
            reselect_items(*lumo_cell(LS_OVER_PATH));
            // Cleared before the feel runs, so an event handled inside it does not report the same
            // leaving twice.
            set_none(*lumo_cell(LS_OVER_FACE));
            clear_series(series_of(*lumo_cell(LS_OVER_PATH)));
            over_calls(r, over_face, false, x, y, &hit.face);
        }
        // Read again because the feel just called may have changed it.
        const Value now_over = *lumo_cell(LS_OVER_FACE);
        const bool engaged_here = engaged.type == T_OBJECT && same_face(engaged, hit.face) &&
                                  same_path(*lumo_cell(LS_ENGAGED_PATH), *lumo_cell(LS_HIT_PATH));
        // The pressed face gets no over call while the pointer is on it; its moves go to engage
        // further down.
        if ((now_over.type != T_OBJECT || (rec_flags(r) & WIN_ALL_OVER)) && !same_over && !engaged_here) {
            *lumo_cell(LS_OVER_FACE) = hit.face;
            copy_path(LS_OVER_PATH, LS_HIT_PATH);
            reselect_items(*lumo_cell(LS_OVER_PATH));
            over_calls(r, hit.face, true, x, y, nullptr);
        }
        // Without a press a move ends with the over calls. With one it goes on, to reach the
        // engaged face as well.
        if (lumo_cell(LS_ENGAGED_FACE)->type != T_OBJECT) {
            restore_protect_depth(depth);
            return;
        }
    }
    if (type == EV_DOWN || type == EV_ALT_DOWN) {
        *lumo_cell(LS_ENGAGED_FACE) = hit.face;
        copy_path(LS_ENGAGED_PATH, LS_HIT_PATH);
        // A press forgets the over face without a leaving call, so the first move after the
        // release enters it afresh.
        set_none(*lumo_cell(LS_OVER_FACE));
        clear_series(series_of(*lumo_cell(LS_OVER_PATH)));
        engage(r, hit.face, action_word(type), relative(event, hit.fx, hit.fy));
        restore_protect_depth(depth);
        return;
    }
    const Value target = *lumo_cell(LS_ENGAGED_FACE);
    if (target.type != T_OBJECT) {
        restore_protect_depth(depth);
        return;
    }
    save_value(target);
    // Both face and path must match, so dragging from one row of a list to the next counts as away
    // although the face is the same.
    const bool on_it = hit.found && same_face(target, hit.face) &&
                       same_path(*lumo_cell(LS_ENGAGED_PATH), *lumo_cell(LS_HIT_PATH));
    uint32_t action = on_it ? BW_OVER : BW_AWAY;
    // A release keeps its own action wherever it happens; only moves become over or away.
    if (type == EV_UP || type == EV_ALT_UP) action = action_word(type);
    int32_t tx = hit.fx, ty = hit.fy;
    // Off the target, the hit's corner belongs to another face or to none, so the target's own
    // position is used instead.
    if (!on_it) face_screen_offset(target, tx, ty);
    reselect_items(*lumo_cell(LS_ENGAGED_PATH));
    if (type == EV_UP || type == EV_ALT_UP) {
        // The press is over before the feel runs, so an event handled inside it finds no drag in
        // progress; target keeps the face for the call.
        set_none(*lumo_cell(LS_ENGAGED_FACE));
        clear_series(series_of(*lumo_cell(LS_ENGAGED_PATH)));
    }
    engage(r, target, action, relative(event, tx, ty));
    restore_protect_depth(depth);
}

void focal_event(Record r, uint32_t type, const Value& event) {
    const Value* focal = lumo_field(LUMO_FOCAL_FACE);
    // The focal face is global, so an event for another window must not reach it.
    if (!focal || !face_check(*focal) || find_face_window(*focal) != r) return;
    // Keys need a string caret as well as a focal face; scrolling needs only the face.
    if (type == EV_KEY) {
        const Value* caret = lumo_field(LUMO_CARET);
        if (!caret || !is_string_type(caret->type)) return;
    }
    const Value face = *focal;
    const uint32_t depth = protect_depth();
    save_value(face);
    // The detect feels of the focal face's ancestors, from the top down.
    Value chain[64];
    // Filled from the parent upwards and then read backwards, so the outermost detect filters
    // first. The window face is left out because do_event has already asked it. Only the 64
    // nearest ancestors take part.
    int n = 0;
    for (Value p = *face_field(face, FACE_PARENT); p.type == T_OBJECT && !same_face(p, rec_face(r)) && n < 64;
         p = *face_field(p, FACE_PARENT))
        chain[n++] = p;
    Value e = event;
    for (int i = n - 1; i >= 0; i--)
        if (!run_detect(chain[i], e)) {
            restore_protect_depth(depth);
            return;
        }
    engage(r, face, action_word(type), e);
    restore_protect_depth(depth);
}

void time_event(Record r, const Value& event) {
    const uint32_t now = event_time(event);
    Series* list = series_of(*lumo_cell(LS_RATE_LIST));
    for (uint32_t i = 0; i + 1 < list->tail; i += 2) {
        // Fetched and measured again on each round, since an engage feel may add or remove timers
        // while the loop runs.
        list = series_of(*lumo_cell(LS_RATE_LIST));
        if (i + 1 >= list->tail) break;
        Value* timer = block_at(list, i + 1);
        const auto last = static_cast<uint32_t>(pair_x(*timer));
        // Each entry is a face and a pair of last tick and interval. With 1000x50, a time of 1049
        // is not due, 1050 is, and 990 gives -10 and waits. A negative interval never fires.
        const int32_t interval = pair_y(*timer);
        // Signed: a time event older than the face's last tick (queued before a
        // later one was handled) is not due, rather than due by wrapping round.
        if (interval < 0 || static_cast<int32_t>(now - last) < interval) continue;
        // Stored before the feel runs, so a nested time event does not fire it again. Counting
        // restarts from now: a tick due at 1050 but handled at 1070 is next due at 1120, with no
        // burst to catch up.
        set_pair(*timer, static_cast<int32_t>(now), interval);
        const Value face = *block_at(list, i);
        if (find_face_window(face) != r) continue;
        engage(r, face, BW_TIME, event);
    }
}

Value* do_event(const Value& event_value) {
    if (!lumo_state()) return unset_value;
    Value event = event_value;
    Record r = record_at(event_window(event));
    if (!r || rec_face(r).type != T_OBJECT || !(rec_flags(r) & WIN_OPEN)) return unset_value;
    // Read before the detects run, so a replacement event changes the data passed on but not the
    // branch taken below.
    const uint32_t type = event_type(event);
    if (type != EV_TIME) set_event_activity();
    const Value window = rec_face(r);
    const uint32_t depth = protect_depth();
    save_value(event);
    save_value(window);
    if (type == EV_RESIZE) {
        int32_t w, h;
        // The size comes from the window as it is now, not from the event. Of several queued
        // resizes the first brings the face up to date, and the rest find the size equal and
        // redraw nothing.
        if (face_window_backend().client_size(rec_handle(r), w, h)) {
            const Value* size = face_field(window, FACE_SIZE);
            if (!(size->type == T_PAIR && pair_x(*size) == w && pair_y(*size) == h)) {
                set_pair(*face_field(window, FACE_SIZE), w, h);
                size_window(r);
                region_add_rect(rec_dirty(r), 0, 0, rec_logical_w(r), rec_logical_h(r));
                redraw_window(r);
            }
        }
    } else if (type == EV_OFFSET) {
        set_pair(*rec(r, REC_OFFSET), event_x(event), event_y(event));
        set_pair(*face_field(window, FACE_OFFSET), event_x(event), event_y(event));
    }
    const Value* screen = lumo_field(LUMO_SCREEN_FACE);
    // Resizes and moves are recorded above whatever the detects answer, since the window has
    // already changed; a detect can only stop what follows.
    if (screen && screen->type == T_OBJECT && !run_detect(*screen, event)) {
        restore_protect_depth(depth);
        return unset_value;
    }
    // A detect may have closed the window, in which case its record must not be used any further.
    if (!run_detect(window, event) || record_slot(r) < 0) {
        restore_protect_depth(depth);
        return unset_value;
    }
    switch (type) {
    // Reached only when both detects let the event through, so a program can keep its window open
    // by answering none.
    case EV_CLOSE: close_window(r); break;
    case EV_TIME: time_event(r, event); break;
    case EV_KEY:
    case EV_SCROLL_LINE:
    case EV_SCROLL_PAGE: focal_event(r, type, event); break;
    case EV_DOWN:
    case EV_ALT_DOWN:
    case EV_UP:
    case EV_ALT_UP:
    case EV_MOVE: pointer_event(r, type, event); break;
    default: break;
    }
    restore_protect_depth(depth);
    return unset_value;
}

}  // namespace

// Installs the handler; do_event is local to this unit and is reached through this hook.
void provide_event_dispatch() { event_hook = do_event; }
