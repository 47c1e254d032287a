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
    bool utf8 = false;
};
Model m;

void send(const char* bytes, size_t n) { stdout_put(bytes, n); }

void send_sequence(int32_t n, char final) {
    char text[24];
    const int length = n == 1 ? std::snprintf(text, sizeof text, "\x1b[%c", final)
                               : std::snprintf(text, sizeof text, "\x1b[%d%c", n, final);
    send(text, static_cast<size_t>(length));
}

void send_position() {
    char text[32];
    const int length = std::snprintf(text, sizeof text, "\x1b[%d;%dH", m.row + 1, m.column + 1);
    send(text, static_cast<size_t>(length));
}

// One character cell's bytes.
void send_cell(uint8_t c) {
    if (c >= 32 && c < 127) {
        const char b = static_cast<char>(c);
        send(&b, 1);
        return;
    }
    const bool control = c < 32 || c == 127;
    if (m.utf8 && (control || c >= 0xA0)) {
        const uint32_t code = c < 32 ? 0x2400u + c : c == 127 ? 0x2421u : c;
        char bytes[3];
        size_t n;
        if (code < 0x800) {
            bytes[0] = static_cast<char>(0xC0 | (code >> 6));
            bytes[1] = static_cast<char>(0x80 | (code & 0x3F));
            n = 2;
        } else {
            bytes[0] = static_cast<char>(0xE0 | (code >> 12));
            bytes[1] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            bytes[2] = static_cast<char>(0x80 | (code & 0x3F));
            n = 3;
        }
        send(bytes, n);
        return;
    }
    // C1 controls would act on an 8-bit terminal: they show as "?".
    const char b = c >= 0xA0 ? static_cast<char>(c) : '?';
    send(&b, 1);
}

}  // namespace

void tty_screen_start(int32_t columns, int32_t rows, int32_t column, int32_t row, bool utf8) {
    m.columns = std::max(1, columns);
    m.rows = std::max(1, rows);
    m.column = std::clamp(column, 0, m.columns - 1);
    m.row = std::clamp(row, 0, m.rows - 1);
    m.utf8 = utf8;
}

void tty_screen_resize(int32_t columns, int32_t rows) {
    m.columns = std::max(1, columns);
    m.rows = std::max(1, rows);
    m.column = std::min(m.column, m.columns - 1);
    m.row = std::min(m.row, m.rows - 1);
}

void tty_put(uint8_t c) {
    send_cell(c);
    m.column++;
    // The wrap is sent, not left to the terminal, so both agree where the cursor is.
    if (m.column >= m.columns) {
        send("\r\n", 2);
        m.column = 0;
        m.row = std::min(m.row + 1, m.rows - 1);
    }
}

void tty_new_line() {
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
