// The PARSE dialect: matching a series against a block of rules (ordered
// alternatives with backtracking, repetition, searching, marks, captures,
// sub-rules and actions), and the split mode that cuts a string into fields.
// A position is an index into the input; a matcher answers the new position,
// or -1 (as does any position past the input's tail) for a failure.
#pragma once
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "runtime/eval.h"
#include "runtime/series.h"
#include "runtime/symbols.h"

constexpr uint32_t PARSE_ALL = 0x1;   // string rules: do not skip white space
constexpr uint32_t PARSE_CASE = 0x2;  // case-sensitive comparisons
constexpr uint32_t PARSE_MAX_DEPTH = 512;

// One run of a rule block over one input series.
struct ParseRun {
    Series* input;
    bool is_string;  // any-string input, matched byte by byte
    uint32_t flags;
    // Raised for the run of a sub-rule and lowered after it: the run is the
    // caller's, not a copy. An error ends the whole parse, so none waits to lower it.
    mutable uint32_t depth;
    bool* break_flag;  // raised by `break`, cleared by the innermost repetition that sees it
};

// Matches the input value from its index against the rules from rules_index;
// any-string input goes through the string rules, the other block kinds
// through the block rules. Answers the final position or -1.
int64_t parse_series(const Value& input, const Value& rules, uint32_t flags, uint32_t depth);

// The block interpreter shared by string and block input.
int64_t parse_string(Series* input, uint32_t index, const Value& rules, uint32_t flags, uint32_t depth, bool& brk);
int64_t parse_block(Series* input, uint32_t index, const Value& rules, uint32_t flags, uint32_t depth, bool& brk);

// One rule value (already through parse_rule_value) at position p.
int64_t parse_string_item(const ParseRun& run, int64_t p, const Value& item);
int64_t parse_block_item(const ParseRun& run, int64_t p, const Value& item);

// The targets of `to` and `thru` (thru answers the position after the match).
int64_t parse_string_to(const ParseRun& run, int64_t p, const Value& target, bool thru);
int64_t parse_block_to(const ParseRun& run, int64_t p, const Value& target, bool thru);

// `into`: the block-type value at p matched to its own tail by the rule.
int64_t parse_into(const ParseRun& run, int64_t p, const Value& rule);

// The words the block interpreter gives a meaning of its own.
enum ParseKeyword : uint8_t {
    KW_NONE, KW_SKIP, KW_END, KW_TO, KW_INTO, KW_THRU, KW_COPY, KW_SET, KW_SOME, KW_ANY, KW_OPT, KW_BAR, KW_BREAK,
    KW_COUNT
};
// The keyword of each canonical symbol up to the highest keyword's, made by
// the first parse_series: every rule value asks, so the answer is one lookup.
struct ParseKeywordTable {
    const uint8_t* keyword;
    uint32_t highest;
};
extern ParseKeywordTable parse_keywords;

// KW_NONE for anything but a keyword word!
inline ParseKeyword parse_keyword(const Value& v) {
    if (v.type != T_WORD) return KW_NONE;
    const uint32_t canonical = canonical_symbol(word_symbol(v));
    return canonical <= parse_keywords.highest ? static_cast<ParseKeyword>(parse_keywords.keyword[canonical]) : KW_NONE;
}

// A rule item ready to be matched: a keyword with its argument (the target
// of to and thru, the rule of into), or a value.
struct RuleItem {
    ParseKeyword keyword;
    Value value;
    Value arg;
};

// An item matched from p between min and max times: where its first match
// began (after white space), where the last ended, and how many were made.
struct ParseRepeat {
    int64_t begin;
    int64_t end;
    int32_t count;
};
ParseRepeat parse_repeat(const ParseRun& run, int64_t p, const RuleItem& item, int32_t min, int32_t max);
// The same for a char or bitset on string input (which runs no code); over
// /all input, a bitset of all 256 bits (as words and fields are scanned) and
// a char of one byte (as lines end) inline.
ParseRepeat parse_repeat_bytes_general(const ParseRun& run, int64_t p, const Value& item, int32_t max);
inline ParseRepeat parse_repeat_bytes(const ParseRun& run, int64_t p, const Value& item, int32_t max) {
    if (!(run.flags & PARSE_ALL)) return parse_repeat_bytes_general(run, p, item, max);
    const uint8_t* data = bytes_at(run.input, 0);
    const int64_t limit = std::min<int64_t>(run.input->tail, p + max);
    int64_t q = p;
    if (item.type == T_BITSET && series_of(item)->tail >= 256 / 8) {
        const uint8_t* bits = bytes_at(series_of(item), 0);
        const auto in = [bits](uint8_t c) { return bits[c >> 3] >> (c & 7) & 1; };
        // Four bytes a test of the limit: fields and words run long.
        while (q + 4 <= limit) {
            if (!in(data[q])) goto scanned;
            if (!in(data[q + 1])) { q += 1; goto scanned; }
            if (!in(data[q + 2])) { q += 2; goto scanned; }
            if (!in(data[q + 3])) { q += 3; goto scanned; }
            q += 4;
        }
        while (q < limit && in(data[q])) q++;
    scanned:;
    } else if (item.type == T_CHAR && as_char(item) <= 255) {
        const auto c = static_cast<uint8_t>(as_char(item));
        if (run.flags & PARSE_CASE)
            while (q < limit && data[q] == c) q++;
        else
            while (q < limit && upper_case_table[data[q]] == upper_case_table[c]) q++;
    } else {
        return parse_repeat_bytes_general(run, p, item, max);
    }
    return ParseRepeat{p, q, static_cast<int32_t>(q - p)};
}
// The same for a sub-rule (a block! value with no keyword), and the white
// space skipped before an item without /all.
ParseRepeat parse_repeat_rule(const ParseRun& run, int64_t p, const Value& rules, int32_t min, int32_t max);
int64_t parse_skip_white(const ParseRun& run, int64_t p);

