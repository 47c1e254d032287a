/*
 * Brings native windows into line with what the faces say. Showing an ordinary face takes the
 * words from its changes field, passes size, place, title and focus to the window backend, and
 * then either moves pixels or marks the face dirty; the window's record is returned so that the
 * caller can redraw. Showing the screen face instead closes open windows that its pane no longer
 * lists, then opens, shows and redraws the new ones. Hiding removes the rate faces of a whole tree
 * and marks the area of a shown face dirty.
 */
#include "graphics/show_hide.h"

#include <string>

#include "boot_index.h"
#include "graphics/compositor.h"
#include "graphics/face.h"
#include "platform/text_chars.h"
#include "platform/tty.h"
#include "platform/utf8_encode.h"
#include "platform/window_backend.h"
#include "runtime/boot.h"
#include "runtime/context.h"
#include "runtime/datatypes.h"
#include "runtime/image_pixels.h"
#include "runtime/memory.h"

namespace {

constexpr uint32_t TEXT_BAD_SCREEN_FACE = 24;
constexpr uint32_t TEXT_PANE_NOT_BLOCK = 25;

// Separate bits, because a block of words can ask for several changes in one show: offset and text
// together give 3.
constexpr uint32_t CHANGE_OFFSET = 1, CHANGE_TEXT = 2, CHANGE_ACTIVATE = 4, CHANGE_MINIMIZE = 8,
                   CHANGE_MAXIMIZE = 16, CHANGE_RESTORE = 32;

bool word_is(const Value& v, uint32_t bw) {
    return is_word_type(v.type) && canonical_symbol(word_symbol(v)) == canonical_symbol(boot_word_symbols[bw]);
}

uint32_t change_bit(const Value& v) {
    if (word_is(v, BW_OFFSET)) return CHANGE_OFFSET;
    if (word_is(v, BW_TEXT)) return CHANGE_TEXT;
    if (is_word_type(v.type)) {
        if (symbol_is(word_symbol(v), "activate")) return CHANGE_ACTIVATE;
        if (symbol_is(word_symbol(v), "minimize")) return CHANGE_MINIMIZE;
        if (symbol_is(word_symbol(v), "maximize")) return CHANGE_MAXIMIZE;
        if (symbol_is(word_symbol(v), "restore")) return CHANGE_RESTORE;
    }
    return 0;
}

// Reads a single word, or a block from its current index, then clears the field so that the next
// show does not repeat the changes. Words that change_bit does not know add 0.
uint32_t take_changes(const Value& face) {
    Value* changes = face_field(face, FACE_CHANGES);
    uint32_t bits = 0;
    if (is_word_type(changes->type)) {
        bits = change_bit(*changes);
    } else if (changes->type == T_BLOCK) {
        const Series* s = series_of(*changes);
        for (uint32_t i = index_of(*changes); i < s->tail; i++) bits |= change_bit(*block_at(s, i));
    }
    set_none(*face_field(face, FACE_CHANGES));
    return bits;
}

bool is_screen_face(const Value& face) {
    const Value* screen = lumo_field(LUMO_SCREEN_FACE);
    return screen && same_face(*screen, face);
}

// The title as the window system takes it: UTF-8 of the characters that its
// bytes show, whatever the locale.
std::string shown_title(const std::string& title) {
    const bool utf8 = locale_is_utf8();
    const auto* bytes = reinterpret_cast<const uint8_t*>(title.data());
    std::string shown;
    // Steps by the length that char_at reports, so a character of several bytes is taken whole;
    // code 0 is dropped from the title.
    for (size_t i = 0; i < title.size();) {
        const text_chars::TextChar ch = text_chars::char_at(bytes + i, title.size() - i, utf8);
        i += ch.length;
        if (ch.code) append_utf8(shown, ch.code);
    }
    return shown;
}

void open_native_window(Record r, const std::string& title, uint32_t owner) {
    const uint32_t flags = rec_flags(r);
    WindowSpec spec{};
    spec.x = pair_x(*rec(r, REC_OFFSET));
    spec.y = pair_y(*rec(r, REC_OFFSET));
    spec.width = std::max(1, pair_x(*rec(r, REC_WINDOW_SIZE)));
    spec.height = std::max(1, pair_y(*rec(r, REC_WINDOW_SIZE)));
    spec.style = flags & (WINDOW_RESIZE | WINDOW_NO_TITLE | WINDOW_NO_BORDER);
    if (rec(r, REC_MIN_SIZE)->type == T_PAIR) {
        spec.min_width = pair_x(*rec(r, REC_MIN_SIZE));
        spec.min_height = pair_y(*rec(r, REC_MIN_SIZE));
    }
    spec.owner = owner;
    spec.title = shown_title(title);
    // The record counts as open while the backend call runs. If that answers 0, the last line
    // takes both flags away, and show_face then returns null for the face.
    set_rec_flags(r, flags | WIN_OPEN | WIN_ACTIVE);
    set_integer(*rec(r, REC_CAPTURE), 0);
    const uint32_t id = face_window_backend().open(spec);
    set_integer(*rec(r, REC_HANDLE), static_cast<int32_t>(id));
    if (!id) set_rec_flags(r, rec_flags(r) & ~(WIN_OPEN | WIN_ACTIVE));
}

// An object parent means the window that shows it; a logic parent, whichever its value, means the
// active window. 0 stands for no owner, also when the lookup finds r itself.
uint32_t owner_handle(Record r) {
    const Value parent = *rec(r, REC_PARENT);
    Record owner = nullptr;
    if (parent.type == T_OBJECT) owner = find_face_window(parent);
    if (parent.type == T_LOGIC) owner = find_active_window();
    return owner && owner != r ? rec_handle(owner) : 0;
}

// The fast move of an opaque face: pixels that stay visible move, the rest
// of the old and new areas becomes dirty.
void fast_move(Record r, const Value& face) {
    Value* offset = face_field(face, FACE_OFFSET);
    const Value now = *offset, old = *face_field(face, FACE_OLD_OFFSET);
    const int32_t dx = pair_x(now) - pair_x(old), dy = pair_y(now) - pair_y(old);
    RegionHold sn, so, vn, vo;
    // The face holds the new offset for this pair of calls and the old one for the next pair,
    // because face_dirty_region is given the face and not an offset. The new offset is back before
    // any pixel moves.
    face_dirty_region(r, face, true, true, sn);
    face_dirty_region(r, face, true, false, vn);
    *face_field(face, FACE_OFFSET) = old;
    face_dirty_region(r, face, true, true, so);
    face_dirty_region(r, face, true, false, vo);
    *face_field(face, FACE_OFFSET) = now;
    // Shifted back to the old place, sn meets so only in pixels that are visible both before and
    // after the move, and only those are scrolled. With dx = 10, new column 50 is checked at old
    // column 40.
    region_translate(sn, -dx, -dy);
    region_intersect(sn, so);
    if (!region_empty(sn)) scroll_moved_area(r, dx, dy, sn);
    region_translate(sn, dx, dy);
    // vo keeps the old area that the face no longer covers, and vn what scrolling did not fill.
    // For that, sn must be back at its new place first.
    region_subtract(vo, vn);
    region_subtract(vn, sn);
    region_union(rec_dirty(r), vn);
    region_union(rec_dirty(r), vo);
    *face_field(face, FACE_OLD_OFFSET) = now;
}

}  // namespace

