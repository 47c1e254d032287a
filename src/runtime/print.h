// The runtime's output primitives, all through the console output.
#pragma once
#include <cstddef>

#include "runtime/value.h"

void print_bytes(const char* bytes, size_t n);
void print_newline();
void print_cstr(const char* text);  // "!!!NULL!!!" for a null text
void print_spaces(int n);           // at most 78
void print_word_name(const Value& word);
void print_line(const char* text);  // the text and a line break
