// Rule programs: a rule block that PARSE meets a second time is decoded once
// into a flat list of steps (marks, captures, repetition counts with their
// items, the jump of each item to the next alternative), which then runs
// without reading the rule cells again. A program holds while the block's
// cells are byte for byte those it was made from (a stamp and no collection
// since say so at once), so it keeps no text, bits or value that a cell only
// refers to: words are read at each run, strings
// and bitsets where they stand. What a step cannot take flat (a word whose
// value is a count or a keyword, a path, a rule the interpreter raises an
// error on, rules that an action changed or tracing) hands over to the
// interpreter at that rule, with the state it has reached.
#include <algorithm>
#include <cstring>
#include <vector>

#include "runtime/context.h"
#include "runtime/eval.h"
#include "runtime/memory.h"
#include "runtime/parse.h"

namespace {

constexpr int32_t REPEAT_MAX = 2147483647;
constexpr uint32_t NO_STEP = UINT32_MAX;
constexpr uint32_t RETIRED_USE = 0x80000000;

// The items come last, by how they match: the commonest on string input
// apart, without the general repetition; a word that stands for its value
// is sorted the same way by that value at each run.
enum StepKind : uint8_t {
    STEP_MARK, STEP_SEEK, STEP_BREAK, STEP_SUCCEED, STEP_HAND_OVER,
    STEP_GENERAL, STEP_TEXT, STEP_BYTES, STEP_ACTION, STEP_RULE, STEP_RULE_ONCE, STEP_SEARCH, STEP_SKIP, STEP_END,
    STEP_WORD
};

bool is_item(StepKind kind) { return kind >= STEP_GENERAL; }

// The kind of an item without a keyword, by its value's type.
StepKind item_kind(uint8_t t, int32_t min, int32_t max, bool is_string) {
    const bool once = min == 1 && max == 1;
    if (is_string && (t == T_CHAR || t == T_BITSET)) return STEP_BYTES;
    if (is_string && once && (t == T_STRING || t == T_BINARY || t == T_EMAIL)) return STEP_TEXT;
    if (once && t == T_PAREN) return STEP_ACTION;
    if (t == T_BLOCK) return once ? STEP_RULE_ONCE : STEP_RULE;
    return STEP_GENERAL;
}

struct ChoiceItem;

struct Step {
    StepKind kind;
    bool word_arg;  // the target of to or thru, or the rule of into, is a word that stands for its value
    bool last;      // an item that ends its alternative: its match answers the run at once
    // The global value cell of a word that stands for its value, and of the
    // capture's word, when it is bound in the global context (else null):
    // read or written there without the binding's tests. The cells, and so
    // the bindings, are those the program was made from, and the global
    // values never move.
    const Value* global_slot;
    Value* capture_slot;
    bool copies_text;  // the capture is a copy of string input
    int32_t min;
    int32_t max;
    uint32_t at;          // the rule index of the step's first cell
    uint32_t next;        // the rule index after its cells
    // The first step of the next alternative, or null: a pointer, as the
    // loop keeps its place (the steps do not move once made).
    const Step* on_failure;
    // The item; a mark's or a move's word in its value.
    RuleItem item;
    // The copy or set that captures what the item matches (KW_NONE for
    // none), with its word: it is no step of its own. A hand-over takes it
    // to the interpreter as pending.
    ParseKeyword capture;
    Value capture_word;
    // A word's value as the step last read it and the kind it made of it;
    // the program of the sub-rule it last ran once, while no program has
    // been freed since.
    mutable Value seen;
    mutable StepKind seen_kind;
    mutable RuleProgram* seen_program;
    mutable uint64_t seen_frees;
    // A literal sub-rule's alternatives as a choice (none when the count is
    // 0) in the program's choices, and the stamp of the sub-rule they were read from.
    uint32_t choice_from;
    uint32_t choice_count;
    const ChoiceItem* choices;
    uint32_t choice_stamp;
};

// One alternative of a choice: a single item that runs no code, matched
// between min and max times. A word's value is read at each run.
enum ChoiceHow : uint8_t { CHOICE_TEXT, CHOICE_BYTES, CHOICE_END, CHOICE_WORD };
struct ChoiceItem {
    ChoiceHow how;
    int32_t min;
    int32_t max;
    Value value;
    const Value* global_slot;  // as a word step's
};

// Counts the programs freed, so a step's seen program is known to be alive.
uint64_t programs_freed;

// A sub-rule's repetition under way: its counts, where its last match ended
// and how many it made; ended once no attempt follows.
struct Repetition {
    int32_t min;
    int32_t max;
    bool skips_white;
    bool ended;
    int64_t p;
    int32_t count;
};

}  // namespace

