// The value cell: 16 bytes, three 32-bit payload words, no pointers.
// Every reference inside a payload is a 32-bit id into a table that never moves.
#pragma once
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

using SeriesId = uint32_t;  // index into the series-header table, 0 = none
using FrameId = uint32_t;   // index into the frame table, 0 = none

enum Type : uint8_t {
    T_END, T_UNSET, T_ERROR, T_DATATYPE, T_CONTEXT,
    T_NATIVE, T_ACTION, T_ROUTINE, T_OP, T_FUNCTION,
    T_OBJECT, T_STRUCT, T_LIBRARY, T_PORT,
    T_ANY_TYPE, T_ANY_WORD, T_ANY_FUNCTION, T_NUMBER, T_SERIES, T_ANY_STRING, T_ANY_BLOCK,
    T_SYMBOL, T_WORD, T_SET_WORD, T_GET_WORD, T_LIT_WORD, T_REFINEMENT,
    T_NONE, T_LOGIC, T_INTEGER, T_DECIMAL, T_MONEY, T_TIME, T_DATE, T_CHAR, T_PAIR,
    T_EVENT, T_TUPLE, T_BITSET,
    T_STRING, T_ISSUE, T_BINARY, T_FILE, T_EMAIL, T_URL, T_TAG,
    T_IMAGE,
    T_BLOCK, T_PAREN, T_PATH, T_SET_PATH, T_LIT_PATH, T_HASH, T_LIST,
    T_MAX  // 54: number of datatypes
};

// flags byte
constexpr uint8_t FLAG_UNBOUND = 0x01;    // a word bound to no frame
constexpr uint8_t FLAG_UNCHANGED = 0x04;  // object field not stored to since the object was made
// marks byte
constexpr uint8_t MARK_NEW_LINE = 0x01;   // a line break stands before this value
constexpr uint8_t MARK_PROTECTED = 0x02;  // word-list entry: the word may not be set

struct Value {
    uint8_t type;
    uint8_t flags;
    uint8_t marks;
    uint8_t pad;  // always zero, so memcmp of two cells is exact
    uint32_t w1, w2, w3;
};
static_assert(sizeof(Value) == 16);

// ---- type classes -------------------------------------------------------

inline bool is_series_type(uint8_t t) { return t >= T_BITSET; }  // word 1 is a series
inline bool is_string_type(uint8_t t) { return t >= T_STRING && t <= T_TAG; }
inline bool is_block_type(uint8_t t) { return t >= T_BLOCK; }
inline bool is_word_type(uint8_t t) { return t >= T_WORD && t <= T_REFINEMENT; }
// The word kinds that binding binds (a refinement never is).
inline bool is_bindable_type(uint8_t t) { return t >= T_WORD && t <= T_LIT_WORD; }
inline bool is_function_type(uint8_t t) { return t >= T_NATIVE && t <= T_FUNCTION; }
inline bool is_pseudo_type(uint8_t t) { return t >= T_ANY_TYPE && t <= T_ANY_BLOCK; }
// Whether a cell refers to nothing the collector owns.
constexpr uint64_t IMMEDIATE_TYPES = uint64_t{1} << T_END | uint64_t{1} << T_UNSET | uint64_t{1} << T_DATATYPE |
                                     ((uint64_t{1} << (T_PAIR + 1)) - (uint64_t{1} << T_NONE)) | uint64_t{1} << T_TUPLE;
inline bool is_immediate(uint8_t t) { return t < 64 && (IMMEDIATE_TYPES >> t & 1); }

// ---- construction: every setter zeroes the whole cell first ---------------

// A cell is written in one store: cells are read back whole, and a read that
// spans several smaller stores must wait for all of them to reach the cache.
// The low half holds type, flags, marks and word 1; the high half words 2 and 3.
inline void store_cell(Value& v, uint64_t low, uint64_t high) {
#if defined(__SSE2__)
    const __m128i cell = _mm_set_epi64x(static_cast<int64_t>(high), static_cast<int64_t>(low));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&v), cell);
#else
    const uint64_t halves[2] = {low, high};
    std::memcpy(&v, halves, sizeof v);