std::string window_title(const Value& face) {
    std::string title = "VANTO - ";
    const Value text = *face_field(face, FACE_TEXT);
    const Value* chosen = nullptr;
    // A string in the text field wins, even an empty one; only otherwise is the script's title
    // used. Copying starts at the string's index, so what lies before it is left out.
    if (is_string_type(text.type)) {
        chosen = &text;
    } else if (Value* script = system_field(SYS_SCRIPT)) {
        const Value* t = object_field(*script, "title");
        if (t && is_string_type(t->type)) chosen = t;
    }
    if (chosen) {
        const Series* s = series_of(*chosen);
        for (uint32_t i = index_of(*chosen); i < s->tail; i++) title += static_cast<char>(*bytes_at(s, i));
    }
    return title;
}

namespace {

// Pairs compared by their coordinates: a face's field carries flags of its
// own (unchanged since the object was made), so its cell is not the record's.
bool same_pair(const Value& a, const Value& b) {
    return b.type == T_PAIR && pair_x(a) == pair_x(b) && pair_y(a) == pair_y(b);
}

}  // namespace

Record show_face(const Value& face_value) {
    Value face;
    if (!face_check(face_value, &face)) raise_error_arg(ERR_FACE_ERROR, face_value);
    if (is_screen_face(face)) {
        show_window();
        return nullptr;
    }
    Record r = find_face_window(face);
    if (!r || !(rec_flags(r) & WIN_OPEN)) return nullptr;
    const bool window_face = same_face(face, rec_face(r));
    if (window_face) {
        const Value size = *face_field(face, FACE_SIZE);
        const Value window_size = *rec(r, REC_WINDOW_SIZE);
        // Compared with the record and not with the face's old size, so a size that the record
        // already has makes no backend call.
        if (size.type == T_PAIR && !same_pair(size, window_size)) {
            face_window_backend().resize(rec_handle(r), pair_x(size), pair_y(size));
            if (face_field(face, FACE_OLD_SIZE)->type == T_PAIR)
                *face_field(face, FACE_SIZE) = *face_field(face, FACE_OLD_SIZE);
        }
        const Value offset = *face_field(face, FACE_OFFSET);
        if (offset.type == T_PAIR && !same_pair(offset, *rec(r, REC_OFFSET))) {
            face_window_backend().move(rec_handle(r), pair_x(offset), pair_y(offset));
            *face_field(face, FACE_OFFSET) = *rec(r, REC_OFFSET);
        }
        if (!(rec_flags(r) & WIN_ACTIVE) && (rec_flags(r) & WIN_ACTIVATE_ON_SHOW))
            face_window_backend().focus(rec_handle(r));
    }
    update_rate_face(r, face, true);
    set_logic(*face_field(face, FACE_SHOW), true);
    const uint32_t changes = take_changes(face);
    bool fast = changes & CHANGE_OFFSET;
    bool reattached = false;
    // Only minimize, maximize and restore, or no change at all, can get here. The pane is then
    // attached anew, and reattached passes that on to notify_redraw_tree.
    if (!(changes & (CHANGE_OFFSET | CHANGE_TEXT | CHANGE_ACTIVATE)) && face_field(face, FACE_PANE)->type != T_NONE) {
        const Value window = rec_face(r);
        attach_face_pane(r, window, *none_value);
        reattached = true;
    }
    // Moving pixels only works for an opaque face; with any other, the background showing through
    // would move along.
    if (fast && !face_is_opaque(face)) fast = false;
    if ((changes & CHANGE_TEXT) && window_face && !(rec_flags(r) & WIN_NO_TITLE))
        face_window_backend().set_title(rec_handle(r), shown_title(window_title(face)));
    if (fast) {
        const Value* old = face_field(face, FACE_OLD_OFFSET);
        if (old->type == T_PAIR && same_cell(*old, *face_field(face, FACE_OFFSET))) return r;
        if (old->type == T_PAIR)
            fast_move(r, face);
        else
            fast = false;
    }
    if (!fast && !(changes & CHANGE_MINIMIZE)) {
        notify_redraw_tree(r, face, BW_SHOW, reattached);
        mark_face_dirty(r, face);
    }
    const uint32_t handle = rec_handle(r);
    if (changes & CHANGE_ACTIVATE) face_window_backend().focus(handle);
    if (changes & CHANGE_MINIMIZE) face_window_backend().show_mode(handle, 0);
    if (changes & CHANGE_RESTORE) face_window_backend().show_mode(handle, 1);
    if (changes & CHANGE_MAXIMIZE) face_window_backend().show_mode(handle, 2);
    return r;
}

