// Binding words to frames. A bound word carries its frame and index, so that
// reading it later is an index; only binding itself searches.
#include <vector>

#include "runtime/context.h"
#include "runtime/stack.h"
#include "runtime/symbols.h"

namespace {

bool is_descended(uint8_t t) { return t >= T_BLOCK && t <= T_LIT_PATH; }

// The series a walk has met, each with the lowest index it was entered
// from: an open-addressed table kept between walks, so that binding a
// function body allocates nothing. A slot belongs to the current walk when
// it holds the walk's epoch, so a walk is forgotten by taking a new epoch.
class SeenSeries {
public:
    // True when the walk should go through the series from `index`.
    bool enter(SeriesId id, uint32_t index) {
        if (2 * (count_ + 1) > slots_.size()) grow();
        const size_t mask = slots_.size() - 1;
        for (size_t i = hash(id) & mask;; i = (i + 1) & mask) {
            Slot& slot = slots_[i];
            if (slot.epoch != epoch_) {
                slot = {id, index, epoch_};
                count_++;
                return true;
            }
            if (slot.id == id) {
                if (index >= slot.index) return false;
                slot.index = index;
                return true;
            }
        }
    }
    void clear() {
        count_ = 0;
        if (++epoch_ == 0) {
            for (Slot& slot : slots_) slot.epoch = 0;
            epoch_ = 1;
        }
    }

private:
    struct Slot {
        SeriesId id;
        uint32_t index;
        uint32_t epoch;
    };
    static size_t hash(SeriesId id) { return id * size_t{0x9E3779B1u}; }
    void grow() {
        std::vector<Slot> old = std::move(slots_);
        slots_.assign(old.empty() ? 64 : old.size() * 2, Slot{});
        count_ = 0;
        for (const Slot& slot : old)
            if (slot.epoch == epoch_) enter(slot.id, slot.index);
    }
    std::vector<Slot> slots_;
    size_t count_ = 0;
    uint32_t epoch_ = 1;  // slots start at epoch 0, which no walk has
};

struct Pending {
    SeriesId series;
    uint32_t index;
};

// The buffers of the outermost walk; a walk started while one runs (which
// the visits here never do, but a nested walk stays correct) gets its own.
struct WalkBuffers {
    std::vector<Pending> pending;
    SeenSeries seen;
    bool busy = false;
};
WalkBuffers shared_walk;

// Walks a block and every nested block kind with an explicit stack, so depth
// costs no machine stack; a series met again from a later index is skipped,
// which also ends cycles (a block that holds itself). The nested blocks are
// stamped here; the caller stamps the outer one, whose series it knows.
template <typename Visit>
void walk_words(Value* values, Visit visit) {
    WalkBuffers own;
    WalkBuffers& walk = shared_walk.busy ? own : shared_walk;
    walk.busy = true;
    struct Release {
        WalkBuffers& walk;
        ~Release() {
            walk.pending.clear();
            walk.seen.clear();
            walk.busy = false;
        }
    } release{walk};
    auto enter = [&](const Value& v) {
        if (walk.seen.enter(series_id_of(v), index_of(v))) walk.pending.push_back({series_id_of(v), index_of(v)});
    };
    for (Value* v = values; !is_end(*v); v++) {
        if (is_bindable_type(v->type))
            visit(*v);
        else if (is_descended(v->type))
            enter(*v);
    }
    while (!walk.pending.empty()) {
        const Pending p = walk.pending.back();
        walk.pending.pop_back();
        Series* s = series_at(p.series);
        stamp_series(s);
        // Binding to the global context appends to it but never to these
        // blocks, so their data stays where it is.
        for (uint32_t i = p.index; i < s->tail; i++) {
            Value* v = block_at(s, i);
            if (is_bindable_type(v->type))
                visit(*v);
            else if (is_descended(v->type))
                enter(*v);
        }
    }
}

}  // namespace

int32_t bind_word(FrameId frame, Value& word, bool) {
    int32_t i = find_word_index(frame, word);
    if (i < 0) {
        // Only the global context is ever extended, and it always is, whatever
        // the add flag; in any other frame an unknown word stays as it was.
        if (frame != global_context) return -1;
        const uint32_t c = canonical_symbol(word_symbol(word));
        Value entry;
        set_frame_entry(entry, T_WORD, word_symbol(word), 0, c);
        Value unset;
        set_unset(unset);
        append_value(frame_words(global_context), entry);
        append_value(frame_values(global_context), unset);
        i = static_cast<int32_t>(frame_words(global_context)->tail - 1);
        set_integer(*block_at(bind_table, c), i);
    }
    bind_word_to(word, frame, static_cast<uint32_t>(i));
    return i;
}

