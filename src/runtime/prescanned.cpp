#include "runtime/prescanned.h"

#include <vector>

#include "platform/program_pages.h"

#include "runtime/context.h"
#include "runtime/errors.h"
#include "runtime/gc.h"
#include "runtime/memory.h"
#include "runtime/scan.h"
#include "runtime/series.h"
#include "runtime/symbols.h"

// A part is its spellings (each its hash_symbol_name in three bytes, low
// first, its length, its bytes and a NUL; they stay in place as the names of
// the symbols they make), for a GLOBAL part the
// numbers of the spellings that binding meets, in the order it first meets
// them, then one value. A value is a tag byte (its type, and TAG_NEW_LINE when
// a line break stands before it) and what its layout keeps: a word its
// spelling's number; a block, paren or path its count, its values and a byte
// of END_ bits; a text or binary its length and bytes; an integer its
// zigzag number; any other scalar its flags and three payload words. Numbers
// are 7 bits a byte, low first.

namespace {

constexpr uint8_t TAG_NEW_LINE = 0x80;
constexpr uint8_t END_NEW_LINE = 0x01;    // a line break ends the block
constexpr uint8_t END_SOLE_BODY = 0x02;   // the block is SERIES_SOLE_BODY
constexpr uint32_t NOT_BOUND = UINT32_MAX;

enum class Layout { WORD, BLOCK, TEXT, INTEGER, CELL, NONE };

Layout layout_of(uint8_t type) {
    if (is_word_type(type)) return Layout::WORD;
    if (type >= T_BLOCK && type <= T_LIT_PATH) return Layout::BLOCK;
    if (is_string_type(type)) return Layout::TEXT;
    if (type == T_INTEGER) return Layout::INTEGER;
    if (is_immediate(type) && type != T_END) return Layout::CELL;
    return Layout::NONE;
}

// ---- reading -----------------------------------------------------------------

uint32_t read_count(ImageReader& r) {
    const uint8_t first = *r.at++;
    if (!(first & 0x80)) return first;
    uint32_t n = first & 0x7Fu;
    for (int shift = 7;; shift += 7) {
        const uint8_t b = *r.at++;
        n |= uint32_t{b & 0x7Fu} << shift;
        if (!(b & 0x80)) return n;
    }
}

uint32_t read_u32(ImageReader& r) {
    uint32_t n;
    std::memcpy(&n, r.at, 4);
    r.at += 4;
    return n;
}

// What a part's spelling numbers stand for: the symbols, and for a GLOBAL
// part each spelling's slot in the global context (NOT_BOUND when binding
// never meets it).
struct Spellings {
    std::vector<uint32_t> symbols;
    std::vector<uint32_t> global_slots;
};

void read_value(ImageReader& r, const Spellings& spellings, Value& out);

// A word, bound in one store when its part is GLOBAL.
inline void read_word(ImageReader& r, const Spellings& spellings, uint8_t type, Value& out) {
    const uint32_t n = read_count(r);
    if (!spellings.global_slots.empty() && is_bindable_type(type)) {
        const uint32_t slot = spellings.global_slots[n];
        if (slot == NOT_BOUND) fatal_error(FATAL_BOOT);
        set_cell(out, type, spellings.symbols[n], slot, global_context);
    } else {
        set_unbound_word(out, type, spellings.symbols[n]);
    }
}

Series* read_block(ImageReader& r, const Spellings& spellings) {
    const uint32_t n = read_count(r);
    Series* s = make_series(n + 1, sizeof(Value));
    s->tail = n;
    // Words, most of the cells, are read here without a call; nested blocks
    // never move this block's data.
    Value* cells = block_at(s, 0);
    for (uint32_t i = 0; i < n; i++) {
        const uint8_t tag = *r.at;
        const uint8_t type = tag & ~TAG_NEW_LINE;
        if (!is_word_type(type)) {
            read_value(r, spellings, cells[i]);
            continue;
        }
        r.at++;
        read_word(r, spellings, type, cells[i]);
        if (tag & TAG_NEW_LINE) cells[i].marks |= MARK_NEW_LINE;
    }
    Value& end = *block_at(s, n);
    set_end(end);
    const uint8_t bits = *r.at++;
    if (bits & END_NEW_LINE) end.marks |= MARK_NEW_LINE;
    if (bits & END_SOLE_BODY) s->flags |= SERIES_SOLE_BODY;
    return s;
}

void read_value(ImageReader& r, const Spellings& spellings, Value& out) {
    const uint8_t tag = *r.at++;
    const uint8_t type = tag & ~TAG_NEW_LINE;
    switch (layout_of(type)) {
    case Layout::WORD: read_word(r, spellings, type, out); break;
    case Layout::BLOCK: {
        Series* block = read_block(r, spellings);
        set_series(out, type, series_id(block));
        break;
    }
    case Layout::TEXT: {
        const uint32_t length = read_count(r);
        set_series(out, type, series_id(make_bytes(r.at, length)));
        r.at += length;
        break;
    }
    case Layout::INTEGER: {
        const uint32_t z = read_count(r);
        set_integer(out, static_cast<int32_t>(z >> 1 ^ (0u - (z & 1))));
        break;
    }
    case Layout::CELL: {
        const uint8_t flags = *r.at++;
        const uint32_t w1 = read_u32(r), w2 = read_u32(r), w3 = read_u32(r);
        set_cell(out, type, w1, w2, w3, flags);
        break;
    }
    case Layout::NONE: fatal_error(FATAL_BOOT);
    }
    if (tag & TAG_NEW_LINE) out.marks |= MARK_NEW_LINE;
}

// ---- writing -----------------------------------------------------------------

void write_count(std::string& out, uint32_t n) {
    for (; n >= 0x80; n >>= 7) out += static_cast<char>(n | 0x80);
    out += static_cast<char>(n);
}

void write_u32(std::string& out, uint32_t n) { out.append(reinterpret_cast<const char*>(&n), 4); }

struct PartWriter {
    std::string values;
    std::vector<uint32_t> spellings;  // symbols in the order first met
    std::vector<uint32_t> number;     // per symbol: 1 + its spelling's number, 0 not yet met
};

// The spelling numbers of the words binding meets in `v`'s contents, each
// once, in the order it first meets them.
std::vector<uint32_t> binding_order(PartWriter& w, const Value& v) {
    struct Order {
        PartWriter& w;
        std::vector<bool> listed;
        std::vector<uint32_t> numbers;
    } order{w, std::vector<bool>(w.spellings.size()), {}};
    if (!is_block_type(v.type)) return {};
    for_each_bound_word(block_at(series_of(v), 0), [](Value& word, void* context) {
        auto& o = *static_cast<Order*>(context);
        const uint32_t n = o.w.number[word_symbol(word)] - 1;
        if (o.listed[n]) return;
        o.listed[n] = true;
        o.numbers.push_back(n);
    }, &order);
    return order.numbers;
}

bool write_value(PartWriter& w, const Value& v) {
    const Layout layout = layout_of(v.type);
    if (layout == Layout::NONE || (v.marks & ~MARK_NEW_LINE) || v.pad) return false;
    w.values += static_cast<char>(v.type | (v.marks & MARK_NEW_LINE ? TAG_NEW_LINE : 0));
    switch (layout) {
    case Layout::WORD: {
        if (v.flags != FLAG_UNBOUND || v.w2 || v.w3) return false;
        const uint32_t symbol = word_symbol(v);
        if (symbol >= w.number.size()) w.number.resize(symbol + 1);
        if (!w.number[symbol]) {
            w.spellings.push_back(symbol);
            w.number[symbol] = static_cast<uint32_t>(w.spellings.size());
        }
        write_count(w.values, w.number[symbol] - 1);
        return true;
    }
    case Layout::BLOCK:
    case Layout::TEXT: {
        const Series* s = series_of(v);
        const uint8_t kept = layout == Layout::BLOCK ? SERIES_SOLE_BODY : 0;
        if (v.flags || index_of(v) || v.w3 || (s->flags & ~(kept | SERIES_AGE_FLAGS)) ||
            s->width != (layout == Layout::BLOCK ? sizeof(Value) : 1))
            return false;
        write_count(w.values, s->tail);
        if (layout == Layout::TEXT) {
            w.values.append(reinterpret_cast<const char*>(s->data), s->tail);
            return true;
        }
        for (uint32_t i = 0; i < s->tail; i++)
            if (!write_value(w, *block_at(s, i))) return false;
        w.values += static_cast<char>((block_at(s, s->tail)->marks & MARK_NEW_LINE ? END_NEW_LINE : 0) |
                                      (s->flags & SERIES_SOLE_BODY ? END_SOLE_BODY : 0));
        return true;
    }
    case Layout::INTEGER: {
        if (v.flags || v.w2 || v.w3) return false;
        const int32_t n = as_integer(v);
        write_count(w.values, static_cast<uint32_t>(n) << 1 ^ static_cast<uint32_t>(n >> 31));
        return true;
    }
    case Layout::CELL:
        w.values += static_cast<char>(v.flags);
        write_u32(w.values, v.w1);
        write_u32(w.values, v.w2);
        write_u32(w.values, v.w3);
        return true;
    case Layout::NONE: break;
    }
    return false;
}

// The words that make a function of the literal blocks after them, how many
// they take, and whether the function gets the literal spec: the others
// build a spec of their own.
struct FunctionMaker {
    const char* name;
    uint32_t blocks;
    bool keeps_spec;
};
constexpr FunctionMaker function_makers[] = {{"func", 2, true},     {"does", 1, false},  {"has", 2, false},
                                             {"function", 3, false}, {"native", 1, true}, {"action", 1, true}};

// The literal block `k` cells after `i`, at its head; null when there is none.
Series* block_after(const Series* code, uint32_t i, uint32_t k) {
    if (i + k >= code->tail) return nullptr;
    const Value& v = *block_at(code, i + k);
    return v.type == T_BLOCK && !index_of(v) ? series_of(v) : nullptr;
}

bool is_word(const Value& v, const char* name) { return v.type == T_WORD && symbol_is(word_symbol(v), name); }

// What `make` takes an object's spec after: object!, or a word or path that
// is no datatype's name, which in the program's own code is a prototype.
bool names_object(const Value& v) {
    if (v.type == T_PATH) return true;
    if (v.type != T_WORD) return false;
    const Series* name = symbol_name(word_symbol(v));
    return is_word(v, "object!") || !name->tail || name->data[name->tail - 1] != '!';
}

}  // namespace