struct RuleProgram {
    SeriesId id;
    uint32_t index;
    bool is_string;
    // Runs of it under way (sub-rules and actions nest them), plus
    // RETIRED_USE once it was replaced while it ran: the end of its last run
    // then sees RETIRED_USE alone and frees it.
    uint32_t users;
    // The block's stamp and the count of collections when its cells were
    // last found the same: while both stand, no cell changed and the series
    // is still the one the program was made for.
    uint32_t stamp;
    uint32_t collections;
    std::vector<Value> cells;
    std::vector<Step> steps;
    std::vector<ChoiceItem> choices;
};

namespace {

Value* global_slot_of(const Value& word);

// The steps of the alternative from rule index `from` up to its `|` or the
// tail, decoded as the interpreter reads the cells.
class Decoder {
public:
    Decoder(RuleProgram& program, const Series* rules) : program_(program), rules_(rules) {}

    void alternative(uint32_t from) {
        c_ = from;
        // A copy or set waiting for the item it captures, and where it stands.
        ParseKeyword capture = KW_NONE;
        Value capture_word;
        uint32_t capture_at = 0;
        while (c_ < rules_->tail) {
            Step step = new_step(c_);
            const Value& raw = *block_at(rules_, c_);
            const ParseKeyword keyword = parse_keyword(raw);
            const bool captures = keyword == KW_COPY || (keyword == KW_SET && !program_.is_string);
            // Anything but an item after a copy is left to the interpreter, from the copy on.
            if (capture != KW_NONE && (keyword == KW_BAR || keyword == KW_BREAK || captures ||
                                       raw.type == T_SET_WORD || raw.type == T_GET_WORD)) {
                Step copy = new_step(capture_at);
                return hand_over(copy);
            }
            if (keyword == KW_BAR) {
                step.kind = STEP_SUCCEED;
                program_.steps.push_back(step);
                return;
            }
            c_++;
            step.capture = capture;
            step.capture_word = capture_word;
            step.capture_slot = capture != KW_NONE ? global_slot_of(capture_word) : nullptr;
            step.copies_text = capture == KW_COPY && program_.is_string;
            capture = KW_NONE;
            if (raw.type == T_SET_WORD || raw.type == T_GET_WORD) {
                step.kind = raw.type == T_SET_WORD ? STEP_MARK : STEP_SEEK;
                step.item.value = raw;
            } else if (captures) {
                if (c_ >= rules_->tail || block_at(rules_, c_)->type != T_WORD) return hand_over(step);
                capture = keyword;
                capture_word = *block_at(rules_, c_++);
                capture_at = step.at;
                continue;
            } else if (keyword == KW_BREAK) {
                step.kind = STEP_BREAK;
            } else if (!item(step, raw, keyword)) {
                return hand_over(step);
            }
            step.next = c_;
            program_.steps.push_back(step);
        }
        if (capture != KW_NONE) {
            Step copy = new_step(capture_at);
            return hand_over(copy);
        }
        program_.steps.push_back(new_step(c_));
    }

private:
    static Step new_step(uint32_t at) {
        Step step{};
        step.kind = STEP_SUCCEED;
        step.min = step.max = 1;
        step.at = step.next = at;
        step.on_failure = nullptr;
        step.item.keyword = KW_NONE;
        set_none(step.item.value);
        set_none(step.item.arg);
        step.capture = KW_NONE;
        set_none(step.capture_word);
        // No word's value is unset when a step reads it.
        step.seen = Value{};
        step.seen.type = T_UNSET;
        step.seen_kind = STEP_GENERAL;
        step.seen_program = nullptr;
        return step;
    }

    void hand_over(Step& step) {
        step.kind = STEP_HAND_OVER;
        program_.steps.push_back(step);
    }

    // The next cell as an item's value or argument: false at the tail or for
    // a path, whose value the interpreter finds.
    bool take(Value& out, bool& is_word) {
        if (c_ >= rules_->tail) return false;
        out = *block_at(rules_, c_++);
        is_word = out.type == T_WORD && parse_keyword(out) == KW_NONE;
        return out.type != T_PATH;
    }

