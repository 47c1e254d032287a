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
// first collection nothing is listed (there is nothing old, or only what the
// start-up made, and that collection looks at every header).
// A plain array, so that a maker's common case, which lists a header when
// there is room, makes no call.
struct YoungSeries {
    bool listing;
    size_t count;
    size_t room;
    SeriesId* ids;
};
extern YoungSeries young_series;
void grow_young_series();
inline void list_young_series(const Series* s) {
    if (!young_series.listing) return;
    if (young_series.count == young_series.room) grow_young_series();
    young_series.ids[young_series.count++] = series_id(s);
}

// Open ports: the port layer registers how to read a port's state flags and
// how to close one; the collector closes ports that nothing else refers to.
struct PortHooks {
    uint32_t* (*state_flags)(const Value& port);  // null when the port has no state
    void (*close)(const Value& port);             // runs the close command; may raise
};
void set_port_hooks(const PortHooks& hooks);

constexpr uint32_t PORT_STD_HANDLE = 0x4000000;  // never closed by the collector
constexpr uint32_t PORT_GC_CLOSE = 0x8000000;    // flagged by the mark phase for closing