void mark_sole_bodies(Series* code) {
    for (uint32_t i = 0; i < code->tail; i++) {
        const Value& v = *block_at(code, i);
        if (is_word(v, "context")) {
            if (Series* spec = block_after(code, i, 1)) mark_sole_bodies(spec);
            continue;
        }
        const auto second_is = [&](const char* name) { return i + 1 < code->tail && is_word(*block_at(code, i + 1), name); };
        if (is_word(v, "make") && i + 1 < code->tail && names_object(*block_at(code, i + 1))) {
            if (Series* spec = block_after(code, i, 2)) mark_sole_bodies(spec);
            continue;
        }
        // `use` and `do bind` bind their block where it stands and run it once.
        if (is_word(v, "use") && i + 1 < code->tail &&
            (block_at(code, i + 1)->type == T_WORD || block_after(code, i, 1))) {
            if (Series* body = block_after(code, i, 2)) mark_sole_bodies(body);
            continue;
        }
        if (is_word(v, "do") && second_is("bind")) {
            if (Series* body = block_after(code, i, 2)) mark_sole_bodies(body);
            continue;
        }
        for (const FunctionMaker& maker : function_makers) {
            if (!is_word(v, maker.name)) continue;
            uint32_t k = 1;
            while (k <= maker.blocks && block_after(code, i, k)) k++;
            if (k <= maker.blocks) break;
            block_after(code, i, maker.blocks)->flags |= SERIES_SOLE_BODY;
            if (maker.keeps_spec) block_after(code, i, 1)->flags |= SERIES_SOLE_BODY;
            i += maker.blocks;
            break;
        }
    }
}

