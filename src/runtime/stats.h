// The figures that the stats native reports, saturated to integer! range.
#pragma once
#include <cstdint>

#include "runtime/value.h"

int32_t stats_memory_in_use();
void stats_pool(int pool, int32_t out[6]);  // unit size, total, free, per segment, segments, bytes
void stats_types(int32_t out[T_MAX]);       // cells of each datatype in all blocks
void stats_series(int32_t out[7]);
void stats_frames(int32_t out[5]);
void stats_recycle(int32_t out[6]);

// A cell of an unknown datatype met while counting: reported, then counting goes on.
extern void (*stats_bad_value_report)(uint32_t type, uint32_t series, uint32_t offset, uint32_t size);
