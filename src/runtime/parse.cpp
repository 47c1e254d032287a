// The block interpreter of the PARSE dialect: alternatives, repetition,
// marks and captures, shared by string and block input. The matchers of
// single items live in parse_string.cpp and parse_block.cpp.
#include "runtime/parse.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "runtime/context.h"
#include "runtime/errors.h"
#include "runtime/eval.h"
#include "runtime/memory.h"
#include "runtime/scan.h"
#include "runtime/symbols.h"
#include "runtime/trace.h"

namespace {

constexpr int32_t REPEAT_MAX = 2147483647;

// The rules being walked: a block and the index of the next rule value.
struct RuleCursor {
    Series* rules;
    uint32_t index;
    bool at_end() const { return index >= rules->tail; }
};

// A rule value whose keyword is known: a path stands for its value, a word
// that is no keyword for its value, anything else for itself.
Value rule_value_of(const Value& item, ParseKeyword keyword) {
    if (item.type == T_PATH) return *get_path_value(item);
    if (item.type == T_WORD && keyword == KW_NONE) return *get_word_value(item);
    return item;
}

// The next rule value through parse_rule_value; `after` names what needs it.
Value next_rule_value(RuleCursor& c, const Value& after) {
    if (c.at_end()) raise_invalid_arg(after);
    return parse_rule_value(*block_at(c.rules, c.index++));
}

RuleItem take_item(const ParseRun& run, RuleCursor& c, const Value& value, ParseKeyword keyword) {
    RuleItem item{keyword, value, {}};
    set_none(item.arg);
    switch (item.keyword) {
    case KW_NONE:
    case KW_SKIP:
    case KW_END:
        break;
    case KW_TO:
    case KW_THRU:
        item.arg = next_rule_value(c, value);
        break;
    case KW_INTO:
        if (run.is_string) raise_invalid_arg(value);
        item.arg = next_rule_value(c, value);
        if (item.arg.type != T_BLOCK) raise_invalid_arg(item.arg);
        break;
    default:
        raise_invalid_arg(value);
    }
    return item;
}

int64_t match_item(const ParseRun& run, int64_t p, const RuleItem& item) {
    const int64_t tail = run.input->tail;
    switch (item.keyword) {
    case KW_SKIP:
        return p < tail ? p + 1 : -1;
    case KW_END:
        return p == tail ? p : -1;
    case KW_TO:
    case KW_THRU:
        return run.is_string ? parse_string_to(run, p, item.arg, item.keyword == KW_THRU)
                             : parse_block_to(run, p, item.arg, item.keyword == KW_THRU);
    case KW_INTO:
        return parse_into(run, p, item.arg);
    default:
        return run.is_string ? parse_string_item(run, p, item.value) : parse_block_item(run, p, item.value);
    }
}

int64_t skip_white(const ParseRun& run, int64_t p) {
    const Series* s = run.input;
    while (p < s->tail && is_lex_space(*bytes_at(s, static_cast<uint32_t>(p)))) p++;
    return p;
}

// A char or bitset item on string input matches one byte or none, so its
// repetition is a scan over the bytes, without the matcher's dispatch per
// byte. Tracing shows each attempt, so it takes the general loop.
bool is_byte_item(const ParseRun& run, const RuleItem& item) {
    if (!run.is_string || item.keyword != KW_NONE || eval.trace_flag) return false;
    return item.value.type == T_BITSET || item.value.type == T_CHAR;
}

// The bytes a char or bitset item matches, as 256 bits.
struct ByteSet {
    uint8_t bits[32];
    bool has(uint8_t c) const { return bits[c >> 3] >> (c & 7) & 1; }
};

// The bytes equal to each byte without case, as a char item compares them.
const std::array<ByteSet, 256>& folded_byte_sets() {
    static const std::array<ByteSet, 256> sets = [] {
        std::array<ByteSet, 256> t{};
        for (int ch = 0; ch < 256; ch++)
            for (int c = 0; c < 256; c++)
                if (upper_case_table[c] == upper_case_table[ch]) t[ch].bits[c >> 3] |= static_cast<uint8_t>(1 << (c & 7));
        return t;
    }();
    return sets;
}

ByteSet byte_set_of(const Value& item, bool is_case) {
    ByteSet set{};
    if (item.type == T_BITSET) {
        const Series* bits = series_of(item);
        std::memcpy(set.bits, bytes_at(bits, 0), std::min<uint32_t>(bits->tail, sizeof set.bits));
        return set;
    }
    if (as_char(item) > 255) return set;
    const auto ch = static_cast<uint8_t>(as_char(item));
    if (!is_case) return folded_byte_sets()[ch];
    set.bits[ch >> 3] = static_cast<uint8_t>(1 << (ch & 7));
    return set;
}

// Up to max matches of the item from p, white space skipped before each
// attempt after the first as the general loop does; answers the position
// after the last match and leaves the number of matches in count.
template <typename Has>
int64_t repeat_bytes(const ParseRun& run, int64_t p, Has has, bool skips_white, int32_t max, int32_t& count) {
    const uint8_t* data = bytes_at(run.input, 0);
    const int64_t tail = run.input->tail;
    if (!skips_white) {
        // Each match is one byte: the count is the length of the run.
        const int64_t from = p;
        const int64_t limit = std::min<int64_t>(tail, p + (max - count));
        while (p < limit && has(data[p])) p++;
        count += static_cast<int32_t>(p - from);
        return p;
    }
    while (count < max) {
        if (count > 0)
            while (p < tail && is_lex_space(data[p])) p++;
        if (p >= tail || !has(data[p])) break;
        p++;
        count++;
    }
    return p;
}

int64_t repeat_byte_item(const ParseRun& run, int64_t p, const Value& item, bool skips_white, int32_t max,
                         int32_t& count) {
    // A bitset with all 256 bits is read where it stands, without a copy.
    if (item.type == T_BITSET && series_of(item)->tail >= sizeof(ByteSet::bits)) {
        const uint8_t* bits = bytes_at(series_of(item), 0);
        return repeat_bytes(run, p, [bits](uint8_t c) { return bits[c >> 3] >> (c & 7) & 1; }, skips_white, max, count);
    }
    const ByteSet set = byte_set_of(item, run.flags & PARSE_CASE);
    return repeat_bytes(run, p, [&set](uint8_t c) { return set.has(c); }, skips_white, max, count);
}

// After a failed alternative: the index after the next `|`, or false.
bool skip_to_next_alternative(RuleCursor& c) {
    while (!c.at_end()) {
        const Value* v = block_at(c.rules, c.index++);
        if (parse_keyword(*v) == KW_BAR) {
            if (eval.trace_flag) {
                Value resume;
                set_series(resume, T_BLOCK, series_id(c.rules), c.index);
                trace_printf("Recover: %r", &resume);
            }
            return true;
        }
    }
    return false;
}

// The block interpreter from the cursor on, with the block's start, the
// position and the pending capture where they stand; the protect stack goes
// back to `protect` when it answers.
int64_t interpret_rules(const ParseRun& run, RuleCursor c, int64_t start, int64_t p, ParseKeyword target_kind,
                        Value target, uint32_t protect) {
    while (!c.at_end()) {
        const Value raw = *block_at(c.rules, c.index);
        const ParseKeyword keyword = parse_keyword(raw);
        if (keyword == KW_BAR) break;
        c.index++;
        if (raw.type == T_SET_WORD) {
            parse_set_mark(run, raw, p);
            continue;
        }
        if (raw.type == T_GET_WORD) {
            p = parse_mark_position(run, raw);
            continue;
        }
        if (keyword == KW_COPY || (keyword == KW_SET && !run.is_string)) {
            if (c.at_end()) raise_invalid_arg(raw);
            const Value word = *block_at(c.rules, c.index);
            if (word.type != T_WORD) raise_invalid_arg(word);
            c.index++;
            target_kind = keyword;
            target = word;
            continue;
        }
        if (keyword == KW_BREAK) {
            *run.break_flag = true;
            restore_protect_depth(protect);
            return p;
        }

        int32_t min = 1;
        int32_t max = 1;
        // The keyword of the raw value stands for the value's when the raw
        // value is a keyword (it is then its own value).
        Value value = rule_value_of(raw, keyword);
        Value prefix = raw;
        ParseKeyword value_keyword = keyword != KW_NONE ? keyword : parse_keyword(value);
        if (value_keyword == KW_OPT || value_keyword == KW_SOME || value_keyword == KW_ANY) {
            min = value_keyword == KW_SOME ? 1 : 0;
            max = value_keyword == KW_OPT ? 1 : REPEAT_MAX;
            value = next_rule_value(c, prefix);
            value_keyword = parse_keyword(value);
        } else if (value.type == T_INTEGER) {
            min = max = as_integer(value);
            prefix = value;
            value = next_rule_value(c, prefix);
            if (value.type == T_INTEGER) {
                max = as_integer(value);
                prefix = value;
                value = next_rule_value(c, prefix);
            }
            value_keyword = parse_keyword(value);
        }
        const RuleItem item = take_item(run, c, value, value_keyword);
        const ParseRepeat r = parse_repeat(run, p, item, min, max);
        if (r.count < min) {
            p = start;
            target_kind = KW_NONE;
            if (!skip_to_next_alternative(c)) {
                restore_protect_depth(protect);
                return -1;
            }
            continue;
        }
        p = r.end;
        if (target_kind != KW_NONE) {
            parse_set_target(run, target_kind, target, r.begin, p);
            target_kind = KW_NONE;
        }
    }
    restore_protect_depth(protect);
    return p;
}

void check_depth(const ParseRun& run) {
    if (run.depth > PARSE_MAX_DEPTH) {
        Value word;
        make_word_cell(word, intern_symbol("parse"));
        raise_error_arg(ERR_LIMIT_HIT, word);
    }
}

int64_t run_rules(const ParseRun& run, uint32_t start, const Value& rules) {
    check_depth(run);
    // The rules are held by the caller: parse's argument, or an item that
    // repeat protects.
    const uint32_t protect = protect_depth();
    Series* s = series_of(rules);
    // Tracing shows each rule as the interpreter reads it.
    if (!eval.trace_flag)
        if (RuleProgram* program = rule_program(s, series_id_of(rules), index_of(rules), run.is_string))
            return run_rule_program(run, *program, s, start, protect);
    Value none;
    set_none(none);
    return interpret_rules(run, RuleCursor{s, index_of(rules)}, start, start, KW_NONE, none, protect);
}

}  // namespace

