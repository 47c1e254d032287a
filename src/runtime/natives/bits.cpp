// shift: an integer as 32 bits, or each byte of a binary by itself.
#include "runtime/natives/bits.h"

#include "runtime/natives/part_range.h"

namespace {

enum ShiftArg { SHIFT_DATA, SHIFT_BITS, SHIFT_LEFT, SHIFT_LOGICAL, SHIFT_PART, SHIFT_LENGTH };

enum ShiftKind { LEFT, LOGICAL, ARITHMETIC };

// Counts are taken mod 32 as two's complement bits, so a negative count is a
// large one and no shift ever reaches the width of its operand.
uint32_t shift_count(const Value& bits) { return static_cast<uint32_t>(as_integer(bits)) & 31; }

int32_t shift_integer(int32_t n, uint32_t count, ShiftKind kind) {
    const uint32_t bits = static_cast<uint32_t>(n);
    switch (kind) {
    case LEFT: return static_cast<int32_t>(bits << count);
    case LOGICAL: return static_cast<int32_t>(bits >> count);
    case ARITHMETIC: return n >> count;
    }
    return n;
}

uint8_t shift_byte(uint8_t b, uint32_t count, ShiftKind kind) {
    const int32_t wide = kind == ARITHMETIC ? static_cast<int8_t>(b) : b;
    return static_cast<uint8_t>(shift_integer(wide, count, kind) & 0xFF);
}

}  // namespace

Value* native_shift(Value* args, Cursor&) {
    Value& data = args[SHIFT_DATA];
    const uint32_t count = shift_count(args[SHIFT_BITS]);
    const ShiftKind kind = is_truthy(args[SHIFT_LEFT]) ? LEFT : is_truthy(args[SHIFT_LOGICAL]) ? LOGICAL : ARITHMETIC;
    if (data.type == T_INTEGER) {
        set_integer(data, shift_integer(as_integer(data), count, kind));
        return &data;
    }
    const uint32_t index = clipped_index(data);
    const uint32_t n = is_truthy(args[SHIFT_PART]) ? part_range_count(data, args[SHIFT_LENGTH], 1)
                                                   : units_left(series_of(data), index);
    uint8_t* p = bytes_at(series_of(data), index);
    for (uint32_t i = 0; i < n; i++) p[i] = shift_byte(p[i], count, kind);
    return &data;
}
