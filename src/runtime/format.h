// Small text operations and the bounded formatter behind trace lines and
// error reports. Nothing here writes past the buffer it is given.
#pragma once
#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "runtime/value.h"

// Reads an optional sign and decimal digits; *end gets the position after
// them (the start when there are no digits). Values beyond integer! saturate.
int32_t parse_int_text(const char* text, const char** end);

// Each writes a NUL-terminated text and answers the position of its NUL.
// Room needed: 12 bytes for decimal, 10 for hexadecimal with its "#".
char* format_int_padded(char* buffer, int32_t n, int digits);  // at least min(digits, 10) digits
char* format_int(char* buffer, int32_t n);
char* format_hex(char* buffer, uint32_t n, int digits);  // upper case, at least min(digits, 8) digits
char* format_hex_prefixed(char* buffer, uint32_t n);     // "#" and the hexadecimal

// Directives: "%", an optional minimum width, and a letter (either case):
//   d int, zero-padded to the width;  c a character (int);  s a C text;
//   x "#" and an unsigned in hexadecimal;  r a const Value* molded;  v formed.
// Any other character after "%" is written as it stands. At most size - 1
// characters are written and the text is always terminated (when size > 0);
// answers the number of characters written.
size_t format_va(char* buffer, size_t size, const char* format, va_list args);
size_t format_text(char* buffer, size_t size, const char* format, ...);

size_t str_length(const char* text);
uint32_t count_values(const Value* values);  // cells before the end marker
