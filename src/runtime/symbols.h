// The symbol table: one entry per spelling; case variants (and aliases) share
// one canonical symbol, and words compare by it.
#pragma once
#include <array>
#include <cstdint>

#include "runtime/series.h"

extern Series* symbol_table;  // one symbol! cell per symbol: canonical, next variant, name series
extern Series* bind_table;    // integer! per symbol: index in the global context, or -1
extern Series* symbol_slots;  // open-addressing hash of canonical symbols (width 4, tail = its prime)
extern uint32_t symbol_count; // symbols entered in the slots

void init_symbol_table();
uint32_t intern_symbol(const char* name, uint32_t length = 0);  // length 0: NUL-terminated
// A spelling that stays in place, NUL-terminated and unwritten, for the
// program's life (the pre-scanned scripts' own), with its hash_symbol_name
// worked out at build time: a new symbol's name is those bytes themselves.
uint32_t intern_kept_symbol(const uint8_t* bytes, uint32_t length, uint32_t hash);
void reserve_symbols(uint32_t n);  // room for n more symbols without growing the tables again
uint32_t make_symbol_alias(uint32_t symbol, const char* name, uint32_t length);  // 0 when refused
uint32_t last_symbol_number();
inline uint32_t canonical_symbol(uint32_t symbol) { return symbol_canonical(*block_at(symbol_table, symbol)); }
// Whether the symbol is the word `name`, in any letter case or alias.
bool symbol_is(uint32_t symbol, const char* name);
Series* symbol_name(uint32_t symbol);  // the spelling, a byte series

uint32_t crc24(const uint8_t* bytes, uint32_t length);
uint32_t hash_symbol_name(const uint8_t* bytes, uint32_t length);
int compare_symbol_name(const Series* name, const uint8_t* bytes, uint32_t length);  // 0 differ, 1 case, 2 same

// Case folding of ASCII letters, the scanner's tables.
extern const std::array<uint8_t, 256> lower_case_table;
extern const std::array<uint8_t, 256> upper_case_table;

// Operator words lie in one run of canonical symbols, interned first; a case
// variant or alias of one lies elsewhere, and only once such a symbol exists
// must the infix test of the evaluator look the canonical symbol up.
struct SymbolRange {
    uint32_t first, last;
    bool variants;
};
extern SymbolRange op_symbol_range;
inline bool is_op_symbol(uint32_t canonical) {
    return canonical >= op_symbol_range.first && canonical <= op_symbol_range.last;
}
inline bool is_op_word_symbol(uint32_t symbol) {
    if (symbol - op_symbol_range.first <= op_symbol_range.last - op_symbol_range.first) return true;
    return op_symbol_range.variants && is_op_symbol(canonical_symbol(symbol));
}

void make_word_cell(Value& v, uint32_t symbol);
void make_frame_word(Value& v, const Value& word);
void append_word(Series* block, uint32_t symbol);

// Zero-terminated lists of 32-bit numbers (tables of the program store symbols so).
uint32_t find_u32(const uint32_t* list, uint32_t n);  // 1-based position, 0 when absent
int32_t find_word_in_symbols(const uint32_t* list, const Value& word, int32_t start, int32_t limit,
                             int32_t fallback);  // limit 0: no limit
bool is_symbol_at(const uint32_t* list, const Value& word, uint32_t i);