#endif
}
// A cell stored from general registers in two halves: a read of its type or
// first word that follows at once (a loop's counter) waits less for these
// than for one vector store.
inline void store_cell_halves(Value& v, uint64_t low, uint64_t high) {
    std::memcpy(&v, &low, sizeof low);
    std::memcpy(&v.w2, &high, sizeof high);
}
inline uint64_t cell_low(const Value& v) {
    uint64_t low;
    std::memcpy(&low, &v, sizeof low);
    return low;
}
inline uint64_t cell_high(const Value& v) {
    uint64_t high;
    std::memcpy(&high, &v.w2, sizeof high);
    return high;
}
inline void set_cell(Value& v, uint8_t type, uint32_t w1 = 0, uint32_t w2 = 0, uint32_t w3 = 0, uint8_t flags = 0) {
    store_cell(v, type | uint64_t{flags} << 8 | uint64_t{w1} << 32, w2 | uint64_t{w3} << 32);
}
// A store into a word's slot, which marks the value as changed, in one store.
inline void store_changed(Value& slot, const Value& v) {
    store_cell(slot, cell_low(v) & ~(uint64_t{FLAG_UNCHANGED} << 8), cell_high(v));
}
// A copy of v as another type of the same layout (a lit-word as a word).
inline void set_retyped(Value& out, const Value& v, uint8_t type) {
    store_cell(out, (cell_low(v) & ~uint64_t{0xFF}) | type, cell_high(v));
}
inline void set_end(Value& v) { set_cell(v, T_END); }
inline void set_unset(Value& v) { set_cell(v, T_UNSET); }
inline void set_none(Value& v) { set_cell(v, T_NONE); }
inline void set_logic(Value& v, bool b) { set_cell(v, T_LOGIC, b ? 1 : 0); }
inline void set_integer(Value& v, int32_t n) { set_cell(v, T_INTEGER, static_cast<uint32_t>(n)); }
// set_integer for a cell read back at once.
inline void set_integer_halves(Value& v, int32_t n) {
    store_cell_halves(v, T_INTEGER | uint64_t{static_cast<uint32_t>(n)} << 32, 0);
}
inline void set_char(Value& v, uint32_t c) { set_cell(v, T_CHAR, c); }
inline void set_pair(Value& v, int32_t x, int32_t y) {
    set_cell(v, T_PAIR, static_cast<uint32_t>(x), static_cast<uint32_t>(y));
}
inline void set_datatype(Value& v, uint8_t t) { set_cell(v, T_DATATYPE, t); }
inline void set_series(Value& v, uint8_t type, SeriesId s, uint32_t index = 0) {
    set_cell(v, type, s, index);
}
inline void set_object(Value& v, FrameId f, SeriesId body = 0) { set_cell(v, T_OBJECT, f, body); }

// Doubles live at byte offset 4 (words 1-2) and go through memcpy only.
inline double payload_double(const Value& v) {
    double d;
    std::memcpy(&d, &v.w1, sizeof d);
    return d;
}
inline void set_payload_double(Value& v, double d) { std::memcpy(&v.w1, &d, sizeof d); }
inline void set_decimal(Value& v, double d) {
    set_cell(v, T_DECIMAL);
    set_payload_double(v, d);
}
inline void set_money(Value& v, double d, uint32_t currency = 0) {
    set_cell(v, T_MONEY, 0, 0, currency);
    set_payload_double(v, d);
}

// Money: up to three currency letters, NUL-terminated inside word 3.
inline uint32_t currency_code(const char* letters) {
    uint32_t code = 0;
    for (int i = 0; letters && i < 3 && letters[i]; i++) reinterpret_cast<char*>(&code)[i] = letters[i];
    return code;
}
inline void money_currency(const Value& v, char out[4]) {
    std::memcpy(out, &v.w3, 4);
    out[3] = 0;
}

// Times: signed seconds and nanoseconds, both of one sign.
inline void set_time(Value& v, int32_t seconds, int32_t nanoseconds) {
    set_cell(v, T_TIME, static_cast<uint32_t>(seconds), static_cast<uint32_t>(nanoseconds));
}

// Dates: seconds of the day (DATE_NO_TIME when there is no time), nanoseconds,
// and the packed date: day bits 0-4, month 5-8, zone 9-15 (signed 30-minute
// units), year 16-31.
constexpr uint32_t DATE_NO_TIME = 0x7FFFFFFF;
inline uint32_t pack_date(uint32_t day, uint32_t month, uint32_t year, int32_t zone = 0) {
    return (day & 31) | (month & 15) << 5 | (static_cast<uint32_t>(zone) & 127) << 9 | (year & 0xFFFF) << 16;
}
inline void set_date(Value& v, uint32_t packed, uint32_t seconds = DATE_NO_TIME, int32_t nanoseconds = 0) {
    set_cell(v, T_DATE, seconds, static_cast<uint32_t>(nanoseconds), packed);
}
inline uint32_t date_packed(const Value& v) { return v.w3; }
inline bool date_has_time(const Value& v) { return v.w1 != DATE_NO_TIME; }
inline uint32_t date_seconds(const Value& v) { return v.w1; }
inline int32_t date_nanoseconds(const Value& v) { return static_cast<int32_t>(v.w2); }
inline uint32_t packed_day(uint32_t p) { return p & 31; }
inline uint32_t packed_month(uint32_t p) { return (p >> 5) & 15; }
inline int32_t packed_zone(uint32_t p) {
    const int32_t z = static_cast<int32_t>((p >> 9) & 127);
    return z >= 64 ? z - 128 : z;
}
inline uint32_t packed_year(uint32_t p) { return p >> 16; }

