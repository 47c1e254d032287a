// The scanner: source text becomes a block of values. A table-driven
// tokenizer classifies each token; the block builder makes the values on a
// shared root stack and copies each finished level into a block.
#pragma once
#include <array>
#include <cstdint>

#include "runtime/series.h"

// ---- character classes -------------------------------------------------------

// Top three bits the class, low five bits a sub-code.
enum LexClass : uint8_t {
    LEX_CLASS_DELIMITER = 0,
    LEX_CLASS_SPECIAL = 1,
    LEX_CLASS_WORD = 2,
    LEX_CLASS_DIGIT = 3,
};
enum LexDelimiter : uint8_t {
    LEX_DELIMIT_SPACE, LEX_DELIMIT_END, LEX_DELIMIT_LINE_FEED, LEX_DELIMIT_RETURN,
    LEX_DELIMIT_LEFT_PAREN, LEX_DELIMIT_RIGHT_PAREN, LEX_DELIMIT_LEFT_BRACKET, LEX_DELIMIT_RIGHT_BRACKET,
    LEX_DELIMIT_LEFT_BRACE, LEX_DELIMIT_RIGHT_BRACE, LEX_DELIMIT_QUOTE, LEX_DELIMIT_SLASH, LEX_DELIMIT_SEMICOLON,
};
enum LexSpecial : uint8_t {
    LEX_SPECIAL_AT, LEX_SPECIAL_PERCENT, LEX_SPECIAL_BACKSLASH, LEX_SPECIAL_COLON, LEX_SPECIAL_TICK,
    LEX_SPECIAL_LESSER, LEX_SPECIAL_GREATER, LEX_SPECIAL_PLUS, LEX_SPECIAL_MINUS,
    LEX_SPECIAL_PERIOD = 10, LEX_SPECIAL_COMMA, LEX_SPECIAL_POUND, LEX_SPECIAL_DOLLAR,
};

extern const std::array<uint8_t, 256> lex_class_table;

inline uint8_t lex_class(uint8_t c) { return lex_class_table[c] >> 5; }
inline uint8_t lex_code(uint8_t c) { return lex_class_table[c] & 0x1F; }
inline bool is_lex_delimiter(uint8_t c) { return lex_class_table[c] < 0x20; }
inline bool is_lex_space(uint8_t c) { return lex_class_table[c] == 0; }
inline bool is_lex_special(uint8_t c) { return lex_class(c) == LEX_CLASS_SPECIAL; }
inline bool is_lex_word(uint8_t c) { return lex_class(c) == LEX_CLASS_WORD; }
inline bool is_lex_digit(uint8_t c) { return lex_class_table[c] >= 0x60; }
inline bool is_lex_hex(uint8_t c) { return is_lex_digit(c) || (is_lex_word(c) && lex_code(c) != 0); }
inline uint8_t lex_hex_value(uint8_t c) { return lex_code(c); }  // valid after is_lex_hex

// ---- tokens ------------------------------------------------------------------

// A negative code is the same token found malformed.
enum TokenCode : int {
    TOKEN_END_OF_SCRIPT, TOKEN_LINE, TOKEN_END_OF_BLOCK, TOKEN_END_OF_PAREN,
    TOKEN_WORD, TOKEN_WORD_SET, TOKEN_WORD_GET, TOKEN_WORD_LIT, TOKEN_NONE, TOKEN_LOGIC,
    TOKEN_INTEGER, TOKEN_DECIMAL, TOKEN_MONEY, TOKEN_TIME, TOKEN_DATE, TOKEN_CHAR,
    TOKEN_BLOCK, TOKEN_PAREN, TOKEN_STRING, TOKEN_BINARY, TOKEN_PAIR, TOKEN_TUPLE,
    TOKEN_FILE, TOKEN_EMAIL, TOKEN_URL, TOKEN_ISSUE, TOKEN_TAG, TOKEN_PATH, TOKEN_REFINE,
    TOKEN_CONSTRUCT,
    TOKEN_COUNT,
};
extern const char* const token_name_table[TOKEN_COUNT];

constexpr int32_t SCAN_ONE_VALUE = -1;  // mode: the top level ends after its first value

struct ScanState {
    const uint8_t* begin;       // the current token
    const uint8_t* cursor;      // the end of the current token
    const uint8_t* end;         // the end of the text
    int32_t mode;               // SCAN_ONE_VALUE at the top level, else 0
    uint32_t line;              // counting from 1
    const uint8_t* line_start;  // for error messages
    bool text_as_is;            // the last quoted text measured decodes to its own bytes
    bool near_is_line;          // a syntax error's near is its line (scripts, not typed lines)
};

void init_scan_state(ScanState& s, const uint8_t* text, uint32_t length);
TokenCode scan_token(ScanState& s);

// The text "..." or {...} opening at `text`. Without `out` it only measures;
// with it (room for end - text bytes) the decoded bytes go there, NUL-terminated,
// and their count to *out_length. Answers the position after the closer, or
// null when the text does not close. With a state, a braced text's line
// breaks are counted into it, and its text_as_is tells whether the decoded
// bytes are the text's own (no escape, no CR).
const uint8_t* scan_quoted(const uint8_t* text, const uint8_t* end, uint8_t* out, uint32_t* out_length,
                           ScanState* state);

// ---- the block builder ----------------------------------------------------

extern Series* scan_stack;
extern Value* load_result;

void init_scan_stack();  // at boot, before the boot block is scanned; later calls do nothing
Series* scan_block(ScanState& s, uint8_t closer);
Value* scan_to_result(ScanState& s, uint8_t closer);
Value* scan_source(const uint8_t* text, uint32_t length);  // the load-result cell, a block! at index 0
Value* scan_source(const char* text);

// Error 200 or 201: arg1 the token's name, arg2 the given text (the token or
// the missing closer), arg3 "(line N) " and the current line.
void syntax_error_args(const ScanState& s, int token, const uint8_t* text, uint32_t length, Value args[3]);
[[noreturn]] void raise_syntax_error(int code, const ScanState& s, int token, const uint8_t* text, uint32_t length);

// ---- script headers -----------------------------------------------------------

// Finds the header word and its `[`: 1 found, -1 found inside a block (an
// embedded script), 0 absent. The cursor then stands after the `[`.
int find_script_header(ScanState& s);
int64_t find_header_pos(const uint8_t* text, uint32_t length);  // offset of the header, or -1

// ---- text routines (case-insensitive through lower_case_table) -----------------

int str_icmp(const char* a, const char* b);
int str_nicmp(const char* a, const char* b, uint32_t n);
const uint8_t* match_prefix_i(const uint8_t* text, const uint8_t* end, const char* prefix);
bool match_text_n_i(const uint8_t* a, const uint8_t* b, uint32_t n);
// min..max (at most 8) hex digits; 0 when there are fewer than min or more than max.
const uint8_t* scan_hex(const uint8_t* text, const uint8_t* end, uint32_t& out, uint32_t min, uint32_t max);
