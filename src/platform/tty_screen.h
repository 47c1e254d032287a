// The console's screen on a terminal: a model of the terminal's cursor, kept
// in step with what is sent, so that the console's moves are clipped as on
// its own screen and its reports need not ask the terminal. A character comes
// as the bytes the terminal shows it by and the cells it takes there.
#pragma once
#include <cstddef>
#include <cstdint>

void tty_screen_start(int32_t columns, int32_t rows, int32_t column, int32_t row);
void tty_screen_resize(int32_t columns, int32_t rows);

// One character of 1 or 2 cells; a wide one that would straddle the row's
// end starts the next row.
void tty_put(const char* bytes, size_t n, int32_t cells);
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