Value* read_image_part(ImageReader& r, PartWords words) {
    {
        GcHold hold;
        Spellings spellings;
        spellings.symbols.resize(read_count(r));
        reserve_symbols(static_cast<uint32_t>(spellings.symbols.size()));
        for (uint32_t& symbol : spellings.symbols) {
            const uint32_t hash = r.at[0] | uint32_t{r.at[1]} << 8 | uint32_t{r.at[2]} << 16;
            r.at += 3;
            const uint32_t length = read_count(r);
            symbol = intern_kept_symbol(r.at, length, hash);
            r.at += length + 1;
        }
        r.kept_end = r.at;
        if (words == PartWords::GLOBAL) {
            spellings.global_slots.assign(spellings.symbols.size(), NOT_BOUND);
            for (uint32_t i = read_count(r); i > 0; i--) {
                const uint32_t n = read_count(r);
                Value word;
                set_unbound_word(word, T_WORD, spellings.symbols[n]);
                spellings.global_slots[n] = static_cast<uint32_t>(bind_word(global_context, word, true));
            }
        }
        read_value(r, spellings, *load_result);
    }
    if (mem.gc_pending && mem.gc_hold == 0) recycle_memory();
    return load_result;
}

void release_image(const ImageReader& r) { release_program_pages(r.kept_end, r.end - r.kept_end); }

bool write_image_part(std::string& out, const Value& v, PartWords words) {
    PartWriter w;
    if (!write_value(w, v)) return false;
    write_count(out, static_cast<uint32_t>(w.spellings.size()));
    for (uint32_t symbol : w.spellings) {
        const Series* name = symbol_name(symbol);
        const uint32_t hash = hash_symbol_name(name->data, name->tail);
        for (int shift = 0; shift < 24; shift += 8) out += static_cast<char>(hash >> shift);
        write_count(out, name->tail);
        out.append(reinterpret_cast<const char*>(name->data), name->tail);
        out += '\0';
    }
    if (words == PartWords::GLOBAL) {
        const std::vector<uint32_t> order = binding_order(w, v);
        write_count(out, static_cast<uint32_t>(order.size()));
        for (const uint32_t n : order) write_count(out, n);
    }
    out += w.values;
    return true;
}
