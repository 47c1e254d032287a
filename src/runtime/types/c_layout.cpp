/*
 * Translates between values and C data: it lays out the fields of a spec block, judges which
 * values may stand for a C type, and reads and writes them at raw addresses. layout_spec hands
 * each type block to c_type_of, which gets its code from c_code_of, and then places the field by
 * c_type_size. That code afterwards selects the case in the checking, reading and writing
 * functions. The writers put zero for a value of the wrong datatype instead of raising an error,
 * so check_c_argument has to come first where a mismatch must be reported.
 */
#include "runtime/types/c_layout.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#include "boot_index.h"
#include "runtime/datatypes.h"
#include "runtime/errors.h"
#include "runtime/memory.h"
#include "runtime/symbols.h"

namespace {

constexpr uint32_t DEFAULT_ALIGN = 4;

// Canonical symbols are compared, so any letter case or alias of the word matches.
bool names_boot_word(const Value& v, uint32_t boot_word) {
    return canonical_symbol(word_symbol(v)) == canonical_symbol(boot_word_symbols[boot_word]);
}
bool is_boot_word(const Value& v, uint32_t boot_word) { return v.type == T_WORD && names_boot_word(v, boot_word); }

// Rounds up to a multiple of unit by division, so unit need not be a power of two: 10 with unit 4
// gives 12. A zero unit leaves n as it is.
uint32_t round_up(uint32_t n, uint32_t unit) { return unit ? (n + unit - 1) / unit * unit : n; }

// Items it does not know are passed over, and so is an align word with no integer! after it. When
// an option is repeated, the last one holds.
void read_options(const Value& options, CLayout& out) {
    const Series* s = series_of(options);
    for (uint32_t i = index_of(options); i < s->tail; i++) {
        const Value& v = *block_at(s, i);
        if (is_boot_word(v, BW_SAVE)) out.save = true;
        if (is_boot_word(v, BW_ALIGN) && i + 1 < s->tail && block_at(s, i + 1)->type == T_INTEGER) {
            // Stepping i here consumes the number, so the loop does not look at it again.
            const int32_t a = as_integer(*block_at(s, ++i));
            if (a <= 0 || a > 4096) raise_invalid_arg(*block_at(s, i));
            out.align = static_cast<uint32_t>(a);
        }
    }
}

}  // namespace

// The C words, and the datatype words standing for them.
CType c_code_of(const Value& type) {
    // These words are tried before the datatype names. BW_LONG shares the code of BW_INT, so it
    // takes 4 bytes on every platform.
    static constexpr struct {
        uint32_t word;
        CType code;
    } c_words[] = {
        {BW_CHAR, C_CHAR},         {BW_SHORT, C_SHORT},           {BW_INT, C_INT},
        {BW_LONG, C_INT},          {BW_FLOAT, C_FLOAT},           {BW_DOUBLE, C_DOUBLE},
        {BW_STRUCT_PTR, C_STRUCT_PTR}, {BW_CHAR_PTR, C_CHAR_PTR}, {BW_CHAR_ARRAY, C_CHAR_ARRAY},
        {BW_CALLBACK, C_CALLBACK},
    };
    static constexpr struct {
        uint8_t type;
        CType code;
    } datatypes[] = {
        {T_CHAR, C_CHAR},      {T_INTEGER, C_INT},       {T_DECIMAL, C_DOUBLE}, {T_STRUCT, C_STRUCT_PTR},
        {T_STRING, C_CHAR_PTR}, {T_ISSUE, C_CHAR_PTR},  {T_BINARY, C_CHAR_PTR}, {T_FILE, C_CHAR_PTR},
        {T_URL, C_CHAR_PTR},   {T_TAG, C_CHAR_PTR},     {T_IMAGE, C_CHAR_PTR}, {T_FUNCTION, C_CALLBACK},
    };
    // T_MAX stands for no datatype found; it matches no row of the table, so the result is C_NONE.
    uint8_t datatype = T_MAX;
    if (type.type == T_DATATYPE) {
        datatype = datatype_of(type);
    } else if (type.type == T_WORD) {
        for (const auto& w : c_words)
            if (is_boot_word(type, w.word)) return w.code;
        const uint32_t symbol = canonical_symbol(word_symbol(type));
        for (uint8_t n = 0; n < T_MAX; n++)
            if (datatype_symbols[n] && canonical_symbol(datatype_symbols[n]) == symbol) datatype = n;
    }
    for (const auto& d : datatypes)
        if (d.type == datatype) return d.code;
    return C_NONE;
}

