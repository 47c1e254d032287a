// The split mode of parse: a string cut into fields at delimiter characters,
// with quoted fields and, unless /all, white space around the fields.
#include <array>

#include "runtime/memory.h"
#include "runtime/parse.h"
#include "runtime/scan.h"

namespace {

bool is_blank(uint8_t c) { return is_lex_space(c) || c == '\n' || c == '\r'; }

// Any delimiters value that isn't a string selects comma and semicolon; a string supplies its
// bytes from its index on, so an empty one leaves no delimiters.
std::array<bool, 256> delimiter_table(const Value& delimiters) {
    std::array<bool, 256> table{};
    if (delimiters.type != T_STRING) {
        table[','] = table[';'] = true;
        return table;
    }
    const Series* s = series_of(delimiters);
    for (uint32_t i = index_of(delimiters); i < s->tail; i++) table[*bytes_at(s, i)] = true;
    return table;
}

}  // namespace

Value* parse_split(const Value& input, const Value& delimiters, uint32_t flags) {
    const std::array<bool, 256> is_delimiter = delimiter_table(delimiters);
    const bool trims = !(flags & PARSE_ALL);
    GcHold hold;
    Series* out = make_block(nullptr, 0);
    const Series* s = series_of(input);
    // An index past the tail is clamped, so the result is an empty block.
    uint32_t p = index_of(input) < s->tail ? index_of(input) : s->tail;
    const uint32_t tail = s->tail;
    const uint8_t* text = bytes_at(s, 0);
    for (;;) {
        if (trims)
            while (p < tail && is_blank(text[p])) p++;
        // Input ending right after a delimiter adds no empty field: "a,,b," gives "a", "" and "b".
        if (p >= tail) break;
        uint32_t start = p;
        uint32_t end;
        // Delimiters and blanks inside quotes are kept; an unclosed quote runs to the tail.
        if (text[p] == '"') {
            start = ++p;
            while (p < tail && text[p] != '"') p++;
            end = p;
            if (p < tail) p++;
        } else {
            while (p < tail && !is_delimiter[text[p]] && !(trims && is_blank(text[p]))) p++;
            end = p;
        }
        // Line breaks aren't skipped here, so with comma as delimiter, "a ,b" gives two fields,
        // but a line break before the comma yields an empty field between them.
        if (trims)
            while (p < tail && is_lex_space(text[p])) p++;
        if (p < tail && is_delimiter[text[p]]) p++;
        Value field;
        set_string(&field, text + start, end - start);
        append_value(out, field);
    }
    set_series(*block_result, T_BLOCK, series_id(out));
    return block_result;
}
