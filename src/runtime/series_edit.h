// Searching, inserting, changing, trimming and sorting of series: the workers
// behind the find, select, insert, change, trim and sort actions, shared by
// every series dispatcher. args are the action's frame cells.
//
// A hash! is searched, edited and sorted here as the block it holds; its
// dispatcher brings the index up to date around these calls.
#pragma once
#include <cstdint>

#include "runtime/dispatch.h"

Value* series_find(Value* args, int action);    // A_FIND, A_SELECT
Value* series_insert(Value* args, int action);  // A_INSERT, A_CHANGE
// Room for the form of an integer: a sign and ten digits.
using TextScratch = char[12];
// The bytes that a char, an integer or another series' text stands for when
// inserted into a text other than the series `into`, written in `scratch`
// unless they lie in a series; false when the value needs its general form.
bool plain_text(const Value& value, SeriesId into, const uint8_t*& units, uint32_t& n, TextScratch& scratch);
Value* series_trim(Value* args);
Value* series_sort(Value* args);

// ---- the searches behind find and select ------------------------------------

constexpr uint32_t NOT_FOUND = UINT32_MAX;

struct SearchOptions {
    bool is_case;
    bool reverse;     // the last candidate of the range first
    bool match_only;  // only the first candidate counts (/match)
    uint32_t skip;    // record size: candidates at multiples of it from the start
};

// Positions start .. end of a byte or cell series are searched; the answer is
// the candidate position that matches, or NOT_FOUND.
uint32_t find_text(const Series* s, uint32_t start, uint32_t end, const uint8_t* key, uint32_t key_length,
                   const SearchOptions& options);
uint32_t find_in_block(const Series* s, uint32_t start, uint32_t end, const Value* key, uint32_t key_count,
                       const SearchOptions& options);
// The first character of a string series, start .. end, whose bit is set.
uint32_t find_in_bitset(const Series* s, uint32_t start, uint32_t end, const Value& bitset);

// "?" matches one character and "*" any run; `wild` holds the two characters
// standing for them. `match_length` receives the length of the match found.
struct Wildcards {
    uint8_t one = '?';
    uint8_t any = '*';
};
uint32_t find_wildcard(const Series* s, uint32_t start, uint32_t end, const uint8_t* pattern, uint32_t pattern_length,
                       const Wildcards& wild, const SearchOptions& options, uint32_t* match_length);
// Matches the pattern, which starts with the any-run character, against the
// text from `start`; the end of the longest match, or NOT_FOUND.
uint32_t wildcard_match(const uint8_t* text, uint32_t start, uint32_t end, const uint8_t* pattern,
                        uint32_t pattern_length, const Wildcards& wild, bool is_case);

// Whether the cell matches the key cell as find compares them: datatype keys
// by datatype, others by compare_values of the same (or integer!/decimal!) datatypes.
bool key_cell_matches(const Value& key, const Value& cell, bool is_case);
