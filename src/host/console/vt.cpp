/*
 * Runs console output through a small state machine, one byte per vt_output call, with all
 * progress kept in VtState so that a sequence may be split between writes. Plain bytes act or are
 * shown at once, and ESC starts collecting. Parameters are read as digits arrive, and final_byte
 * then acts on them or replay shows the collected bytes. Under UTF-8, bytes from 0x80 up wait in
 * `held` until they make a character.
 */
#include "host/console/vt.h"

#include <cstdio>
#include <cstring>

#include "host/console/cells.h"

namespace {

constexpr uint8_t BS = 8, TAB = 9, LF = 10, FF = 12, CR = 13, ESC = 27;
// A parameter past this many digits stops growing (any screen is smaller).
constexpr int32_t MOST_PARAMETER = 99999;

// With `replaying` set, ESC falls through to be shown as a character; otherwise replay would start
// a new sequence from the bytes it is showing.
void plain_byte(VtState& vt, const ScreenOps& ops, const VtHooks& hooks, uint8_t c, bool replaying) {
    switch (c) {
    case BS: ops.cursor_left(1); return;
    case TAB: {
        const int32_t size = hooks.tab_size();
        const int32_t column = ops.report().column;
        // Fills to the next tab stop with spaces: with size 8, column 10 takes 6 and column 8
        // takes 8. The count is fixed before the first put moves the cursor.
        for (int32_t n = size - column % size; n > 0; n--) ops.put(' ', 1);
        return;
    }
    case LF:
        hooks.line_feed();
        if (hooks.line_feed_returns()) ops.carriage_return();
        ops.new_line();
        return;
    case FF: ops.erase_visible(); return;
    case CR: ops.carriage_return(); return;
    case ESC:
        if (!replaying) {
            vt.mode = VT_ESCAPE;
            vt.first = vt.second = -1;
            vt.in_second = false;
            vt.sequence[0] = ESC;
            vt.length = 1;
            return;
        }
        break;
    default: break;
    }
    ops.put(c, 1);
}

void put_char(const ScreenOps& ops, uint32_t code) {
    if (code == 0) code = '?';
    ops.put(code, char_cells(code));
}

// The held bytes as characters; unless `all`, a sequence still short of its
// bytes stays held.
void release_held(VtState& vt, const ScreenOps& ops, bool all) {
    uint32_t at = 0;
    while (at < vt.held_length) {
        const uint32_t left = vt.held_length - at;
        // For E2 82 AC, the first two bytes stay held because 2 is less than 3; the third
        // completes the character and all three leave together.
        if (!all && left < text_chars::utf8_sequence_length(vt.held[at])) break;
        const text_chars::TextChar ch = text_chars::char_at(vt.held + at, left, true);
        put_char(ops, ch.code);
        at += ch.length;
    }
    std::memmove(vt.held, vt.held + at, vt.held_length - at);
    vt.held_length -= at;
}

// A byte of a UTF-8 character; a byte that cannot go on the held sequence
// ends it first.
void utf8_byte(VtState& vt, const ScreenOps& ops, const VtHooks& hooks, uint8_t c) {
    // Done before `c` is handled, so output keeps its order: after a lone E2, an 'A' first
    // releases the E2 and is then shown itself.
    if (vt.held_length > 0 && (c & 0xC0) != 0x80) release_held(vt, ops, true);
    if (c < 0x80) {
        plain_byte(vt, ops, hooks, c, false);
        return;
    }
    vt.held[vt.held_length++] = c;
    release_held(vt, ops, false);
}

// The sequence was none the interpreter knows: its bytes are shown as they came.
void replay(VtState& vt, const ScreenOps& ops, const VtHooks& hooks) {
    // Calls plain_byte directly, so controls other than ESC still act: ESC [ LF shows ESC and '['
    // and then feeds a line.
    vt.mode = VT_REPLAY;
    for (uint32_t i = 0; i < vt.length; i++) plain_byte(vt, ops, hooks, vt.sequence[i], true);
    vt.mode = VT_PLAIN;
    vt.length = 0;
}

// Bytes past the array's 32 are not kept. A known sequence still acts, as vt_output reads its
// parameters separately.
void collect(VtState& vt, uint8_t c) {
    if (vt.length < sizeof vt.sequence) vt.sequence[vt.length++] = c;
}

void reply_position(const VtHooks& hooks, int32_t a, int32_t b) {
    char text[32];
    const int n = std::snprintf(text, sizeof text, "\x1b[%d;%dR", a, b);
    hooks.reply(text, static_cast<size_t>(n));
}

// The final byte of ESC [ ...: true when it acted.
bool final_byte(VtState& vt, const ScreenOps& ops, const VtHooks& hooks, uint8_t c) {
    const int32_t n = vt.first < 0 ? 1 : vt.first;
    const int32_t m = vt.second < 0 ? 1 : vt.second;
    switch (c) {
    case 'A': ops.cursor_up(n > 0 ? n : 1); return true;
    case 'B': ops.cursor_down(n > 0 ? n : 1); return true;
    case 'C': ops.cursor_right(n > 0 ? n : 1); return true;
    case 'D': ops.cursor_left(n > 0 ? n : 1); return true;
    case 'H':
    // The sequence gives row before column, both from 1, while set_position takes column first,
    // both from 0: ESC [ 5 ; 10 H becomes set_position(9, 4).
    case 'f': ops.set_position(m > 0 ? m - 1 : 0, n > 0 ? n - 1 : 0); return true;
    case 'J': ops.erase_visible(); return true;
    case 'K': ops.erase_line_end(); return true;
    case '@': ops.insert_blanks(n > 0 ? n : 1); return true;
    case 'P': ops.delete_chars(n > 0 ? n : 1); return true;
    // 6 asks for the cursor, so column 4, row 2 is answered with ESC [ 3 ; 5 R; 7 asks for the
    // size. Other numbers are swallowed without a reply.
    case 'n': {
        const CursorReport r = ops.report();
        if (n == 6) reply_position(hooks, r.row + 1, r.column + 1);
        if (n == 7) reply_position(hooks, r.rows, r.width);
        return true;
    }
    case '~':
        if (n == 5) ops.page_up();
        if (n == 6) ops.page_down();
        return true;
    default: return false;
    }
}

}  // namespace