// The size also serves as the field's alignment in layout_spec. Text, arrays, structs and
// callbacks are all held as addresses, so they take the size of a pointer.
uint32_t c_type_size(CType code) {
    switch (code) {
    case C_CHAR: return 1;
    case C_SHORT: return 2;
    case C_INT:
    case C_FLOAT: return 4;
    case C_DOUBLE: return 8;
    default: return sizeof(void*);
    }
}

// Accepts a bare type or a block whose first item is the type and whose second may refine it. An
// empty block or an unknown type is an error, but a second item that does not suit the type is
// ignored.
void c_type_of(const Value& type, CField& field) {
    set_none(field.type_block);
    set_none(field.nested);
    // A negative length means none was given, and c_string_value then measures the text up to its
    // NUL.
    field.length = -1;
    const Value* head = &type;
    const Value* second = nullptr;
    if (is_block_type(type.type)) {
        field.type_block = type;
        const Series* s = series_of(type);
        const uint32_t i = index_of(type);
        if (i >= s->tail) raise_invalid_arg(type);
        head = block_at(s, i);
        if (i + 1 < s->tail) second = block_at(s, i + 1);
    }
    field.code = c_code_of(*head);
    if (field.code == C_NONE) raise_invalid_arg(*head);
    if (!second) return;
    if ((field.code == C_STRUCT_PTR || field.code == C_CALLBACK) && second->type == T_BLOCK) field.nested = *second;
    if (field.code == C_CHAR_ARRAY && second->type == T_INTEGER && as_integer(*second) >= 0)
        field.length = as_integer(*second);
}

// Everything in out is reset first, so one CLayout can be used again. Strings in the spec are
// skipped, blocks standing alone are options, and the rest must be pairs of a word and a type
// block. For a char, an int and a short the offsets are 0, 4 and 8; the end at 10 is rounded to a
// size of 12 under the default alignment.
void layout_spec(const Value& spec, CLayout& out) {
    out.fields.clear();
    out.size = 0;
    out.align = DEFAULT_ALIGN;
    out.save = false;
    out.has_result = false;
    const Series* s = series_of(spec);
    uint32_t end = 0;
    for (uint32_t i = index_of(spec); i < s->tail; i++) {
        const Value v = *block_at(s, i);
        if (v.type == T_STRING) continue;
        if (v.type == T_BLOCK) {
            read_options(v, out);
            continue;
        }
        const bool is_result = v.type == T_SET_WORD && names_boot_word(v, BW_RETURN);
        if ((v.type != T_WORD && !is_result) || i + 1 >= s->tail || block_at(s, i + 1)->type != T_BLOCK)
            raise_invalid_arg(v);
        CField field{};
        field.name = is_result ? 0 : word_symbol(v);
        c_type_of(*block_at(s, ++i), field);
        // The result takes no room in the layout and is kept apart from the fields, under name 0.
        if (is_result) {
            out.has_result = true;
            out.result = field;
            continue;
        }
        const uint32_t size = c_type_size(field.code);
        // Each field starts at a multiple of its own size: a double after a single char goes to
        // offset 8, not 1.
        field.offset = round_up(end, size);
        end = field.offset + size;
        out.fields.push_back(field);
    }
    // The align option affects only this total, never the offsets, so an options block works the
    // same wherever it stands in the spec.
    out.size = round_up(end, out.align);
}

bool c_argument_fits(CType code, const Value& value) {
    const uint8_t t = value.type;
    // None is accepted for every code.
    bool ok = t == T_NONE;
    switch (code) {
    case C_CHAR: ok |= t == T_CHAR; break;
    case C_SHORT: ok |= t == T_INTEGER; break;
    case C_INT:
        if (t == T_DECIMAL) {
            // Only values whose truncation is an integer! pass.
            const double d = as_decimal(value);
            // Written as a negated range test so that NaN, which fails both comparisons, is
            // refused too. A number out of range raises an error here instead of returning false.
            // At the low end -2147483648.5 passes, as it truncates to -2147483648.
            if (!(d > -2147483649.0 && d < 2147483647.0)) raise_error(ERR_OVERFLOW);
            ok = true;
        }
        ok |= t == T_INTEGER;
        break;
    case C_FLOAT:
    case C_DOUBLE: ok |= t == T_DECIMAL || t == T_INTEGER; break;
    case C_STRUCT_PTR: ok |= t == T_STRUCT; break;
    case C_CALLBACK: ok |= t == T_FUNCTION; break;
    // Relies on the text datatypes having consecutive numbers from T_STRING to T_TAG.
    case C_CHAR_PTR: ok |= (t >= T_STRING && t <= T_TAG) || t == T_IMAGE; break;
    case C_CHAR_ARRAY: ok |= t == T_STRING; break;
    default: break;
    }
    return ok;
}

