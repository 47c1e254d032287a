// lowercase, uppercase, entab, detab, to-hex, dehex, enbase and debase.
#include "runtime/natives/text.h"

#include <array>

#include "runtime/errors.h"
#include "runtime/memory.h"
#include "runtime/mold.h"
#include "runtime/natives/part_range.h"
#include "runtime/scan_values.h"
#include "runtime/symbols.h"

namespace {

// Each enum names the slots of one native's argument array: a refinement's flag comes just before
// the argument that the refinement takes.
enum CaseArg { CASE_STRING, CASE_PART, CASE_RANGE };
enum TabArg { TAB_STRING, TAB_SIZE, TAB_NUMBER };
enum BaseArg { BASE_VALUE, BASE_GIVEN, BASE_NUMBER };

constexpr int32_t DEFAULT_TAB_SIZE = 4;
constexpr uint32_t ENBASE_START_BYTES = 64;  // the emitters grow it

// Folds a char! or the string from its index in place.
Value* change_case(Value* args, const std::array<uint8_t, 256>& table) {
    // A reference into the argument array, so the changed char! is written to its slot and that
    // slot is the answer.
    Value& v = args[CASE_STRING];
    if (v.type == T_CHAR) {
        // The table has 256 entries; a char! of 256 or more has none and stays as it is.
        if (as_char(v) < 256) set_char(v, table[as_char(v)]);
        return &v;
    }
    const uint32_t index = clipped_index(v);
    const uint32_t n = is_truthy(args[CASE_PART]) ? part_range_count(v, args[CASE_RANGE], 0)
                                                    : units_left(series_of(v), index);
    uint8_t* p = bytes_at(series_of(v), index);
    // The bytes change inside the series itself, so every other value that refers to this series
    // sees the new case too.
    for (uint32_t i = 0; i < n; i++) p[i] = table[p[i]];
    return &v;
}

// A size below 1 is an error, which also keeps detab's `column % size` from dividing by zero.
int32_t tab_size(const Value* args) {
    if (!is_truthy(args[TAB_SIZE])) return DEFAULT_TAB_SIZE;
    if (as_integer(args[TAB_NUMBER]) < 1) raise_error_arg(ERR_OUT_OF_RANGE, args[TAB_NUMBER]);
    return as_integer(args[TAB_NUMBER]);
}

// Without the refinement, or with an argument that is no integer!, the base is 64. Other integers
// pass through unchecked, and the caller answers none for a base it cannot use.
int base_of(const Value* args) {
    return is_truthy(args[BASE_GIVEN]) && args[BASE_NUMBER].type == T_INTEGER ? as_integer(args[BASE_NUMBER]) : 64;
}

}  // namespace

Value* native_lowercase(Value* args, Cursor&) { return change_case(args, lower_case_table); }

Value* native_uppercase(Value* args, Cursor&) { return change_case(args, upper_case_table); }

// Only the white space that starts a line changes, so the text never grows.
Value* native_entab(Value* args, Cursor&) {
    // The text is compacted in place: `out` never passes `i`, because blanks are written only
    // after at least as many were read. With size 4, six blanks and an x become a tab, two blanks
    // and the x.
    const int32_t size = tab_size(args);
    Value& v = args[TAB_STRING];
    Series* s = series_of(v);
    uint8_t* p = s->data;
    uint32_t out = clipped_index(v);
    int32_t pending = 0;
    bool leading = true;
    for (uint32_t i = out; i < s->tail; i++) {
        const uint8_t c = p[i];
        // Blanks still pending when the line or the text ends are dropped, so a line of two blanks
        // becomes empty.
        if (c == '\n') {
            pending = 0;
            leading = true;
        } else if (leading && c == ' ') {
            // A blank is held back until a full tab's worth has been counted.
            if (++pending < size) continue;
            pending = 0;
            p[out++] = '\t';
            continue;
        } else if (leading && c == '\t') {
            // Fewer than `size` blanks before a tab add nothing: with size 4, two blanks and a tab
            // reach column 4, as the tab alone does.
            pending = 0;
        } else if (leading) {
            // The first other character ends the leading part; blanks too few for a tab are put
            // back before it.
            for (; pending > 0; pending--) p[out++] = ' ';
            leading = false;
        }
        p[out++] = c;
    }
    s->tail = out;
    term_series(s);
    return &v;
}