void show_window() {
    const Value screen = *lumo_field(LUMO_SCREEN_FACE);
    const Value pane = *face_field(screen, FACE_PANE);
    if (pane.type != T_BLOCK) raise_message_error(boot_text(TEXT_PANE_NOT_BLOCK));
    const uint32_t depth = protect_depth();
    save_value(pane);
    // Goes over the window slots rather than the pane, because a window whose face has left the
    // pane can only be found there.
    for (uint32_t slot = 0; slot < WINDOW_SLOTS; slot++) {
        Record r = record_at(slot);
        if (!r || !(rec_flags(r) & WIN_OPEN)) continue;
        bool listed = false;
        const Series* s = series_of(pane);
        for (uint32_t i = index_of(pane); i < s->tail && !listed; i++) listed = same_face(*block_at(s, i), rec_face(r));
        if (!listed) close_window(r);
    }
    // Tail and data are read afresh on each turn, since code run by a show or redraw may change
    // the pane meanwhile.
    for (uint32_t i = index_of(pane); i < series_of(pane)->tail; i++) {
        Value face;
        if (!face_check(*block_at(series_of(pane), i), &face)) raise_message_error(boot_text(TEXT_BAD_SCREEN_FACE));
        if (find_face_window(face)) continue;
        save_value(face);
        Record r = make_window_record(face);
        const std::string title = rec_flags(r) & WIN_NO_TITLE ? std::string() : window_title(face);
        open_native_window(r, title, owner_handle(r));
        Record shown = show_face(face);
        if (shown) redraw_window(shown);
    }
    restore_protect_depth(depth);
}

Record hide_face(const Value& face_value) {
    Value face;
    if (!face_check(face_value, &face)) raise_error_arg(ERR_FACE_ERROR, face_value);
    Record r = find_face_window(face);
    if (!r) return nullptr;
    // Visits a pane that is a single object or a block of faces. The depth limit ends the walk
    // when a pane leads back to a face above it.
    struct Walk {
        static void remove(Record r, const Value& f, int depth) {
            remove_rate_face(r, f);
            if (depth > 4096) return;
            const Value pane = *face_field(f, FACE_PANE);
            Value sub;
            if (pane.type == T_OBJECT && face_check(pane, &sub)) remove(r, sub, depth + 1);
            if (pane.type == T_BLOCK)
                for (uint32_t i = index_of(pane); i < series_of(pane)->tail; i++)
                    if (face_check(*block_at(series_of(pane), i), &sub)) remove(r, sub, depth + 1);
        }
    };
    Walk::remove(r, face, 0);
    // The walk comes before this test, so a record that is not open still loses its rate faces.
    if (!(rec_flags(r) & WIN_OPEN)) return nullptr;
    if (same_face(face, rec_face(r))) {
        face_window_backend().show_mode(rec_handle(r), 1);
        return r;
    }
    if (face_shown(face)) {
        forget_face_focus(face);
        mark_face_dirty(r, face);
        // Cleared only after the area is marked, so that mark_face_dirty still finds the face
        // shown.
        set_logic(*face_field(face, FACE_SHOW), false);
        notify_redraw_tree(r, face, BW_HIDE, true);
    }
    return r;
}
