// The console's screen on a terminal: a model of the terminal's cursor, kept
// in step with what is sent, so that the console's moves are clipped as on
// its own screen and its reports need not ask the terminal. Characters are
// 8-bit: in a UTF-8 locale bytes 0x80 to 0xFF go out as Latin-1 letters; a
// control byte shows as its control picture (or "?"), never as a control.
#pragma once
#include <cstdint>

void tty_screen_start(int32_t columns, int32_t rows, int32_t column, int32_t row, bool utf8);
void tty_screen_resize(int32_t columns, int32_t rows);

void tty_put(uint8_t c);
void tty_new_line();
void tty_carriage_return();
void tty_cursor_up(int32_t n);
void tty_cursor_down(int32_t n);
void tty_cursor_left(int32_t n);
void tty_cursor_right(int32_t n);
void tty_set_position(int32_t column, int32_t row);  // -1 leaves one as it is
void tty_erase_line_end();
void tty_erase_visible();
void tty_insert_blanks(int32_t n);
void tty_delete_chars(int32_t n);
// The cursor within the terminal (0-based) and its size.
void tty_report(int32_t* column, int32_t* row, int32_t* columns, int32_t* rows);
