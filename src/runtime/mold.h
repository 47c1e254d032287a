// Mold turns a value into source text that the scanner reads back as an equal
// value; form turns it into plain text for people. Every routine appends to
// an output string given by its caller (or a new one when given none) and
// returns that string.
#pragma once
#include <cstdint>

#include "runtime/series.h"

// The options record of mold and form; a null pointer means all defaults.
// The mold native fills only `construct` and `flat`; the database ports pass
// records of their own.
struct MoldOptions {
    char construct;     // '#': construction syntax (mold/all)
    char decimal_mark;  // of decimal, money and time fractions; 0 = '.'
    uint8_t digits;     // decimal!: characters kept from the mark on, the mark included (0 = all,
                        // more than 17 counts as 17); date!: the separator (0 = '-'), '#' a numeric month
    char month;         // '#': numeric month in dates
    char flat;          // '-': no indentation after line breaks
    char unused;
};
static_assert(sizeof(MoldOptions) == 6);

Series* mold_value(const Value& v, Series* out = nullptr, const MoldOptions* options = nullptr);
Series* form_value(const Value& v, Series* out = nullptr, const MoldOptions* options = nullptr);

// The port layer's say over how a port's field is written: true with the
// value to write in its place (a password never appears in a port's text).
// The collector is held while the value given is written.
using PortFieldShown = bool (*)(const Value& port, uint32_t field, Value& shown);
void set_port_field_shown(PortFieldShown hook);

// Bracket pairs of mold_block_contents; a path joins its values with "/".
inline constexpr const char* BRACKETS_BLOCK = "[]";
inline constexpr const char* BRACKETS_PAREN = "()";
inline constexpr const char* BRACKETS_PATH = "/";
inline constexpr const char* BRACKETS_NONE = "";
void mold_block_contents(const Value& block, Series* out, const char* brackets, const MoldOptions* options);

// The per-datatype routines of the datatype tables; form routines ignore the options.
using MoldFunc = void (*)(const Value& v, Series* out, const MoldOptions& options);
void mold_integer(const Value& v, Series* out, const MoldOptions& options);
void mold_decimal(const Value& v, Series* out, const MoldOptions& options);
void mold_money(const Value& v, Series* out, const MoldOptions& options);
void mold_pair(const Value& v, Series* out, const MoldOptions& options);
void mold_tuple(const Value& v, Series* out, const MoldOptions& options);
void mold_time(const Value& v, Series* out, const MoldOptions& options);
void mold_date(const Value& v, Series* out, const MoldOptions& options);
void mold_char(const Value& v, Series* out, const MoldOptions& options);
void form_char(const Value& v, Series* out, const MoldOptions& options);
void mold_string(const Value& v, Series* out, const MoldOptions& options);
void form_text(const Value& v, Series* out, const MoldOptions& options);  // any string type
void mold_issue(const Value& v, Series* out, const MoldOptions& options);
void mold_tag(const Value& v, Series* out, const MoldOptions& options);
void mold_file(const Value& v, Series* out, const MoldOptions& options);
void mold_url(const Value& v, Series* out, const MoldOptions& options);  // url! and email!
void form_binary(const Value& v, Series* out, const MoldOptions& options);
void mold_bitset(const Value& v, Series* out, const MoldOptions& options);
void mold_image(const Value& v, Series* out, const MoldOptions& options);
void mold_struct(const Value& v, Series* out, const MoldOptions& options);  // form is the same

// Binary text shared with enbase (which passes breaks off): the digits of the
// bytes from the value's index, without the prefix and braces.
void emit_base2(const Value& v, Series* out, bool breaks);
void emit_base16(const Value& v, Series* out, bool breaks);
void emit_base64(const Value& v, Series* out, bool breaks);

// The text emitters.
void mold_append(Series* out, const char* text, uint32_t length);
void mold_append_cstr(Series* out, const char* text);
uint8_t* mold_reserve(Series* out, uint64_t n);   // room for n bytes at the tail; the tail stays
void mold_commit(Series* out, uint8_t* end);      // moves the tail to `end` and terminates
void mold_newline_indent(Series* out, bool flat);

// The mold stack is the cycle guard: a series matches by its data, an object
// or port by its frame. mold_cycle_check answers whether the value is already
// being molded.
bool mold_cycle_check(const Value& v);
void mold_push(const Value& v);
void mold_pop();

// The indentation level of line breaks inside blocks and objects.
extern uint32_t mold_indent;

// The base of binary text until the boot has made system/options/binary-base, which then decides.
extern int32_t binary_base;

// The molded (or formed) text cut at `limit` characters followed by "...";
// a limit of 0 means no cut.
Series* mold_limited(const Value& v, uint32_t limit, bool mold);

// Printing to the console: the text cut at `limit` characters (0: no cut)
// and "..."; print_value writes the text in the pieces between NUL bytes.
void print_molded(const Value& v, uint32_t limit);
void print_molded_line(const Value& v, uint32_t limit);
void print_value(const Value& v, uint32_t limit, bool mold);
void print_value_line(const Value& v, uint32_t limit, bool mold);