void check_c_argument(CType code, const Value& value, const Value& type_item) {
    if (c_argument_fits(code, value)) return;
    Value name;
    set_unbound_word(name, T_WORD, datatype_symbols[value.type]);
    raise_error_args(ERR_EXPECT_SET, type_item, name);
}

int32_t c_int_of(const Value& value) {
    if (value.type == T_INTEGER) return as_integer(value);
    // The cast is defined only when the truncated number fits 32 bits, which c_argument_fits has
    // to establish beforehand.
    if (value.type == T_DECIMAL) return static_cast<int32_t>(std::trunc(as_decimal(value)));
    return 0;
}

double c_double_of(const Value& value) {
    if (value.type == T_INTEGER) return as_integer(value);
    return value.type == T_DECIMAL ? as_decimal(value) : 0.0;
}

// Numbers and addresses are copied out with memcpy, so the source may lie at any alignment. For
// struct pointers, callbacks and C_NONE it returns false and leaves out untouched.
bool read_c_value(CType code, int32_t length, const void* at, CSigns signs, Value& out) {
    switch (code) {
    case C_CHAR: {
        const uint8_t c = *static_cast<const uint8_t*>(at);
        // With signed_char the byte is sign-extended: 0xFF becomes 0xFFFFFFFF, otherwise 255.
        set_char(out, signs.signed_char ? static_cast<uint32_t>(int32_t{static_cast<int8_t>(c)}) : c);
        return true;
    }
    case C_SHORT: {
        uint16_t n;
        std::memcpy(&n, at, sizeof n);
        // The bytes FF FF read as -1 when signed and as 65535 when not.
        set_integer(out, signs.signed_short ? int32_t{static_cast<int16_t>(n)} : int32_t{n});
        return true;
    }
    case C_INT: {
        int32_t n;
        std::memcpy(&n, at, sizeof n);
        set_integer(out, n);
        return true;
    }
    case C_FLOAT: {
        float x;
        std::memcpy(&x, at, sizeof x);
        set_decimal(out, x);
        return true;
    }
    case C_DOUBLE: {
        double x;
        std::memcpy(&x, at, sizeof x);
        set_decimal(out, x);
        return true;
    }
    case C_CHAR_PTR:
    case C_CHAR_ARRAY: {
        // The slot holds the address of the text, not the text itself, even for a char array.
        const char* p;
        std::memcpy(&p, at, sizeof p);
        out = c_string_value(p, code == C_CHAR_ARRAY ? length : -1);
        return true;
    }
    default: return false;
    }
}

// Writes exactly the size of the C type. None is written as zero, and the codes held as pointers
// write nothing. Wide values keep their low bits: 65537 stored as a short becomes 1.
void write_c_number(CType code, const Value& value, void* at) {
    switch (code) {
    case C_CHAR: {
        const auto c = static_cast<uint8_t>(value.type == T_CHAR ? as_char(value) : 0);
        std::memcpy(at, &c, sizeof c);
        break;
    }
    case C_SHORT: {
        const auto n = static_cast<int16_t>(value.type == T_INTEGER ? as_integer(value) : 0);
        std::memcpy(at, &n, sizeof n);
        break;
    }
    case C_INT: {
        const int32_t n = c_int_of(value);
        std::memcpy(at, &n, sizeof n);
        break;
    }
    case C_FLOAT: {
        const float x = c_float_of(c_double_of(value));
        std::memcpy(at, &x, sizeof x);
        break;
    }
    case C_DOUBLE: {
        const double x = c_double_of(value);
        std::memcpy(at, &x, sizeof x);
        break;
    }
    default: break;
    }
}

// Converting a double outside the range of float is undefined in C++, so such values become
// infinities before the cast. NaN fails both tests and passes through the cast.
float c_float_of(double d) {
    if (d > FLT_MAX) return INFINITY;
    if (d < -FLT_MAX) return -INFINITY;
    return static_cast<float>(d);
}

void* c_text_address(const Value& value) { return series_of(value)->data; }

// A null address gives none. With a length of zero or more exactly that many bytes are taken, with
// no search for a NUL, so all of them must be readable.
Value c_string_value(const char* address, int32_t length) {
    Value v;
    if (!address) {
        set_none(v);
        return v;
    }
    const size_t n = length >= 0 ? static_cast<size_t>(length) : std::strlen(address);
    // Checked while the size is still a size_t, as the narrowing below would cut off its high
    // bits.
    if (n > INT32_MAX) raise_error(ERR_NO_MEMORY);
    set_series(v, T_STRING, series_id(make_bytes(address, static_cast<uint32_t>(n))));
    return v;
}