// Tuples: payload byte 0 the length, then the parts; the payload has room for 11.
constexpr uint8_t TUPLE_ROOM = 11;
inline uint8_t tuple_length(const Value& v) {
    const uint8_t n = reinterpret_cast<const uint8_t*>(&v.w1)[0];
    return n < TUPLE_ROOM ? n : TUPLE_ROOM;
}
inline const uint8_t* tuple_parts(const Value& v) { return reinterpret_cast<const uint8_t*>(&v.w1) + 1; }
inline void set_tuple(Value& v, const uint8_t* parts, uint8_t n) {
    set_cell(v, T_TUPLE);
    if (n > TUPLE_ROOM) n = TUPLE_ROOM;
    auto* p = reinterpret_cast<uint8_t*>(&v.w1);
    p[0] = n;
    if (n) std::memcpy(p + 1, parts, n);
}

// ---- reading ---------------------------------------------------------------

inline bool is_end(const Value& v) { return v.type == T_END; }
inline int32_t as_integer(const Value& v) { return static_cast<int32_t>(v.w1); }
inline bool as_logic(const Value& v) { return v.w1 != 0; }
inline uint32_t as_char(const Value& v) { return v.w1; }
inline double as_decimal(const Value& v) { return payload_double(v); }
inline int32_t pair_x(const Value& v) { return static_cast<int32_t>(v.w1); }
inline int32_t pair_y(const Value& v) { return static_cast<int32_t>(v.w2); }
inline uint8_t datatype_of(const Value& v) { return static_cast<uint8_t>(v.w1); }

// Money: the amount at byte offset 4, the currency's letters NUL-terminated in word 3.
inline double money_amount(const Value& v) { return payload_double(v); }
inline uint32_t money_currency(const Value& v) { return v.w3; }
inline void set_money_currency(Value& v, uint32_t currency) { v.w3 = currency; }

// Time: whole seconds and nanoseconds, both signed and of one sign.
inline int32_t time_seconds(const Value& v) { return static_cast<int32_t>(v.w1); }
inline int32_t time_nanoseconds(const Value& v) { return static_cast<int32_t>(v.w2); }

// Series values: word 1 the series, word 2 the index.
inline SeriesId series_id_of(const Value& v) { return v.w1; }
inline uint32_t index_of(const Value& v) { return v.w2; }
inline void set_index(Value& v, uint32_t i) { store_cell(v, cell_low(v), i | (cell_high(v) & ~uint64_t{0xFFFFFFFF})); }

// image!: the pixel series, the index, and the ImageInfo series in word 3.
inline SeriesId image_info_id(const Value& v) { return v.w3; }
// list!: word 2 is the current node (0 at the tail), word 3 the link series.
inline uint32_t list_node(const Value& v) { return v.w2; }
inline SeriesId list_links_id(const Value& v) { return v.w3; }

// Events: word 1 the type code, key character, key word number and window
// slot (bytes 0-3); word 2 the offset, x in the low and y in the high 16
// bits, both signed; word 3 the time in milliseconds; the modifiers in the
// flags byte.
constexpr uint8_t EVENT_SHIFT = 16;
constexpr uint8_t EVENT_CONTROL = 32;
constexpr uint8_t EVENT_DOUBLE_CLICK = 64;
inline uint8_t event_type(const Value& v) { return static_cast<uint8_t>(v.w1); }
inline uint8_t event_key_char(const Value& v) { return static_cast<uint8_t>(v.w1 >> 8); }
inline uint8_t event_key_word(const Value& v) { return static_cast<uint8_t>(v.w1 >> 16); }
inline uint8_t event_window(const Value& v) { return static_cast<uint8_t>(v.w1 >> 24); }
inline int16_t event_x(const Value& v) { return static_cast<int16_t>(v.w2 & 0xFFFF); }
inline int16_t event_y(const Value& v) { return static_cast<int16_t>(v.w2 >> 16); }
inline uint32_t event_time(const Value& v) { return v.w3; }
inline void set_event(Value& v, uint8_t type, uint8_t key_char, uint8_t key_word, uint8_t window, int16_t x,
                      int16_t y, uint32_t time, uint8_t modifiers) {
    set_cell(v, T_EVENT, type | uint32_t{key_char} << 8 | uint32_t{key_word} << 16 | uint32_t{window} << 24,
             static_cast<uint16_t>(x) | uint32_t{static_cast<uint16_t>(y)} << 16, time, modifiers);
}