    // A repetition prefix and the item it applies to, with its argument.
    bool item(Step& step, const Value& raw, ParseKeyword keyword) {
        step.kind = STEP_GENERAL;
        step.item.value = raw;
        if (raw.type == T_PATH) return false;
        bool word_value = false;
        if (raw.type == T_WORD && keyword == KW_NONE) {
            // A word's value may turn out to be a count or a keyword: the run
            // then hands over here.
            return word_step(step);
        }
        if (keyword == KW_OPT || keyword == KW_SOME || keyword == KW_ANY) {
            step.min = keyword == KW_SOME ? 1 : 0;
            step.max = keyword == KW_OPT ? 1 : REPEAT_MAX;
            if (!take(step.item.value, word_value)) return false;
        } else if (raw.type == T_INTEGER) {
            step.min = step.max = as_integer(raw);
            if (!take(step.item.value, word_value)) return false;
            if (step.item.value.type == T_INTEGER) {
                step.max = as_integer(step.item.value);
                if (!take(step.item.value, word_value)) return false;
            }
        }
        if (word_value) return word_step(step);
        step.item.keyword = parse_keyword(step.item.value);
        switch (step.item.keyword) {
        case KW_NONE:
            step.kind = item_kind(step.item.value.type, step.min, step.max, program_.is_string);
            return true;
        // These keywords met once, and searches on string input, are the
        // commonest: they are taken apart from the general repetition.
        case KW_SKIP:
        case KW_END:
            if (step.min == 1 && step.max == 1) step.kind = step.item.keyword == KW_SKIP ? STEP_SKIP : STEP_END;
            return true;
        case KW_TO:
        case KW_THRU:
            if (program_.is_string && step.min == 1 && step.max == 1) step.kind = STEP_SEARCH;
            return take(step.item.arg, step.word_arg);
        case KW_INTO:
            if (program_.is_string || !take(step.item.arg, step.word_arg)) return false;
            return step.word_arg || step.item.arg.type == T_BLOCK;
        default:
            return false;
        }
    }

    static bool word_step(Step& step) {
        step.kind = STEP_WORD;
        step.global_slot = global_slot_of(step.item.value);
        return true;
    }

