// Series: a 24-byte header in a table that never moves, plus a data area of
// fixed-width units. Values refer to a series by its id; expansion swaps the
// contents of two headers, so ids (and Series pointers) stay valid.
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/value.h"

struct Series {
    uint32_t tail;       // units in use
    uint32_t rest;       // bytes allocated for the data
    uint8_t* data;       // SERIES_DATA_RELEASED once the data was released
    uint8_t width;       // bytes per unit; 0 marks released data
    uint8_t flags;       // SERIES_MARKED, SERIES_OLD, ...
    uint8_t freed;       // set on a header poisoned in torture mode
    uint8_t not_owned;   // data belongs to someone else: free releases the header only
    union {
        uint32_t link;   // free-list chain while the header is unused
        uint32_t stamp;  // while in use: bumped by every write into the data (see stamp_series)
    };
};
static_assert(sizeof(Series) == 24);

constexpr uint8_t SERIES_MARKED = 0x01;
constexpr uint8_t SERIES_FIXED = 0x02;  // never reallocated (the global context's series)
constexpr uint8_t SERIES_PROTECTS = 0x04;  // a word list with an entry that was ever marked protected
// A block of the program's own scripts that nothing but the function made
// from it will see (see mark_sole_bodies): that function keeps it uncopied.
constexpr uint8_t SERIES_SOLE_BODY = 0x08;
constexpr uint8_t SERIES_OLD = 0x10;       // survived a collection (see gc.cpp)
constexpr uint8_t SERIES_REMEMBERED = 0x20;  // old, and stamped since that collection
constexpr uint8_t SERIES_PLANNED = 0x40;   // a function body the table of plans has met (see plan.h)
constexpr uint8_t SERIES_UNPLANNED = 0x80; // a function body that had no plan to make: always the block run
constexpr uint8_t SERIES_AGE_FLAGS = SERIES_OLD | SERIES_REMEMBERED;  // the collector's, not the series' own
inline uint8_t* const SERIES_DATA_RELEASED = reinterpret_cast<uint8_t*>(uintptr_t{0xBAD1BAD1});
constexpr uint32_t TORTURE_POISON = 0xDEADBEEF;

extern Series* series_base;  // the header table; id n is series_base + n

inline Series* series_at(SeriesId id) { return series_base + id; }
inline SeriesId series_id(const Series* s) { return static_cast<SeriesId>(s - series_base); }
inline Series* series_of(const Value& v) { return series_at(v.w1); }

inline Value* block_data(const Series* s) { return reinterpret_cast<Value*>(s->data); }
inline Value* block_at(const Series* s, uint32_t i) { return reinterpret_cast<Value*>(s->data) + i; }
inline uint8_t* bytes_at(const Series* s, uint32_t i) { return s->data + i; }
inline uint8_t* unit_at(const Series* s, uint32_t i) { return s->data + size_t{i} * s->width; }

// The cell a block value's index points at (re-derive after anything that allocates).
inline Value* value_at(const Value& v) { return block_at(series_of(v), v.w2); }

// A form made from a block's cells is valid while the block's stamp is the one
// it was made at. The operations of this file stamp what they change; every
// other write into the cells of a block a script may hold goes through these.
// The first stamp of an old series also tells the collector, whose young
// collections look again at old blocks written since the last collection.
void remember_old_series(Series* s);
inline void stamp_series(Series* s) {
    s->stamp++;
    if ((s->flags & (SERIES_OLD | SERIES_REMEMBERED)) == SERIES_OLD) remember_old_series(s);
}
// A write that changed no cell below `from` (an append, an insert or removal
// that moves only the cells past it): the collector then looks again at an
// old block only from the lowest such cell, so a large old block that grows
// at its tail costs a young collection what was appended, not the whole.
// Per header, beside the header table: the lowest cell written plus one, 0
// while the header is not among the blocks remembered by cells. A stamp of
// the whole (SERIES_REMEMBERED) covers every cell.
extern uint32_t* written_from;
void remember_old_cells(Series* s, uint32_t from);
inline void stamp_cells(Series* s, uint32_t from) {
    s->stamp++;
    if ((s->flags & (SERIES_OLD | SERIES_REMEMBERED)) == SERIES_OLD) remember_old_cells(s, from);
}
// A cell written with a value that refers to nothing the collector owns (a
// count, a sum) gives an old block no young series to look for: the stamp
// alone, so that a table of counts updated all over is not looked at again
// from its lowest count at every young collection.
inline void stamp_written(Series* s, uint32_t i, uint8_t type) {
    s->stamp++;
    if ((s->flags & (SERIES_OLD | SERIES_REMEMBERED)) == SERIES_OLD && !is_immediate(type)) remember_old_cells(s, i);
}
inline void put_cell(Series* s, uint32_t i, const Value& v) {
    const uint8_t type = v.type;
    *block_at(s, i) = v;
    stamp_written(s, i, type);
}

// ---- allocation -----------------------------------------------------------

Series* make_series(uint32_t units, uint32_t width, bool power_of_two = false);
// A series whose whole data area starts at zero.
Series* make_cleared_series(uint32_t units, uint32_t width);
void free_series_data(Series* s);
void free_series(Series* s);
void expand_series(Series* s, uint32_t index, int64_t n);
void extend_series(Series* s, uint32_t n);
// Room for n more units past the tail, left uncleared (the tail stays): for
// bytes a device is about to write there, never for a block.
void reserve_room(Series* s, uint32_t n);
// Fresh data for `units` units in place of the old, whose contents are
// dropped, left uncleared (the tail is the caller's to set): for a series
// about to be written whole, never for a block.
void renew_series(Series* s, uint32_t units);
// renew_series, the old data handed back in a header of its own, which the
// caller reads while the collector is held off and then frees (free_series).
Series* renew_series_keeping_old(Series* s, uint32_t units);
uint32_t insert_series(Series* s, uint32_t index, const void* data, uint32_t n);
uint32_t append_series(Series* s, const void* data, uint32_t n);
void append_cstr(Series* s, const char* text);
Value* append_none(Series* block);
Value* append_value(Series* block, const Value& v);
void remove_series(Series* s, uint32_t index, uint32_t n);
void clear_series(Series* s);
void term_series(Series* s);
// The terminator written after cells changed from `from` on (see stamp_cells).
void term_series_from(Series* s, uint32_t from);

// ---- makers and copies ----------------------------------------------------

Series* make_bytes(const void* bytes, uint32_t length);
Series* make_cstr(const char* text);
Series* make_wide(const void* data, uint32_t n);
// A byte series over memory that belongs to someone else (a C library):
// no terminator follows it, and freeing the series leaves the memory.
Series* make_foreign_bytes(void* data, uint32_t length);
Series* make_block(const Value* values, uint32_t n);
Value* set_string(Value* v, const void* bytes, uint32_t length);
Series* copy_series(const Series* s);
Series* copy_block(const Series* s, uint32_t index, uint32_t length, bool deep);
void copy_values_deep(Series* block);
void copy_value_deep(Value& v);

// Units of a series from an index to the tail (0 when the index is past it).
inline uint32_t units_left(const Series* s, uint32_t index) { return index < s->tail ? s->tail - index : 0; }