// Trace lines of the matchers while tracing is on.
void trace_parse_match(const ParseRun& run, int64_t p, const Value& item);

// A repetition whose rule moves back runs up to 2147483647 times: it polls
// the console as often as the evaluator does, so Escape and the signals stop it.
extern uint32_t parse_poll_countdown;
inline void parse_count_repetition() {
    if (--parse_poll_countdown != 0) return;
    parse_poll_countdown = STACK_CHECK_EVERY * POLL_EVERY;
    poll_console();
}

// Up to max matches from p of an item that match(p) tries once, white space
// skipped before each attempt after the first; count is left at the number
// of matches as the rules count them.
template <typename Match>
int64_t parse_repeat_matches(const ParseRun& run, int64_t p, const Value& item, bool skips_white, int32_t min,
                             int32_t max, int32_t& count, Match match) {
    while (count < max) {
        parse_count_repetition();
        if (skips_white && count > 0) p = parse_skip_white(run, p);
        if (eval.trace_flag) trace_parse_match(run, p, item);
        const int64_t next = match(p);
        // A break inside the item (a sub-rule, into) may come with a failure; either way it stops here.
        const bool broke = *run.break_flag;
        *run.break_flag = false;
        if (next < 0 || next > run.input->tail) break;
        count++;
        const bool moved = next != p;
        p = next;
        if (broke) break;
        // A rule that does not advance would match the same way again.
        if (!moved) {
            count = std::max(count, min);
            break;
        }
    }
    return p;
}

// A set-word's mark, a get-word's move, and the capture of copy or set once
// its item has matched from begin to p.
void parse_set_mark(const ParseRun& run, const Value& word, int64_t p);
int64_t parse_mark_position(const ParseRun& run, const Value& word);
void parse_set_target(const ParseRun& run, ParseKeyword kind, const Value& word, int64_t begin, int64_t p);

// The block interpreter taking over a block's matching at a rule index, with
// the block's start, the position and the pending capture where they stand;
// or after a failed item that ended before the index, from the next
// alternative on. The protect stack goes back to `protect` when it answers.
int64_t parse_resume(const ParseRun& run, Series* rules, uint32_t index, int64_t start, int64_t p,
                     ParseKeyword target_kind, const Value& target, uint32_t protect);
int64_t parse_resume_failed(const ParseRun& run, Series* rules, uint32_t index, int64_t start, uint32_t protect);

// Rule blocks met more than once run as programs (parse_program.cpp): the
// block's program for this kind of input, or null while it has none.
struct RuleProgram;
RuleProgram* rule_program(Series* rules, SeriesId id, uint32_t index, bool is_string);
int64_t run_rule_program(const ParseRun& run, RuleProgram& program, Series* rules, int64_t start, uint32_t protect);

// The block interpreter from the block's start (which raises the depth error).
int64_t parse_interpret(const ParseRun& run, int64_t start, const Value& rules);

// Counts the actions run, so a program knows when code may have changed its rules.
extern uint32_t parse_actions_run;

// An action: the paren evaluated; an error! result is thrown. Answers p, or
// the tail when the action shortened the input. Every action step takes it,
// so it is inline, the throw apart.
[[noreturn]] void parse_action_failed(const Value& error);
inline int64_t parse_action(const ParseRun& run, int64_t p, const Value& paren) {
    parse_actions_run++;
    // Errors the matchers raise later stand near the parse call, not the action.
    const Cursor position = eval.eval_position;
    const Value* r = do_block(series_of(paren), index_of(paren));
    eval.eval_position = position;
    if (r->type == T_ERROR) parse_action_failed(*r);
    return std::min<int64_t>(p, run.input->tail);
}

// An absolute position `to n` or `thru n` (n counts from 1), or -1.
int64_t parse_to_index(const ParseRun& run, int32_t n, bool thru);

// A path stands for its value, a keyword for itself, any other word for its value.
Value parse_rule_value(const Value& item);

// Split mode: the fields of the string from its index, cut at the characters
// of `delimiters` (a string, or none for "," and ";"). Answers a block!.
Value* parse_split(const Value& input, const Value& delimiters, uint32_t flags);

// The bytes that no other byte equals without case: a search for one of
// them is a search for the byte itself.
extern const std::array<bool, 256> parse_caseless_bytes;

// Small text routines of the matchers.
int64_t find_char_i(const Series* s, int64_t p, uint32_t c, bool is_case);
// Every text item asks, so it is inline.
inline bool match_text_at(const Series* s, int64_t p, const uint8_t* text, uint32_t length, bool is_case) {
    if (p + length > s->tail) return false;
    const uint8_t* at = bytes_at(s, static_cast<uint32_t>(p));
    if (is_case) return std::memcmp(at, text, length) == 0;
    // Texts mostly meet the bytes as they are written: equal bytes skip the table.
    for (uint32_t i = 0; i < length; i++)
        if (at[i] != text[i] && lower_case_table[at[i]] != lower_case_table[text[i]]) return false;
    return true;
}
int64_t parse_find_text(const Series* s, int64_t p, const uint8_t* text, uint32_t length, bool is_case);