    RuleProgram& program_;
    const Series* rules_;
    uint32_t c_ = 0;
};

Value* global_slot_of(const Value& word) {
    return word_is_bound(word) && word_frame(word) == global_context ? global_values + word_index(word) : nullptr;
}

// A literal sub-rule of string rules whose alternatives are each one item
// that runs no code (`[newline | end]`, `any [some inner | {""}]`) becomes a
// choice: its step tries the alternatives itself, without a run of
// their own. They are read from the sub-rule's cells, so they hold while its
// stamp stands; the sub-rule lives while the caller's cells stand.
void make_choice(RuleProgram& program, Step& step) {
    const Series* sub = series_of(step.item.value);
    std::vector<ChoiceItem> items;
    uint32_t c = std::min(index_of(step.item.value), sub->tail);
    if (c == sub->tail) return;
    for (;;) {
        ChoiceItem item{CHOICE_TEXT, 1, 1, Value{}, nullptr};
        if (c == sub->tail) return;
        item.value = *block_at(sub, c++);
        ParseKeyword keyword = parse_keyword(item.value);
        if (keyword == KW_OPT || keyword == KW_SOME || keyword == KW_ANY) {
            item.min = keyword == KW_SOME ? 1 : 0;
            item.max = keyword == KW_OPT ? 1 : REPEAT_MAX;
            if (c == sub->tail) return;
            item.value = *block_at(sub, c++);
            keyword = parse_keyword(item.value);
        } else if (item.value.type == T_INTEGER) {
            item.min = item.max = as_integer(item.value);
            if (c == sub->tail) return;
            item.value = *block_at(sub, c++);
            if (item.value.type == T_INTEGER) {
                item.max = as_integer(item.value);
                if (c == sub->tail) return;
                item.value = *block_at(sub, c++);
            }
            keyword = parse_keyword(item.value);
        }
        const bool once = item.min == 1 && item.max == 1;
        if (keyword == KW_END && once) {
            item.how = CHOICE_END;
        } else if (keyword != KW_NONE) {
            return;
        } else if (item.value.type == T_WORD) {
            item.how = CHOICE_WORD;
            item.global_slot = global_slot_of(item.value);
        } else if (item.value.type == T_CHAR || item.value.type == T_BITSET) {
            item.how = CHOICE_BYTES;
        } else if (item.value.type != T_STRING || !once) {
            return;
        }
        items.push_back(item);
        if (c == sub->tail) break;
        if (parse_keyword(*block_at(sub, c++)) != KW_BAR) return;
    }
    step.choice_from = static_cast<uint32_t>(program.choices.size());
    step.choice_count = static_cast<uint32_t>(items.size());
    step.choice_stamp = sub->stamp;
    program.choices.insert(program.choices.end(), items.begin(), items.end());
}

// Every alternative decoded, each failing item given the first step of the
// alternative that the interpreter's search for the next `|` would find.
RuleProgram* make_program(Series* rules, uint32_t from, bool is_string) {
    auto* program = new RuleProgram{series_id(rules), from, is_string, 0, rules->stamp, mem.collections, {}, {}, {}};
    program->cells.assign(block_at(rules, from), block_at(rules, rules->tail));
    const uint32_t n = rules->tail - from;
    std::vector<uint32_t> first_step(n + 1, NO_STEP);
    Decoder decoder(*program, rules);
    for (uint32_t i = from; i <= rules->tail; i++) {
        if (i > from && parse_keyword(*block_at(rules, i - 1)) != KW_BAR) continue;
        first_step[i - from] = static_cast<uint32_t>(program->steps.size());
        decoder.alternative(i);
    }
    // The alternative after the first `|` at or after each index.
    std::vector<uint32_t> next_alternative(n + 1, NO_STEP);
    for (uint32_t i = n; i-- > 0;)
        next_alternative[i] = parse_keyword(program->cells[i]) == KW_BAR ? first_step[i + 1] : next_alternative[i + 1];
    std::vector<Step>& steps = program->steps;
    for (size_t i = 0; i < steps.size(); i++) {
        if (!is_item(steps[i].kind)) continue;
        const uint32_t failure = next_alternative[steps[i].next - from];
        steps[i].on_failure = failure == NO_STEP ? nullptr : &steps[failure];
        steps[i].last = steps[i + 1].kind == STEP_SUCCEED;
        if (is_string && (steps[i].kind == STEP_RULE_ONCE || steps[i].kind == STEP_RULE))
            make_choice(*program, steps[i]);
    }
    // The vector moved as it grew: the pointers are taken once it is whole.
    for (Step& step : steps)
        if (step.choice_count) step.choices = program->choices.data() + step.choice_from;
    return program;
}

void drop_program(RuleProgram* program) {
    if (!program) return;
    if (program->users > 0) {
        program->users += RETIRED_USE;
    } else {
        delete program;
        programs_freed++;
    }
}

[[gnu::noinline]] void free_retired_program(RuleProgram& program) {
    delete &program;
    programs_freed++;
}

// Every run ends here, so the test is inline and the free apart.
inline void release_program(RuleProgram& program) {
    if (--program.users == RETIRED_USE) free_retired_program(program);
}

// Keeps a program alive while it runs: a sub-rule or an action may replace
// it in its slot.
struct ProgramUse {
    RuleProgram& program;
    explicit ProgramUse(RuleProgram& p) : program(p) { program.users++; }
    ~ProgramUse() { release_program(program); }
    ProgramUse(const ProgramUse&) = delete;
    ProgramUse& operator=(const ProgramUse&) = delete;
};

// The programs by block, index and kind of input, one per slot; a block
// seen for the first time is noted and interpreted, one seen again gets its
// program.
struct ProgramSlot {
    SeriesId id;
    uint32_t index;
    bool is_string;
    RuleProgram* program;
};
constexpr uint32_t PROGRAM_SLOTS = 256;
ProgramSlot program_slots[PROGRAM_SLOTS];

[[gnu::noinline]] bool cells_unchanged(RuleProgram& program, const Series* rules) {
    const uint32_t n = rules->tail - program.index;
    if (program.cells.size() != n ||
        std::memcmp(program.cells.data(), block_at(rules, program.index), n * sizeof(Value)) != 0)
        return false;
    program.stamp = rules->stamp;
    program.collections = mem.collections;
    return true;
}

inline bool holds(RuleProgram& program, const Series* rules) {
    if (program.stamp == rules->stamp && program.collections == mem.collections) return true;
    return cells_unchanged(program, rules);
}

ProgramSlot& slot_of(SeriesId id, uint32_t index, bool is_string) {
    return program_slots[(id * 7 + index * 2 + is_string) & (PROGRAM_SLOTS - 1)];
}

// A block met for the first time, or again once its program no longer holds.
[[gnu::noinline]] RuleProgram* renew_program(Series* rules, uint32_t index, bool is_string) {
    ProgramSlot& slot = slot_of(series_id(rules), index, is_string);
    if (slot.id != series_id(rules) || slot.index != index || slot.is_string != is_string) {
        drop_program(slot.program);
        slot = ProgramSlot{series_id(rules), index, is_string, nullptr};
        return nullptr;
    }
    drop_program(slot.program);
    slot.program = make_program(rules, index, is_string);
    return slot.program;
}

// Every sub-rule's run asks, so the program found in its slot is answered
// inline; the block's id comes with it, as a value holds it.
inline RuleProgram* find_program(Series* rules, SeriesId id, uint32_t index, bool is_string) {
    if (index > rules->tail) index = rules->tail;
    const ProgramSlot& slot = slot_of(id, index, is_string);
    if (slot.id == id && slot.index == index && slot.is_string == is_string && slot.program &&
        holds(*slot.program, rules))
        return slot.program;
    return renew_program(rules, index, is_string);
}

}  // namespace