// Columns count from the index and from the start of each line.
Value* native_detab(Value* args, Cursor&) {
    const uint64_t size = static_cast<uint64_t>(tab_size(args));
    Value& v = args[TAB_STRING];
    const uint32_t index = clipped_index(v);
    // Held as an id and looked up again after make_series, so that no pointer into the source is
    // kept across an allocation.
    const SeriesId source = series_id_of(v);
    // The distance to the next tab stop, never 0: with size 4, column 0 gives 4 and column 3 gives
    // 1.
    const auto spaces_at = [size](uint64_t column) { return size - column % size; };

    // The first pass only measures, so the result can be made in its final size. It starts at
    // `index` because the part before the index is copied unchanged. With size 4, a, tab, b
    // measures 1 + 3 + 1 = 5.
    uint64_t length = index;
    uint64_t column = 0;
    for (uint32_t i = index; i < series_at(source)->tail; i++) {
        const uint8_t c = *bytes_at(series_at(source), i);
        const uint64_t width = c == '\t' ? spaces_at(column) : 1;
        length += width;
        column = c == '\n' ? 0 : column + width;
        // Tested at each step, so the narrowing to 32 bits and the extra unit for the terminator
        // cannot overflow.
        if (length > INT32_MAX) raise_error(ERR_NO_MEMORY);
    }

    Series* result = make_series(static_cast<uint32_t>(length) + 1, 1);
    const Series* s = series_at(source);
    uint8_t* out = result->data;
    for (uint32_t i = 0; i < index; i++) *out++ = s->data[i];
    column = 0;
    for (uint32_t i = index; i < s->tail; i++) {
        const uint8_t c = s->data[i];
        if (c == '\t') {
            // spaces_at is read once, before the loop moves `column`; both passes must count alike
            // or the output would not match the measured length.
            for (uint64_t n = spaces_at(column); n > 0; n--, column++) *out++ = ' ';
            continue;
        }
        *out++ = c;
        column = c == '\n' ? 0 : column + 1;
    }
    result->tail = static_cast<uint32_t>(length);
    term_series(result);
    // The argument now refers to the new series at its old index; the source text is left
    // unchanged.
    set_series(v, v.type, series_id(result), index_of(v));
    return &v;
}

// Gives eight digits, highest first, from the two's complement bits: 255 becomes 000000FF and -1
// becomes FFFFFFFF.
Value* native_to_hex(Value* args, Cursor&) {
    static constexpr char digits[] = "0123456789ABCDEF";
    const uint32_t n = static_cast<uint32_t>(as_integer(args[0]));
    uint8_t text[8];
    for (int i = 0; i < 8; i++) text[i] = static_cast<uint8_t>(digits[(n >> (28 - 4 * i)) & 15]);
    make_text_value(text, sizeof text, args[0], T_ISSUE);
    return &args[0];
}

// An escape that does not decode (%00 included) stays as it is.
Value* native_dehex(Value* args, Cursor&) {
    Value& v = args[0];
    const uint32_t index = clipped_index(v);
    const uint32_t length = units_left(series_of(v), index);
    // The text can only shrink, since an escape of three bytes becomes one, so the source length
    // is enough, with one unit for the terminator.
    Series* result = make_series(length + 1, 1);
    const uint8_t* p = bytes_at(series_of(v), index);
    const uint8_t* end = p + length;
    uint8_t* out = result->data;
    while (p < end) {
        const int decoded = *p == '%' ? decode_url_char(p, end) : -1;
        if (decoded < 0) {
            *out++ = *p++;
        } else {
            *out++ = static_cast<uint8_t>(decoded);
            p += 3;
        }
    }
    result->tail = static_cast<uint32_t>(out - result->data);
    term_series(result);
    set_series(v, T_STRING, series_id(result));
    return &v;
}

// The emitter is chosen before anything is allocated; a base other than 2, 16 or 64 answers none.
Value* native_enbase(Value* args, Cursor&) {
    void (*emit)(const Value&, Series*, bool);
    switch (base_of(args)) {
    case 2: emit = emit_base2; break;
    case 16: emit = emit_base16; break;
    case 64: emit = emit_base64; break;
    default: return none_value;
    }
    const uint32_t depth = protect_depth();
    Series* out = make_series(ENBASE_START_BYTES, 1);
    term_series(out);
    // The output is saved while the emitter runs, since so far only a local refers to it.
    save_series(out);
    emit(args[BASE_VALUE], out, false);
    restore_protect_depth(depth);
    set_series(args[BASE_VALUE], T_STRING, series_id(out));
    return &args[BASE_VALUE];
}

// Decodes into a separate value, so the argument is replaced only once the whole decoding has
// succeeded; a failure answers none.
Value* native_debase(Value* args, Cursor&) {
    Value& v = args[BASE_VALUE];
    const uint32_t index = clipped_index(v);
    Value decoded;
    if (!decode_binary_base(bytes_at(series_of(v), index), units_left(series_of(v), index), decoded, base_of(args), 0))
        return none_value;
    v = decoded;
    return &v;
}
