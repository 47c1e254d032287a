// tuple!: up to ten byte parts (colours, version numbers). Part arithmetic
// saturates at 0 and 255; missing parts count as 0, so 1.2.3 equals 1.2.3.0.
#include <algorithm>
#include <cstdint>
#include <cmath>

#include "runtime/datatypes.h"
#include "runtime/numbers.h"
#include "runtime/random.h"
#include "runtime/scan_values.h"
#include "runtime/types/operand_rules.h"
#include "runtime/types/pair_tuple.h"

namespace {

constexpr uint8_t MAX_PARTS = 10;

struct Parts {
    uint8_t length;
    uint8_t part[TUPLE_ROOM];
};

// The bytes past the length start as zero. Arithmetic depends on this when it lengthens a tuple,
// and comparing treats missing parts the same way.
Parts parts_of(const Value& v) {
    Parts p{tuple_length(v), {}};
    std::copy_n(tuple_parts(v), p.length, p.part);
    return p;
}

// The result goes into the first argument's cell, every byte past the
// length zeroed.
Value* tuple_out(Value* args, const Parts& p) {
    set_tuple(args[0], p.part, p.length);
    return args;
}

// Answers in the shared result cell, so the tuple in the first argument stays as it was; the next
// integer answered this way overwrites it.
Value* integer_out(int32_t n) {
    set_integer(*integer_result, n);
    return integer_result;
}

// Takes 64 bits so that callers can compute first and clamp once: 200 + 100 comes in as 300 and
// becomes 255.
uint8_t saturated(int64_t n) { return static_cast<uint8_t>(std::clamp<int64_t>(n, 0, 255)); }

// NaN cannot arise from a finite operand, but it would saturate to 0.
uint8_t saturated(double d) {
    if (!(d > 0.0)) return 0;
    // The limit is tested before the cast, since converting a double outside the range of the type
    // is undefined. Fractions are cut off, so 2.9 gives 2.
    return d >= 255.0 ? 255 : static_cast<uint8_t>(d);
}

// The second operand of arithmetic: another tuple's parts (0 past its
// length), or one number for every part. A decimal! also serves as the
// integer it truncates to, held within 32 bits; parts saturate at far
// smaller magnitudes, so holding it there changes no sum or remainder.
struct Operand {
    bool is_tuple;
    bool is_decimal;
    Parts tuple;
    int64_t n;
    double d;
    // Lets the part loop treat both kinds of operand alike: a tuple answers by position, a number
    // gives the same value at every position.
    int64_t at(uint8_t i) const { return is_tuple ? (i < tuple.length ? tuple.part[i] : 0) : n; }
};

int64_t truncated_within_32_bits(double d) {
    // Both limits are tested before the cast for the same reason as in saturated.
    if (d >= 2147483647.0) return INT32_MAX;
    if (d <= -2147483648.0) return INT32_MIN;
    return static_cast<int64_t>(d);
}

bool operand_of(const Value& b, Operand& op) {
    // Cleared first, so the flags of the kinds not chosen are false. An operand of another type
    // answers false and leaves the choice of error or equality answer to the caller.
    op = Operand{};
    switch (b.type) {
    case T_TUPLE: op.is_tuple = true; op.tuple = parts_of(b); return true;
    case T_INTEGER: op.n = as_integer(b); return true;
    case T_DECIMAL:
        op.is_decimal = true;
        op.d = as_decimal(b);
        op.n = truncated_within_32_bits(op.d);
        return true;
    default: return false;
    }
}

bool is_zero_divisor(int action, const Operand& op, uint8_t i) {
    // Division uses the decimal itself, so 0.5 is a valid divisor although it truncates to 0. A
    // remainder uses the truncated integer, so there 0.5 counts as zero.
    if (action == A_DIVIDE && op.is_decimal) return op.d == 0.0;
    return (action == A_DIVIDE || action == A_REMAINDER) && op.at(i) == 0;
}

uint8_t part_result(int action, uint8_t part, const Operand& op, uint8_t i) {
    const int64_t b = part;
    // The sums are made in 64 bits, where a part of at most 255 with a 32-bit number cannot
    // overflow, even multiplied.
    const int64_t o = op.at(i);
    switch (action) {
    case A_ADD: return saturated(b + o);
    case A_SUBTRACT: return saturated(b - o);
    // Multiplying and dividing keep the fraction of a decimal: 100 times 1.5 is 150. The other
    // actions use the truncated number, so adding 1.9 adds 1.
    case A_MULTIPLY: return op.is_decimal ? saturated(b * op.d) : saturated(b * o);
    case A_DIVIDE: return op.is_decimal ? saturated(b / op.d) : saturated(b / o);
    // The divisor cannot be zero here, because arithmetic tests each position before it calls
    // this.
    case A_REMAINDER: return saturated(b % o);
    case A_AND: return saturated(b & o);
    case A_OR: return saturated(b | o);
    default: return saturated(b ^ o);
    }
}

// Actions 1..5 and 7..9; a longer tuple operand lengthens the result.
Value* arithmetic(Value* args, int action, const Operand& op) {
    // Works on a copy, so a zero divisor found halfway leaves the argument unchanged.
    Parts p = parts_of(args[0]);
    // The added positions start from 0: 1.2 plus 1.1.1 gives 2.3.1.
    if (op.is_tuple && op.tuple.length > p.length) p.length = op.tuple.length;
    // A number divides every part, so zero fails even an empty tuple.
    if (!op.is_tuple && is_zero_divisor(action, op, 0)) raise_error(ERR_ZERO_DIVIDE);
    for (uint8_t i = 0; i < p.length; ++i) {
        // Tested for each part because a tuple divisor may hold a zero, or be shorter: 4.4.4 by
        // 2.2 fails at the third part, where the divisor counts as 0.
        if (is_zero_divisor(action, op, i)) raise_error(ERR_ZERO_DIVIDE);
        p.part[i] = part_result(action, p.part[i], op, i);
    }
    return tuple_out(args, p);
}

Value* operand_action(Value* args, int action) {
    Operand op;
    // The operand's type is settled before the action, so an unsuitable operand is reported as
    // such even for power.
    if (!operand_of(args[1], op)) {
        if (Value* r = unrelated_equality(action)) return r;
        raise_invalid_arg(args[1]);
    }
    if (action == A_POWER) raise_cannot_use(T_TUPLE, action);
    if (action >= A_SAME) {
        // Ordering needs two tuples. Against a number only the equality actions have an answer,
        // and the rest are an error.
        if (op.is_tuple) return ordering_answer(args, action, compare_tuples(args[0], args[1]));
        if (Value* r = unrelated_equality(action)) return r;
        raise_invalid_arg(args[1]);
    }
    return arithmetic(args, action, op);
}

Value* pick_part(const Value* args, int32_t index) {
    // Reading outside the tuple answers none, while setting a part or using an ordinal there is an
    // error.
    if (index < 1 || index > tuple_length(args[0])) return none_value;
    return integer_out(tuple_parts(args[0])[index - 1]);
}

// None cuts the tuple before the index; an integer! is stored saturated.
Value* poke_part(Value* args, int32_t index, const Value& position, const Value& data) {
    Parts p = parts_of(args[0]);
    // Setting cannot lengthen a tuple: the index must name a part it already has.
    if (index < 1 || index > p.length) raise_error_arg(ERR_OUT_OF_RANGE, position);
    const auto i = static_cast<uint8_t>(index - 1);
    if (data.type == T_NONE) {
        p.length = i;
    } else if (data.type == T_INTEGER) {
        p.part[i] = saturated(static_cast<int64_t>(as_integer(data)));
    } else {
        raise_invalid_arg(data);
    }
    return tuple_out(args, p);
}

// first .. tenth and last; a position past the length is error 314.
Value* ordinal_part(const Value* args, int32_t position) {
    if (position < 1 || position > tuple_length(args[0])) {
        Value n;
        set_integer(n, position);
        raise_error_arg(ERR_OUT_OF_RANGE, n);
    }
    return integer_out(tuple_parts(args[0])[position - 1]);
}

Value* tuple_from_bytes(Value* args, const Value& source) {
    const Series* s = series_of(source);
    // Bytes after the tenth are ignored here, whereas a block with too many values is refused.
    Parts p{static_cast<uint8_t>(std::min<uint32_t>(units_left(s, index_of(source)), MAX_PARTS)), {}};
    if (p.length) std::copy_n(bytes_at(s, index_of(source)), p.length, p.part);
    return tuple_out(args, p);
}

// Integers stored by their low byte, unclamped; at most ten of them.
Value* tuple_from_block(Value* args, const Value& source) {
    const Series* s = series_of(source);
    const uint32_t n = units_left(s, index_of(source));
    Parts p{0, {}};
    for (uint32_t i = 0; i < n; ++i) {
        const Value& v = *block_at(s, index_of(source) + i);
        // Must come before the store below, or an eleventh value would make the tuple longer than
        // it may be.
        if (i == MAX_PARTS) raise_error_arg(ERR_OUT_OF_RANGE, v);
        if (v.type != T_INTEGER) raise_invalid_arg(v);
        // Wraps instead of saturating: 300 is stored as 44 and -1 as 255.
        p.part[p.length++] = static_cast<uint8_t>(as_integer(v) & 0xFF);
    }
    return tuple_out(args, p);
}

Value* make_tuple(Value* args) {
    const Value source = args[1];
    switch (source.type) {
    case T_TUPLE: return tuple_out(args, parts_of(source));
    case T_ISSUE:
    case T_BINARY: return tuple_from_bytes(args, source);
    case T_STRING: {
        Value t;
        // Text that is not wholly a tuple is an error, not none as for a time.
        if (!scan_whole(number_text(source), scan_tuple, t)) raise_invalid_arg(source);
        return tuple_out(args, parts_of(t));
    }
    case T_BLOCK: case T_PAREN: case T_PATH: case T_SET_PATH: case T_LIT_PATH: case T_HASH:
        return tuple_from_block(args, source);
    default: raise_invalid_arg(source);
    }
}

}  // namespace