// A mark: the input at p, a string! for text and a block! for blocks.
void parse_set_mark(const ParseRun& run, const Value& word, int64_t p) {
    Value mark;
    set_series(mark, run.is_string ? T_STRING : T_BLOCK, series_id(run.input), static_cast<uint32_t>(p));
    set_word_value(word, mark);
}

// A get-word moves to the position its value holds on this same input.
int64_t parse_mark_position(const ParseRun& run, const Value& word) {
    const Value v = *get_word_value(word);
    const bool same_kind = run.is_string ? is_string_type(v.type) : v.type == T_BLOCK;
    if (!same_kind || series_of(v) != run.input) raise_invalid_arg(v);
    return std::min<int64_t>(index_of(v), run.input->tail);
}

// The capture of copy or set, once its item has matched from begin to p.
void parse_set_target(const ParseRun& run, ParseKeyword kind, const Value& word, int64_t begin, int64_t p) {
    Value v;
    if (p <= begin) {
        set_none(v);
    } else if (kind == KW_SET) {
        v = *block_at(run.input, static_cast<uint32_t>(begin));
    } else {
        const auto from = static_cast<uint32_t>(begin);
        const auto n = static_cast<uint32_t>(p - begin);
        Series* copy = run.is_string ? make_bytes(bytes_at(run.input, from), n) : copy_block(run.input, from, n, false);
        set_series(v, run.is_string ? T_STRING : T_BLOCK, series_id(copy));
    }
    set_word_value(word, v);
}

