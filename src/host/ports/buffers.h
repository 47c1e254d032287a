// How a port behaves as a series: the whole-content buffer of a buffered
// port, the read-ahead of a direct port, line-end conversion and the write
// path through the staging buffer.
#pragma once
#include <cstdint>

#include "runtime/series.h"

// In place: every whole occurrence of the line end becomes one LF.
uint32_t convert_custom_line_ends(uint8_t* bytes, uint32_t length, const uint8_t* line_end, uint32_t line_end_length);
// A new block of the text's lines, without their LF; a final LF adds no empty line.
Series* split_lines(const Series* text, uint32_t from);

// After the open of a buffered port: its whole content into `inBuffer`.
void port_fill_buffer(const Value& port);
// Reads of a direct or seek port for skip, the element fetch (pick) and copy;
// a count below 0 reads until the data ends. `state` is the port's state
// cells as the caller fetched them.
Value* port_read_buffered(const Value& port, Value* state, int32_t count, int command);
// The element fetch of a direct port read by lines (not binary, no seek):
// its next line, or none once the data has ended.
Value* port_pick_line(const Value& port, Value* state);
// Fills the read-ahead up to a complete line (or `count` bytes); true when no
// more data will come.
bool port_read_line(const Value& port, int32_t count);
// Whether the port's line end is one LF, so text goes out as it stands.
bool with_is_lf(const Value& port);
// The write path of insert and change on direct ports and of the write-back.
void port_write_lines(const Value& port, const Value& value);
// Runs the port's awake field.
Value* call_port_awake(const Value& port);

// One device read into a byte series at its tail, at most `count` bytes
// (room is made first); answers the count, raising 504 for a failed read.
int32_t device_read(const Value& port, Series* target, uint32_t count);
// One device write of `count` bytes from the series at `index`; 519 when it fails.
int32_t device_write(const Value& port, Series* source, uint32_t index, uint32_t count);
// Room for n more bytes after the tail (the tail stays).
void reserve_bytes(Series* s, uint32_t n);
