// Line reads of the console: the line editor (cursor keys across rows,
// history, Tab completion) for a screen, and plain lines for standard input.
// Both deliver a line with its LF, at most n bytes a read; the rest of a long
// line waits for the next read.
#pragma once
#include <cstdint>
#include <string>

#include "runtime/series.h"

// Count of bytes appended to `target`, or a status: -2 Escape, -3 closed,
// -4 would block (a read that may not wait and finds no key).
int32_t edit_console_line(Series* target, uint32_t n, bool may_wait);
int32_t read_plain_line(Series* target, uint32_t n, bool may_wait);
// A line typed for a child program: edited alike, and Ctrl+Z, Ctrl+D or a
// literal Escape end it at once as its last byte (no LF, no history).
int32_t edit_child_line(Series* target, uint32_t n);

// `system/console/history`, newest first: a line (without leading spaces)
// goes to the head, an equal older entry leaves.
void history_add(const uint8_t* line, size_t n);
// The i-th entry from the head (1 the newest; 0 or a non-string the empty
// text); false past the end.
bool history_line(int32_t i, std::string& out);
