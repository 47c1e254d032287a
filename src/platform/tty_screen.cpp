/*
 * Sends cursor moves, erasures and characters to stdout and keeps in `m` where they leave the
 * cursor. Relative moves are clipped against the model first, then only the part that remains is
 * sent and the model takes the new place. tty_screen_start has to give the true size and cursor
 * before anything else, since later moves build on them. The column stays below `columns` because
 * a full row is wrapped at once.
 */
#include "platform/tty_screen.h"

#include <algorithm>
#include <cstdio>

#include "platform/tty.h"

namespace {

struct Model {
    int32_t columns = 80;
    int32_t rows = 24;
    int32_t column = 0;
    int32_t row = 0;
};
Model m;

void send(const char* bytes, size_t n) { stdout_put(bytes, n); }

void send_sequence(int32_t n, char final) {
    char text[24];
    // A count of 1 is the default and is left out: 1 up sends ESC [ A, 3 up sends ESC [ 3 A.
    const int length = n == 1 ? std::snprintf(text, sizeof text, "\x1b[%c", final)
                               : std::snprintf(text, sizeof text, "\x1b[%d%c", n, final);
    send(text, static_cast<size_t>(length));
}

void send_position() {
    char text[32];
    // The model counts from 0, the terminal from 1.
    const int length = std::snprintf(text, sizeof text, "\x1b[%d;%dH", m.row + 1, m.column + 1);
    send(text, static_cast<size_t>(length));
}

// The wrap is sent, not left to the terminal, so both agree where the cursor is.
void wrap() {
    send("\r\n", 2);
    m.column = 0;
    m.row = std::min(m.row + 1, m.rows - 1);
}

}  // namespace

void tty_screen_start(int32_t columns, int32_t rows, int32_t column, int32_t row) {
    m.columns = std::max(1, columns);
    m.rows = std::max(1, rows);
    m.column = std::clamp(column, 0, m.columns - 1);
    m.row = std::clamp(row, 0, m.rows - 1);
}

void tty_screen_resize(int32_t columns, int32_t rows) {
    m.columns = std::max(1, columns);
    m.rows = std::max(1, rows);
    m.column = std::min(m.column, m.columns - 1);
    m.row = std::min(m.row, m.rows - 1);
}

void tty_put(const char* bytes, size_t n, int32_t cells) {
    // With 80 columns and the cursor in column 79, two cells would reach 81, so the row is wrapped
    // first and the cursor ends in column 2. A terminal narrower than the character skips this, as
    // a new row would not make it fit.
    if (cells > 1 && m.column + cells > m.columns && m.columns >= cells) wrap();
    send(bytes, n);
    m.column += cells;
    if (m.column >= m.columns) wrap();
}

void tty_new_line() {
    // Only the model's row changes, so the terminal must not add a CR of its own.
    send("\n", 1);
    m.row = std::min(m.row + 1, m.rows - 1);
}

void tty_carriage_return() {
    send("\r", 1);
    m.column = 0;
}

void tty_cursor_up(int32_t n) {
    const int32_t to = std::max(0, m.row - n);
    if (to != m.row) send_sequence(m.row - to, 'A');
    m.row = to;
}

void tty_cursor_down(int32_t n) {
    // The 64-bit sum lets a huge n clip instead of overflowing: row 20 of 24 with n = 10 gives row
    // 23 and ESC [ 3 B.
    const int32_t to = static_cast<int32_t>(std::min<int64_t>(m.rows - 1, int64_t{m.row} + n));
    if (to != m.row) send_sequence(to - m.row, 'B');
    m.row = to;
}

void tty_cursor_left(int32_t n) {
    const int32_t to = std::max(0, m.column - n);
    if (to == m.column) return;
    if (m.column - to == 1) {
        send("\b", 1);
    } else {
        send_sequence(m.column - to, 'D');
    }
    m.column = to;
}

void tty_cursor_right(int32_t n) {
    const int32_t to = static_cast<int32_t>(std::min<int64_t>(m.columns - 1, int64_t{m.column} + n));
    if (to != m.column) send_sequence(to - m.column, 'C');
    m.column = to;
}

void tty_set_position(int32_t column, int32_t row) {
    if (column >= 0) m.column = std::min(column, m.columns - 1);
    if (row >= 0) m.row = std::min(row, m.rows - 1);
    send_position();
}

void tty_erase_line_end() { send("\x1b[K", 3); }

void tty_erase_visible() {
    // ESC [ 2 J leaves the cursor where it is, so ESC [ H takes it home first.
    send("\x1b[H\x1b[2J", 7);
    m.column = 0;
    m.row = 0;
}

void tty_insert_blanks(int32_t n) { send_sequence(std::min(n, m.columns - m.column), '@'); }

void tty_delete_chars(int32_t n) { send_sequence(std::min(n, m.columns - m.column), 'P'); }

void tty_report(int32_t* column, int32_t* row, int32_t* columns, int32_t* rows) {
    *column = m.column;
    *row = m.row;
    *columns = m.columns;
    *rows = m.rows;
}