namespace {

// Frames up to this many words are searched word by word; a larger one gets
// a table from canonical symbol to slot for the walk, so binding a body to a
// big object costs one index per word instead of a scan of the fields.
constexpr uint32_t SCANNED_FRAME_WORDS = 8;

// Slot + 1 by canonical symbol, 0 for none; kept between walks and left all
// zero after each.
std::vector<uint32_t> slot_by_symbol;
bool slot_table_busy = false;

void bind_through_table(FrameId frame, Value* values) {
    const Series* words = frame_words(frame);
    if (slot_by_symbol.size() < symbol_table->tail) slot_by_symbol.resize(symbol_table->tail);
    slot_table_busy = true;
    struct Release {
        const Series* words;
        ~Release() {
            for (uint32_t i = 0; i < words->tail; i++) slot_by_symbol[entry_canonical(*block_at(words, i))] = 0;
            slot_table_busy = false;
        }
    } release{words};
    // From the last entry back, so that the first entry of a canonical symbol wins, as a scan finds it.
    for (uint32_t i = words->tail; i-- > 0;) slot_by_symbol[entry_canonical(*block_at(words, i))] = i + 1;
    walk_words(values, [&](Value& w) {
        const uint32_t slot = slot_by_symbol[canonical_symbol(word_symbol(w))];
        if (slot) bind_word_to(w, frame, slot - 1);
    });
}

// A small frame's canonical symbols, copied out once with a mask of their
// low bits: most words of a body are not the frame's, and the mask turns
// them away without a scan.
class SmallFrame {
public:
    explicit SmallFrame(FrameId frame) {
        const Series* words = frame_words(frame);
        n_ = words->tail;
        for (uint32_t i = 0; i < n_; i++) {
            canonicals_[i] = entry_canonical(*block_at(words, i));
            mask_ |= uint64_t{1} << (canonicals_[i] & 63);
        }
    }
    // The word's slot in the frame, or -1.
    int32_t slot_of(const Value& w) const {
        const uint32_t c = canonical_symbol(word_symbol(w));
        if (mask_ >> (c & 63) & 1)
            for (uint32_t i = 0; i < n_; i++)
                if (canonicals_[i] == c) return static_cast<int32_t>(i);
        return -1;
    }

private:
    uint32_t canonicals_[SCANNED_FRAME_WORDS];
    uint64_t mask_ = 0;
    uint32_t n_;
};

void bind_through_scan(FrameId frame, Value* values) {
    const SmallFrame small(frame);
    walk_words(values, [&](Value& w) {
        if (const int32_t i = small.slot_of(w); i >= 0) bind_word_to(w, frame, static_cast<uint32_t>(i));
    });
}

inline void rebind_word(Value& w, FrameId new_frame, FrameId old_frame) {
    if (word_is_bound(w) && word_frame(w) == old_frame) bind_word_to(w, new_frame, word_index(w));
}

}  // namespace

void bind_block(FrameId frame, Value* values, bool add) {
    if (frame != global_context) {
        if (frame_words(frame)->tail <= SCANNED_FRAME_WORDS)
            bind_through_scan(frame, values);
        else if (!slot_table_busy)
            bind_through_table(frame, values);
        else
            walk_words(values, [&](Value& w) { bind_word(frame, w, add); });
        return;
    }
    walk_words(values, [&](Value& w) { bind_word(frame, w, add); });
}

void bind_global(Value* values) { bind_block(global_context, values, true); }

void for_each_bound_word(Value* values, void (*visit)(Value& word, void* context), void* context) {
    walk_words(values, [&](Value& w) { visit(w, context); });
}

void bind_word_global(Value& word) { bind_word(global_context, word, true); }

void rebind_block(FrameId new_frame, Value* values, FrameId old_frame) {
    walk_words(values, [&](Value& w) { rebind_word(w, new_frame, old_frame); });
}

namespace {

// The cells of a fresh shallow copy, copied deep, with `visit` given each
// word from `from` on, as a deep copy and then a walk would meet them: the
// copy is a tree, so the walk would meet each nested block once, from its
// value's index.
template <typename Visit>
void copy_cells_visiting(Series* c, uint32_t from, Visit& visit) {
    for (uint32_t i = 0; i < c->tail; i++) {
        Value* v = block_at(c, i);
        if (i >= from && is_bindable_type(v->type)) {
            visit(*v);
        } else if (is_series_type(v->type)) {
            if (i < from || !is_descended(v->type)) {
                copy_value_deep(*v);
                continue;
            }
            check_stack();
            const Series* s = series_of(*v);
            if (s->width == 0) continue;
            Series* nested = copy_block(s, 0, 0, false);
            v->w1 = series_id(nested);
            stamp_series(nested);
            copy_cells_visiting(nested, index_of(*v), visit);
        }
    }
}

template <typename Visit>
Series* copy_block_visiting(const Series* s, Visit& visit) {
    GcHold hold;
    Series* c = copy_block(s, 0, 0, false);
    copy_cells_visiting(c, 0, visit);
    return c;
}

}  // namespace

Series* copy_block_rebound(const Series* s, FrameId new_frame, FrameId old_frame) {
    auto rebind = [&](Value& w) { rebind_word(w, new_frame, old_frame); };
    return copy_block_visiting(s, rebind);
}

Series* copy_body_rebound(const Series* s, FrameId args, FrameId new_frame, FrameId old_frame) {
    if (frame_words(args)->tail > SCANNED_FRAME_WORDS) {
        Series* body = copy_block_rebound(s, new_frame, old_frame);
        bind_block(args, block_data(body), false);
        return body;
    }
    const SmallFrame small(args);
    auto rebind = [&](Value& w) {
        if (const int32_t i = small.slot_of(w); i >= 0)
            bind_word_to(w, args, static_cast<uint32_t>(i));
        else
            rebind_word(w, new_frame, old_frame);
    };
    return copy_block_visiting(s, rebind);
}