namespace {

// A text or a search on string input, matched once: what the general loop
// answers for it, without its dispatch. False for other items, and while
// tracing shows each attempt.
bool match_text_once(const ParseRun& run, int64_t p, const RuleItem& item, ParseRepeat& r) {
    if (!run.is_string || eval.trace_flag) return false;
    const Value& v = item.value;
    const bool is_text = item.keyword == KW_NONE && (v.type == T_STRING || v.type == T_BINARY || v.type == T_EMAIL);
    if (!is_text && item.keyword != KW_TO && item.keyword != KW_THRU) return false;
    if (!(run.flags & PARSE_ALL)) p = skip_white(run, p);
    int64_t next;
    if (is_text) {
        const Series* t = series_of(v);
        const uint32_t from = std::min(index_of(v), t->tail);
        const uint32_t length = t->tail - from;
        next = match_text_at(run.input, p, bytes_at(t, from), length, run.flags & PARSE_CASE) ? p + length : -1;
    } else {
        next = parse_string_to(run, p, item.arg, item.keyword == KW_THRU);
    }
    const bool matched = next >= 0 && next <= run.input->tail;
    r = ParseRepeat{p, matched ? next : p, matched ? 1 : 0};
    return true;
}

}  // namespace

int64_t parse_skip_white(const ParseRun& run, int64_t p) { return skip_white(run, p); }