// Words: symbol, index in the frame, frame.
inline uint32_t word_symbol(const Value& v) { return v.w1; }
inline uint32_t word_index(const Value& v) { return v.w2; }
inline FrameId word_frame(const Value& v) { return v.w3; }
inline bool word_is_bound(const Value& v) { return !(v.flags & FLAG_UNBOUND) && v.w3 != 0; }
inline void set_word(Value& v, uint8_t type, uint32_t symbol, uint32_t index, FrameId frame) {
    set_cell(v, type, symbol, index, frame);
}
inline void set_unbound_word(Value& v, uint8_t type, uint32_t symbol) { set_cell(v, type, symbol, 0, 0, FLAG_UNBOUND); }
inline void bind_word_to(Value& v, FrameId frame, uint32_t index) {
    store_cell(v, cell_low(v) & ~(uint64_t{FLAG_UNBOUND} << 8), index | uint64_t{frame} << 32);
}

// Word-list entries of a frame: symbol, spec index, canonical symbol; always unbound.
inline uint32_t entry_spec_index(const Value& v) { return v.w2; }
inline uint32_t entry_canonical(const Value& v) { return v.w3; }
inline void set_frame_entry(Value& v, uint8_t type, uint32_t symbol, uint32_t spec_index, uint32_t canonical) {
    set_cell(v, type, symbol, spec_index, canonical, FLAG_UNBOUND);
}

// Symbol-table entries: canonical symbol, next case variant, name series.
inline uint32_t symbol_canonical(const Value& v) { return v.w1; }
inline uint32_t symbol_next_variant(const Value& v) { return v.w2; }
inline SeriesId symbol_name_id(const Value& v) { return v.w3; }
inline void set_symbol_entry(Value& v, uint32_t canonical, uint32_t next, SeriesId name) {
    set_cell(v, T_SYMBOL, canonical, next, name);
}
inline void set_symbol_canonical(Value& v, uint32_t canonical) { v.w1 = canonical; }
inline void set_symbol_next_variant(Value& v, uint32_t next) { v.w2 = next; }

// Objects, ports, errors: the frame in word 1.
inline FrameId frame_of(const Value& v) { return v.w1; }

// Functions: spec series, argument frame, and the native index / action number / body.
inline SeriesId func_spec(const Value& v) { return v.w1; }
inline FrameId func_frame(const Value& v) { return v.w2; }
inline uint32_t func_body(const Value& v) { return v.w3; }
inline uint32_t native_index(const Value& v) { return v.w3; }   // native!: index in the native table
inline uint32_t action_number(const Value& v) { return v.w3; }  // action!, op!: 0 is a datatype test
inline void set_function(Value& v, uint8_t type, SeriesId spec, FrameId frame, uint32_t third) {
    set_cell(v, type, spec, frame, third);
}

// Objects: the frame, and the body block the object was made from (0 for none).
inline SeriesId object_body(const Value& v) { return v.w2; }

// library!: the library-table slot, the file it was loaded from, its load number.
inline uint32_t library_slot(const Value& v) { return v.w1; }
inline SeriesId library_file_id(const Value& v) { return v.w2; }
inline uint32_t library_load_number(const Value& v) { return v.w3; }
// routine!: its call record (a byte series: entry and prepared call), the
// record block [first callback slot, spec structure], its library's slot.
inline SeriesId routine_call_id(const Value& v) { return v.w1; }
inline SeriesId routine_record_id(const Value& v) { return v.w2; }
inline uint32_t routine_library(const Value& v) { return v.w3; }
// struct!: the spec block, the values block, the data (0: the data is the
// binary! at the head of the values block).
inline SeriesId struct_spec_id(const Value& v) { return v.w1; }
inline SeriesId struct_values_id(const Value& v) { return v.w2; }
inline SeriesId struct_data_id(const Value& v) { return v.w3; }
inline void set_struct(Value& v, SeriesId spec, SeriesId values, SeriesId data) {
    set_cell(v, T_STRUCT, spec, values, data);
}

// Errors: the error object's frame in word 1, the number in word 3; word 2 stays zero.
inline void set_error(Value& v, FrameId frame, int32_t code) {
    set_cell(v, T_ERROR, frame, 0, static_cast<uint32_t>(code));
}

// Datatypes: a pseudo-type keeps the low and high type of its range in words 2 and 3.
inline uint8_t datatype_low(const Value& v) { return static_cast<uint8_t>(v.w2); }
inline uint8_t datatype_high(const Value& v) { return static_cast<uint8_t>(v.w3); }
inline void set_datatype_range(Value& v, uint8_t t, uint8_t low, uint8_t high) { set_cell(v, T_DATATYPE, t, low, high); }

inline bool is_truthy(const Value& v) {
    return !(v.type == T_NONE || (v.type == T_LOGIC && v.w1 == 0));
}

// Exact comparison of two cells.
inline bool same_cell(const Value& a, const Value& b) { return std::memcmp(&a, &b, sizeof(Value)) == 0; }
