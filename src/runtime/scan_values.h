// The value scanners: each turns the text of one token into a value of one
// datatype, or refuses it. Each answers the position after what it read, or
// null when the text is not a valid value of its type; the cell is set only
// on success. Used by the block builder and by make/to of the scalar types.
#pragma once
#include <cstdint>

#include "runtime/value.h"

extern const char* const month_name_table[12];

// A time's hours are read below this (hours x 3600 still fits 32 bits).
constexpr uint32_t MAX_TIME_HOURS = 596523;

const uint8_t* scan_integer(const uint8_t* text, uint32_t length, Value& out);
const uint8_t* scan_decimal(const uint8_t* text, uint32_t length, Value& out);  // 401 when infinite
const uint8_t* scan_money(const uint8_t* text, uint32_t length, Value& out);    // 401 when infinite
const uint8_t* scan_time(const uint8_t* text, uint32_t length, Value& out);
const uint8_t* scan_date(const uint8_t* text, uint32_t length, Value& out);
const uint8_t* scan_char(const uint8_t* text, uint32_t length, Value& out);
const uint8_t* scan_string(const uint8_t* text, uint32_t length, Value& out);
const uint8_t* scan_binary(const uint8_t* text, uint32_t length, Value& out);
const uint8_t* scan_pair(const uint8_t* text, uint32_t length, Value& out);
const uint8_t* scan_tuple(const uint8_t* text, uint32_t length, Value& out);
const uint8_t* scan_file(const uint8_t* text, uint32_t length, Value& out);
const uint8_t* scan_email(const uint8_t* text, uint32_t length, Value& out);
const uint8_t* scan_url(const uint8_t* text, uint32_t length, Value& out);

// The value the scanner reads from the whole text; none when the text is
// empty or not wholly one value of its type (database columns arrive as text).
inline Value scan_whole(const uint8_t* (*scan)(const uint8_t*, uint32_t, Value&), const uint8_t* text,
                        uint32_t length) {
    Value v;
    set_none(v);
    Value out;
    if (length && scan(text, length, out) == text + length) v = out;
    return v;
}

// A byte series of the text as a value of the given datatype (issue and tag text).
void make_text_value(const uint8_t* text, uint32_t length, Value& out, uint8_t type);

// Base 2, 16 or 64 text into a new binary!, up to the stop character (0: the
// whole length). Answers the position after the stop character (or the end),
// or null when the text is not valid in that base or the stop is missing.
const uint8_t* decode_binary_base(const uint8_t* text, uint32_t length, Value& out, int base, uint8_t stop);

// One %xx escape at text (which stands on the %): the byte, or -1 when a digit
// is missing or the value is 0.
int decode_url_char(const uint8_t* text, const uint8_t* end);