ParseRepeat parse_repeat_bytes_general(const ParseRun& run, int64_t p, const Value& item, int32_t max) {
    const bool skips_white = !(run.flags & PARSE_ALL);
    if (skips_white) p = skip_white(run, p);
    int32_t count = 0;
    const int64_t end = repeat_byte_item(run, p, item, skips_white, max, count);
    return ParseRepeat{p, end, count};
}

ParseRepeat parse_repeat(const ParseRun& run, int64_t p, const RuleItem& item, int32_t min, int32_t max) {
    ParseRepeat once;
    if (min == 1 && max == 1 && match_text_once(run, p, item, once)) return once;
    const bool skips_white = run.is_string && !(run.flags & PARSE_ALL);
    if (skips_white) p = skip_white(run, p);
    const int64_t begin = p;
    int32_t count = 0;
    if (is_byte_item(run, item)) {
        p = repeat_byte_item(run, p, item.value, skips_white, max, count);
        return ParseRepeat{begin, p, count};
    }
    if (item.keyword == KW_NONE && item.value.type == T_BLOCK)
        return parse_repeat_rule(run, begin, item.value, min, max);
    // An item that runs code (a sub-rule, an action, into) may be the only
    // reference to its series once an action changes the rules; the others
    // match with the rules as they are.
    const uint32_t item_protect = protect_depth();
    if (item.value.type == T_PAREN) save_value(item.value);
    if (item.arg.type == T_BLOCK) save_value(item.arg);
    if (item.keyword == KW_NONE && item.value.type == T_PAREN) {
        p = parse_repeat_matches(run, p, item.value, skips_white, min, max, count,
                                 [&](int64_t at) { return parse_action(run, at, item.value); });
    } else {
        p = parse_repeat_matches(run, p, item.value, skips_white, min, max, count,
                                 [&](int64_t at) { return match_item(run, at, item); });
    }
    restore_protect_depth(item_protect);
    return ParseRepeat{begin, p, count};
}

