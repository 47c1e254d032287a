// The mark-and-sweep collector over series headers and frame nodes.
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/series.h"

// Runs a collection now, or only notes the request while the collector is held off.
// An automatic one marks only what was made since the last collection until
// the data has doubled since the last full one; a script's `recycle` (and
// `free`) asks for a full one.
void recycle_memory();
void recycle_all_memory();
void request_collection();  // at the next step, once the collector is no longer held off
// Takes all the start-up made as old, as a full collection would leave it.
void age_startup_heap();

// Every header made since the last collection (an id may repeat): a young
// collection sweeps these alone. Each maker of a header lists it; until the
// first collection nothing is kept (there is nothing old, or only what the
// start-up made, and that collection looks at every header): the list is
// written all the same and starts over when full, so that a maker's common
// case, a plain store while there is room, asks nothing else and makes no call.
struct YoungSeries {
    bool listing;     // the ids are kept
    SeriesId* next;   // where the next id goes
    SeriesId* end;    // past the room
    SeriesId* ids;
};
extern YoungSeries young_series;
// Room for an id once the list is full: more of it, or while nothing is
// kept the list started over.
void make_young_room();
inline void list_young_series(const Series* s) {
    if (young_series.next == young_series.end) make_young_room();
    *young_series.next++ = series_id(s);
}
inline size_t young_count() { return static_cast<size_t>(young_series.next - young_series.ids); }
inline void clear_young_series() { young_series.next = young_series.ids; }

// Open ports: the port layer registers how to read a port's state flags and
// how to close one; the collector closes ports that nothing else refers to.
struct PortHooks {
    uint32_t* (*state_flags)(const Value& port);  // null when the port has no state
    void (*close)(const Value& port);             // runs the close command; may raise
};
void set_port_hooks(const PortHooks& hooks);

constexpr uint32_t PORT_STD_HANDLE = 0x4000000;  // never closed by the collector
constexpr uint32_t PORT_GC_CLOSE = 0x8000000;    // flagged by the mark phase for closing