RuleProgram* rule_program(Series* rules, SeriesId id, uint32_t index, bool is_string) {
    return find_program(rules, id, index, is_string);
}

namespace {

// The interpreter takes over at a rule index, with the pending capture.
int64_t resume_interpreter(const ParseRun& run, Series* rules, uint32_t index, int64_t start, int64_t p,
                           const Step* target, uint32_t protect) {
    if (target) return parse_resume(run, rules, index, start, p, target->capture, target->capture_word, protect);
    Value none;
    set_none(none);
    return parse_resume(run, rules, index, start, p, KW_NONE, none, protect);
}

// A word's value as a rule reads it, without a call while it has one.
inline const Value& rule_word_value(const Value& word) {
    if (word_is_bound(word)) {
        const Value* v = bound_slot(word);
        if (v->type != T_UNSET) return *v;
    }
    return *get_word_value(word);
}

// A text item at p matched once; the commonest, one byte, without the text routine.
inline ParseRepeat match_text_item(const ParseRun& run, int64_t p, const Value& text) {
    const int64_t at = run.flags & PARSE_ALL ? p : parse_skip_white(run, p);
    const Series* t = series_of(text);
    const uint32_t from = std::min(index_of(text), t->tail);
    const uint32_t length = t->tail - from;
    const bool is_case = run.flags & PARSE_CASE;
    bool matched;
    if (length == 1 && at < run.input->tail) {
        const uint8_t a = *bytes_at(run.input, static_cast<uint32_t>(at));
        const uint8_t b = *bytes_at(t, from);
        matched = a == b || (!is_case && lower_case_table[a] == lower_case_table[b]);
    } else {
        matched = match_text_at(run.input, at, bytes_at(t, from), length, is_case);
    }
    return ParseRepeat{at, at + length, matched ? 1 : 0};
}

// The capture of copy or set; the commonest, a copy of string input, without the general routines.
inline void set_target(const ParseRun& run, const Step& target, int64_t begin, int64_t p) {
    if (!target.copies_text || p <= begin)
        return parse_set_target(run, target.capture, target.capture_word, begin, p);
    const Series* copy = make_bytes(bytes_at(run.input, static_cast<uint32_t>(begin)), static_cast<uint32_t>(p - begin));
    Value v;
    set_series(v, T_STRING, series_id(copy));
    // A bound word of a frame with no protected word takes it at once; the
    // others raise their errors in set_word_value.
    const Value& word = target.capture_word;
    if (target.capture_slot ? !entry_protected(global_words, word_index(word))
                            : word_is_bound(word) && !word_is_protected(frame_at(word_frame(word)), word_index(word)))
        store_changed(target.capture_slot ? *target.capture_slot : *bound_slot(word), v);
    else
        set_word_value(word, v);
}

// A search at p; the commonest, for one separator byte, without the search routine.
inline int64_t search_text_item(const ParseRun& run, int64_t p, const Value& target, bool thru) {
    if (target.type != T_STRING || p > run.input->tail) return parse_string_to(run, p, target, thru);
    const Series* t = series_of(target);
    const uint32_t from = std::min(index_of(target), t->tail);
    if (t->tail - from != 1) return parse_string_to(run, p, target, thru);
    const uint8_t b = *bytes_at(t, from);
    if (!(run.flags & PARSE_CASE) && !parse_caseless_bytes[b]) return parse_string_to(run, p, target, thru);
    const uint8_t* data = bytes_at(run.input, 0);
    const void* hit = std::memchr(data + p, b, static_cast<size_t>(run.input->tail - p));
    return hit ? static_cast<const uint8_t*>(hit) - data + (thru ? 1 : 0) : -1;
}

// One alternative of a choice at p, as its item's step would match it over
// /all input; count -1 when a word's value is no such item.
inline ParseRepeat match_choice_item(const ParseRun& run, int64_t p, const ChoiceItem& item) {
    ChoiceHow how = item.how;
    const Value* value = &item.value;
    if (how == CHOICE_WORD) {
        value = item.global_slot && item.global_slot->type != T_UNSET ? item.global_slot : &rule_word_value(item.value);
        if (value->type == T_CHAR || value->type == T_BITSET)
            how = CHOICE_BYTES;
        else if (value->type == T_STRING && item.min == 1 && item.max == 1)
            how = CHOICE_TEXT;
        else
            return ParseRepeat{p, p, -1};
    }
    switch (how) {
    case CHOICE_TEXT:
        return match_text_item(run, p, *value);
    case CHOICE_BYTES:
        return parse_repeat_bytes(run, p, *value, item.max);
    default:
        return ParseRepeat{p, p, p == run.input->tail ? 1 : 0};
    }
}

// A choice at p: the end of the first alternative that matches, -1 for
// none, or -2 when it must run as a sub-rule.
inline int64_t match_choice_once(const ParseRun& run, int64_t p, const ChoiceItem* items, uint32_t n) {
    for (uint32_t i = 0; i < n; i++) {
        const ParseRepeat r = match_choice_item(run, p, items[i]);
        if (r.count < 0) return -2;
        if (r.count >= items[i].min) return r.end;
    }
    return -1;
}

// A choice's step at p over /all input, while its alternatives hold; count
// -1 when it runs as the sub-rule it is. Apart from the loop, whose
// registers its code would take.
[[gnu::noinline]] ParseRepeat run_choice(const ParseRun& run, int64_t p, const Step& step) {
    if (series_of(step.item.value)->stamp != step.choice_stamp || !(run.flags & PARSE_ALL) ||
        run.depth >= PARSE_MAX_DEPTH || eval.trace_flag)
        return ParseRepeat{p, p, -1};
    const ChoiceItem* items = step.choices;
    const uint32_t n = step.choice_count;
    const int32_t min = step.min;
    const int32_t max = step.max;
    if (min == 1 && max == 1) {
        const int64_t end = match_choice_once(run, p, items, n);
        return ParseRepeat{p, end < 0 ? p : end, end == -2 ? -1 : end == -1 ? 0 : 1};
    }
    int64_t q = p;
    int32_t count = 0;
    while (count < max) {
        parse_count_repetition();
        const int64_t next = match_choice_once(run, q, items, n);
        if (next == -2) return ParseRepeat{p, p, -1};
        if (next < 0) break;
        count++;
        const bool moved = next != q;
        q = next;
        // A rule that does not advance would match the same way again.
        if (!moved) {
            count = std::max(count, min);
            break;
        }
    }
    return ParseRepeat{p, q, count};
}

// The program of the sub-rule `rules` that a step runs: the one it ran last
// while that holds and no program has been freed since, else the one found
// again; null while the block has none.
inline RuleProgram* step_program(const Step& step, Series* s, const Value& rules, bool is_string) {
    RuleProgram* program = step.seen_program;
    if (program && step.seen_frees == programs_freed && holds(*program, s)) return program;
    program = find_program(s, series_id_of(rules), index_of(rules), is_string);
    step.seen_program = program;
    step.seen_frees = programs_freed;
    return program;
}

template <bool Repeats>
int64_t run_steps(const ParseRun& run, RuleProgram& program, Series* rules, int64_t start, uint32_t protect,
                  Repetition* repetition);

// A sub-rule matched once, the commonest repetition, by its program without
// the repetition's loop and hold; the repetition takes it while there is none.
[[gnu::always_inline]] inline ParseRepeat match_rule_once(const ParseRun& run, int64_t p, const Value& rules, const Step& step) {
    if (run.depth >= PARSE_MAX_DEPTH || eval.trace_flag) return parse_repeat_rule(run, p, rules, 1, 1);
    Series* s = series_of(rules);
    RuleProgram* program = step_program(step, s, rules, run.is_string);
    if (!program) return parse_repeat_rule(run, p, rules, 1, 1);
    if (run.is_string && !(run.flags & PARSE_ALL)) p = parse_skip_white(run, p);
    // No count toward the console's poll: sub-rules met once nest only as
    // deep as the depth limit, and each repetition around them counts.
    // The run's answer takes the protect stack back to below the rules it saves.
    const uint32_t item_protect = protect_depth();
    save_value(rules);
    run.depth++;
    const int64_t next = run_steps<false>(run, *program, s, p, item_protect, nullptr);
    run.depth--;
    *run.break_flag = false;
    const bool matched = next >= 0 && next <= run.input->tail;
    return ParseRepeat{p, matched ? next : p, matched ? 1 : 0};
}

// Counts an attempt of a sub-rule's repetition that answered next, as
// parse_repeat_matches does; false when the repetition ends there.
inline bool count_attempt(Repetition& rep, const ParseRun& run, int64_t next) {
    // A break inside the sub-rule may come with a failure; either way it stops here.
    const bool broke = *run.break_flag;
    *run.break_flag = false;
    if (next < 0 || next > run.input->tail) return false;
    rep.count++;
    const bool moved = next != rep.p;
    rep.p = next;
    if (broke) return false;
    // A rule that does not advance would match the same way again.
    if (!moved) {
        rep.count = std::max(rep.count, rep.min);
        return false;
    }
    return rep.count < rep.max;
}

// A sub-rule's repetition from p, between min and max matches. Its program
// is found again before an attempt (an action may change the block or free
// the program), by the step that repeats it when there is one; the
// program's run goes on from attempt to attempt while it holds.
ParseRepeat repeat_sub_rule(const ParseRun& run, int64_t p, const Value& rules, int32_t min, int32_t max,
                            const Step* step) {
    if (step && step->choice_count) {
        const ParseRepeat r = run_choice(run, p, *step);
        if (r.count >= 0) return r;
    }
    const bool skips_white = run.is_string && !(run.flags & PARSE_ALL);
    if (skips_white) p = parse_skip_white(run, p);
    Repetition rep{min, max, skips_white, false, p, 0};
    // An action may leave the sub-rule referred to by nothing else.
    const uint32_t item_protect = protect_depth();
    save_value(rules);
    ParseRun inner = run;
    inner.depth++;
    Series* s = series_of(rules);
    for (bool more = max > 0; more;) {
        parse_count_repetition();
        if (skips_white && rep.count > 0) rep.p = parse_skip_white(run, rep.p);
        if (eval.trace_flag) trace_parse_match(run, rep.p, rules);
        // The interpreter raises the depth error and shows tracing.
        RuleProgram* program = nullptr;
        if (inner.depth <= PARSE_MAX_DEPTH && !eval.trace_flag)
            program = step ? step_program(*step, s, rules, run.is_string)
                           : find_program(s, series_id_of(rules), index_of(rules), run.is_string);
        if (program) {
            run_steps<true>(inner, *program, s, rep.p, protect_depth(), &rep);
            more = !rep.ended;
        } else {
            more = count_attempt(rep, inner, parse_interpret(inner, rep.p, rules));
        }
    }
    restore_protect_depth(item_protect);
    return ParseRepeat{p, rep.p, rep.count};
}

}  // namespace