void vt_output(VtState& vt, const ScreenOps& ops, const VtHooks& hooks, uint8_t c) {
    switch (vt.mode) {
    case VT_PLAIN:
    case VT_REPLAY:
        if (vt.utf8 && (c >= 0x80 || vt.held_length > 0)) {
            utf8_byte(vt, ops, hooks, c);
        } else {
            plain_byte(vt, ops, hooks, c, false);
        }
        return;
    case VT_ESCAPE:
        collect(vt, c);
        if (c == '[') {
            vt.mode = VT_SEQUENCE;
        } else {
            replay(vt, ops, hooks);
        }
        return;
    case VT_SEQUENCE:
        collect(vt, c);
        if (c >= '0' && c <= '9') {
            int32_t& p = vt.in_second ? vt.second : vt.first;
            // The test comes before the multiplication, so a value passes the limit once and then
            // drops to it: 12345, 123456, 99999. It stays below a million, far from overflow.
            p = p < 0 ? c - '0' : p >= MOST_PARAMETER ? MOST_PARAMETER : p * 10 + (c - '0');
            return;
        }
        if (c == ';') {
            // Two parameters are the most: a second ';' shows the whole sequence as text.
            if (vt.in_second) {
                replay(vt, ops, hooks);
            } else {
                vt.in_second = true;
            }
            return;
        }
        if (final_byte(vt, ops, hooks, c)) {
            vt.mode = VT_PLAIN;
            vt.length = 0;
        } else {
            replay(vt, ops, hooks);
        }
        return;
    }
}