int64_t parse_interpret(const ParseRun& run, int64_t start, const Value& rules) {
    check_depth(run);
    Value none;
    set_none(none);
    return interpret_rules(run, RuleCursor{series_of(rules), index_of(rules)}, start, start, KW_NONE, none,
                           protect_depth());
}

int64_t parse_resume(const ParseRun& run, Series* rules, uint32_t index, int64_t start, int64_t p,
                     ParseKeyword target_kind, const Value& target, uint32_t protect) {
    return interpret_rules(run, RuleCursor{rules, index}, start, p, target_kind, target, protect);
}

int64_t parse_resume_failed(const ParseRun& run, Series* rules, uint32_t index, int64_t start, uint32_t protect) {
    RuleCursor c{rules, index};
    if (!skip_to_next_alternative(c)) {
        restore_protect_depth(protect);
        return -1;
    }
    Value none;
    set_none(none);
    return interpret_rules(run, c, start, start, KW_NONE, none, protect);
}

ParseKeywordTable parse_keywords;
uint32_t parse_poll_countdown = STACK_CHECK_EVERY * POLL_EVERY;

namespace {

void make_keyword_table() {
    static const char* const names[KW_COUNT] = {nullptr, "skip", "end", "to",  "into", "thru", "copy",
                                                "set",   "some", "any", "opt",  "|",    "break"};
    static std::vector<uint8_t> table;
    std::array<uint32_t, KW_COUNT> symbols{};
    uint32_t highest = 0;
    for (int i = 1; i < KW_COUNT; i++) {
        symbols[i] = canonical_symbol(intern_symbol(names[i]));
        highest = std::max(highest, symbols[i]);
    }
    table.assign(highest + 1, KW_NONE);
    for (int i = 1; i < KW_COUNT; i++) table[symbols[i]] = static_cast<uint8_t>(i);
    parse_keywords = ParseKeywordTable{table.data(), highest};
}

}  // namespace

Value parse_rule_value(const Value& item) { return rule_value_of(item, parse_keyword(item)); }

uint32_t parse_actions_run;

void parse_action_failed(const Value& error) { throw ScriptError{error}; }

int64_t parse_to_index(const ParseRun& run, int32_t n, bool thru) {
    const int64_t position = int64_t{n} - 1 + (thru ? 1 : 0);
    return position < 0 || position > run.input->tail ? -1 : position;
}

int64_t parse_string(Series* input, uint32_t index, const Value& rules, uint32_t flags, uint32_t depth, bool& brk) {
    return run_rules(ParseRun{input, true, flags, depth, &brk}, index, rules);
}

int64_t parse_block(Series* input, uint32_t index, const Value& rules, uint32_t flags, uint32_t depth, bool& brk) {
    return run_rules(ParseRun{input, false, flags, depth, &brk}, index, rules);
}

int64_t parse_series(const Value& input, const Value& rules, uint32_t flags, uint32_t depth) {
    if (!parse_keywords.keyword) make_keyword_table();
    Series* s = series_of(input);
    const uint32_t index = std::min(index_of(input), s->tail);
    bool brk = false;
    return run_rules(ParseRun{s, is_string_type(input.type), flags, depth, &brk}, index, rules);
}

void trace_parse_match(const ParseRun& run, int64_t p, const Value& item) {
    if (!eval.trace_flag) return;
    trace_printf("Match: %r", &item);
    const Series* s = run.input;
    if (!run.is_string) {
        const Value shown = p < s->tail ? *block_at(s, static_cast<uint32_t>(p)) : Value{};
        trace_printf("Input: %r", &shown);
        return;
    }
    char text[61];
    uint32_t n = 0;
    for (int64_t i = p; i < s->tail && n < 60; i++, n++) {
        const char c = static_cast<char>(*bytes_at(s, static_cast<uint32_t>(i)));
        if (c == 0) break;
        text[n] = c;
    }
    text[n] = 0;
    trace_printf("Input: %s", text);
}
