// What the checksum and compress ports share: a locals object made from a
// system/standard prototype, counted writes, and reads that copy out of a
// locals buffer.
#pragma once
#include <cstdint>

#include "runtime/value.h"

// Field n of the port's locals object; 505 when locals is no object of that size.
Value* locals_field(const Value& port, uint32_t n);
// init: host := none, a url! spec refused (505), locals := a new object of
// system/standard/<prototype>.
void init_stream_locals(const Value& port, const Value& spec, const char* prototype);
// The byte count of a write: the state's num, no more than the data holds.
uint32_t stream_write_count(const Value& port, const Value& data);
Value* stream_count_answer(int64_t n);
// read: copies from the locals buffer at its index into the target, as much
// as the target has room for and num asks; with `reset`, a buffer read to its
// end starts over empty (and a grown one is replaced by a small one).
Value* stream_read(const Value& port, const Value& target, uint32_t buffer_field, bool reset);