int compare_tuples(const Value& a, const Value& b) {
    const Parts pa = parts_of(a);
    const Parts pb = parts_of(b);
    const uint8_t n = std::max(pa.length, pb.length);
    for (uint8_t i = 0; i < n; ++i) {
        const int x = i < pa.length ? pa.part[i] : 0;
        const int y = i < pb.length ? pb.part[i] : 0;
        if (x != y) return x - y;
    }
    return 0;
}

void reverse_tuple(Value& tuple, uint32_t count) {
    Parts p = parts_of(tuple);
    std::reverse(p.part, p.part + std::min<uint32_t>(count, p.length));
    set_tuple(tuple, p.part, p.length);
}

Value* tuple_type_dispatch(Value* args, int action) {
    if (action >= A_ADD && action <= A_MAXIMUM) return operand_action(args, action);
    switch (action) {
    case A_COMPLEMENT: {
        Parts p = parts_of(args[0]);
        // The complement is computed as an int, so it is cut back to a byte: 1 becomes 254.
        for (uint8_t i = 0; i < p.length; ++i) p.part[i] = static_cast<uint8_t>(~p.part[i]);
        return tuple_out(args, p);
    }
    case A_RANDOM: {
        const bool secure = is_truthy(args[2]);
        Parts p = parts_of(args[0]);
        // Each part is drawn from 0 up to one less than itself. A zero part is left alone, since
        // it would be a modulo by zero.
        for (uint8_t i = 0; i < p.length; ++i)
            if (p.part[i]) p.part[i] = static_cast<uint8_t>(random_number(secure) % p.part[i]);
        return tuple_out(args, p);
    }
    case A_ZERO: {
        const Parts p = parts_of(args[0]);
        // An empty tuple counts as zero, because there is no part to say otherwise.
        return logic_out(std::all_of(p.part, p.part + p.length, [](uint8_t b) { return b == 0; }));
    }
    case A_LENGTH_Q: return integer_out(tuple_length(args[0]));
    case A_PICK: return pick_part(args, part_index(args[1]));
    case A_POKE: return poke_part(args, part_index(args[1]), args[1], args[2]);
    case A_PATH: {
        const int32_t index = part_index(args[1]);
        return is_setting(args[2]) ? poke_part(args, index, args[1], args[2]) : pick_part(args, index);
    }
    // Relies on these ten actions being numbered in order, so that the distance from A_FIRST gives
    // the position.
    case A_FIRST: case A_SECOND: case A_THIRD: case A_FOURTH: case A_FIFTH:
    case A_SIXTH: case A_SEVENTH: case A_EIGHTH: case A_NINTH: case A_TENTH:
        return ordinal_part(args, action - A_FIRST + 1);
    // The last part is the one at the length; an empty tuple gives position 0, which is out of
    // range.
    case A_LAST: return ordinal_part(args, tuple_length(args[0]));
    case A_MAKE:
    case A_TO: return make_tuple(args);
    default: raise_cannot_use(T_TUPLE, action);
    }
}