ParseRepeat parse_repeat_rule(const ParseRun& run, int64_t p, const Value& rules, int32_t min, int32_t max) {
    return repeat_sub_rule(run, p, rules, min, max, nullptr);
}

namespace {

// A program's run; one for a repetition goes on from attempt to attempt.
template <bool Repeats>
int64_t run_steps(const ParseRun& run, RuleProgram& program, Series* rules, int64_t start, uint32_t protect,
                  Repetition* repetition) {
    const ProgramUse use(program);
    uint32_t stamp = rules->stamp;
    const Step* steps = program.steps.data();
    int64_t next;  // the run's answer
    for (;;) {
        int64_t p = start;
        // A pointer, not an index: the loop keeps it in a register where an
        // index went to the stack and was scaled at every step.
        const Step* current = steps;
        for (;;) {
            const Step& step = *current;
            const Value* value = &step.item.value;
            StepKind kind = step.kind;
            Value word_value;
            ParseRepeat r;
            bool changed = false;  // an action changed these rules or turned tracing on
        dispatch:
            switch (kind) {
            case STEP_WORD:
                if (step.global_slot && step.global_slot->type != T_UNSET)
                    word_value = *step.global_slot;
                else
                    word_value = rule_word_value(step.item.value);
                if (std::memcmp(&word_value, &step.seen, sizeof(Value)) != 0) {
                    if (word_value.type == T_INTEGER || parse_keyword(word_value) != KW_NONE) {
                        next = resume_interpreter(run, rules, step.at, start, p, step.capture ? &step : nullptr, protect);
                        goto answered;
                    }
                    step.seen = word_value;
                    step.seen_kind = item_kind(word_value.type, step.min, step.max, run.is_string);
                    step.seen_program = nullptr;
                }
                value = &word_value;
                kind = step.seen_kind;
                // The commonest values, a bitset and a sub-rule, without a second dispatch.
                if (kind == STEP_BYTES) goto bytes;
                if (kind == STEP_RULE_ONCE) goto rule_once;
                goto dispatch;
            case STEP_MARK:
                parse_set_mark(run, step.item.value, p);
                current++;
                continue;
            case STEP_SEEK:
                p = parse_mark_position(run, step.item.value);
                current++;
                continue;
            case STEP_BREAK:
                *run.break_flag = true;
                [[fallthrough]];
            case STEP_SUCCEED:
                restore_protect_depth(protect);
                next = p;
                goto answered;
            case STEP_HAND_OVER:
                next = resume_interpreter(run, rules, step.at, start, p, step.capture ? &step : nullptr, protect);
                goto answered;
            // The items that run no code go on without the test for changed rules.
            case STEP_TEXT:
                r = match_text_item(run, p, *value);
                goto ran_no_code;
            case STEP_BYTES:
            bytes:
                r = parse_repeat_bytes(run, p, *value, step.max);
                goto ran_no_code;
            case STEP_SKIP:
            case STEP_END: {
                const int64_t at = run.flags & PARSE_ALL || !run.is_string ? p : parse_skip_white(run, p);
                const bool matched = kind == STEP_SKIP ? at < run.input->tail : at == run.input->tail;
                r = ParseRepeat{at, matched && kind == STEP_SKIP ? at + 1 : at, matched ? 1 : 0};
                goto ran_no_code;
            }
            case STEP_SEARCH: {
                const Value arg = step.word_arg ? rule_word_value(step.item.arg) : step.item.arg;
                const int64_t at = run.flags & PARSE_ALL ? p : parse_skip_white(run, p);
                const int64_t found = search_text_item(run, at, arg, step.item.keyword == KW_THRU);
                const bool matched = found >= 0 && found <= run.input->tail;
                r = ParseRepeat{at, matched ? found : at, matched ? 1 : 0};
                goto ran_no_code;
            }
            case STEP_ACTION: {
                // Matched once, without moving (or at the tail the action left).
                const int64_t at = run.flags & PARSE_ALL || !run.is_string ? p : parse_skip_white(run, p);
                const uint32_t protect_action = protect_depth();
                save_value(*value);
                p = parse_action(run, at, *value);
                restore_protect_depth(protect_action);
                if (step.capture) set_target(run, step, at, p);
                if (rules->stamp != stamp || eval.trace_flag) {
                    next = resume_interpreter(run, rules, step.next, start, p, nullptr, protect);
                    goto answered;
                }
                goto matched;
            }
            case STEP_RULE_ONCE:
                // A word's sub-rule is never a choice: it comes to the label.
                if (step.choice_count) {
                    r = run_choice(run, p, step);
                    if (r.count >= 0) goto ran_no_code;
                }
            rule_once: {
                const uint32_t actions = parse_actions_run;
                r = match_rule_once(run, p, *value, step);
                changed = actions != parse_actions_run && (rules->stamp != stamp || eval.trace_flag);
                break;
            }
            case STEP_RULE: {
                const uint32_t actions = parse_actions_run;
                r = repeat_sub_rule(run, p, *value, step.min, step.max, &step);
                changed = actions != parse_actions_run && (rules->stamp != stamp || eval.trace_flag);
                break;
            }
            case STEP_GENERAL: {
                RuleItem item{step.item.keyword, *value, step.item.arg};
                if (step.word_arg) {
                    item.arg = rule_word_value(step.item.arg);
                    if (item.keyword == KW_INTO && item.arg.type != T_BLOCK) {
                        next = resume_interpreter(run, rules, step.at, start, p, step.capture ? &step : nullptr, protect);
                        goto answered;
                    }
                }
                const uint32_t actions = parse_actions_run;
                r = parse_repeat(run, p, item, step.min, step.max);
                changed = actions != parse_actions_run && (rules->stamp != stamp || eval.trace_flag);
                break;
            }
            default:
                __builtin_unreachable();
            }
            // After such an action the interpreter goes on from the rules as they now are.
            if (r.count < step.min) {
                if (changed) {
                    next = parse_resume_failed(run, rules, step.next, start, protect);
                    goto answered;
                }
                goto failed;
            }
            p = r.end;
            if (step.capture) set_target(run, step, r.begin, p);
            if (changed) {
                next = resume_interpreter(run, rules, step.next, start, p, nullptr, protect);
                goto answered;
            }
            goto matched;
        ran_no_code:
            if (r.count < step.min) goto failed;
            p = r.end;
            if (step.capture) set_target(run, step, r.begin, p);
        matched:
            if (step.last) {
                restore_protect_depth(protect);
                next = p;
                goto answered;
            }
            current++;
            continue;
        failed:
            p = start;
            if (!step.on_failure) {
                restore_protect_depth(protect);
                next = -1;
                goto answered;
            }
            current = step.on_failure;
        }
    answered:
        if constexpr (!Repeats) {
            return next;
        } else {
            // The next attempt of a repetition runs here while the program
            // holds and tracing stays off; else its caller finds the program again.
            repetition->ended = !count_attempt(*repetition, run, next);
            if (repetition->ended || eval.trace_flag || !holds(program, rules)) return next;
            parse_count_repetition();
            if (repetition->skips_white) repetition->p = parse_skip_white(run, repetition->p);
            start = repetition->p;
            stamp = rules->stamp;
        }
    }
}

}  // namespace

int64_t run_rule_program(const ParseRun& run, RuleProgram& program, Series* rules, int64_t start, uint32_t protect) {
    return run_steps<false>(run, program, rules, start, protect, nullptr);
}
