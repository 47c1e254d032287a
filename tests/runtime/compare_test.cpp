/*
 * Pins down how two values order against each other, how a block or a text is searched for an
 * equal, and how much of a series is left or covered by a /part range. Small helpers build the
 * operands, and most tests walk a table whose row names appear in the failure text. The series are
 * made straight from C++, so a test takes a GcHold before it makes its first one. Orderings are
 * checked by sign, except in the byte comparison, where the exact difference counts.
 */
#include "runtime/compare.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "runtime/errors.h"
#include "runtime/memory.h"
#include "runtime/symbols.h"
#include "runtime/types/action_cases.h"
#include "support/molded.h"

namespace {

using namespace cases;

// The symbol comes from interning the spelling as given, so W("abc") and W("ABC") test whether
// words compare equal across case. The word is bound to nothing.
Value W(const char* name) {
    Value v;
    set_unbound_word(v, T_WORD, intern_symbol(name));
    return v;
}

// The value is taken by copy, so only the copy's index moves while the series stays the same one.
// That is how a row gets two positions in one series.
Value At(Value v, uint32_t index) {
    set_index(v, index);
    return v;
}

// Only the type byte changes and the payload stays as it was. This turns a binary into a bitset,
// or gives one series a second datatype.
Value As(uint8_t type, Value v) {
    v.type = type;
    return v;
}

// The two middle arguments stay 0, so two functions made here with the same type differ only in
// `third`.
Value Function(uint8_t type, uint32_t third) {
    Value v;
    set_function(v, type, 0, 0, third);
    return v;
}

Value P(int32_t x, int32_t y) {
    Value v;
    set_pair(v, x, y);
    return v;
}

// Gives -1, 0 or 1: for -2 it is 0 - 1 = -1. The table below therefore leaves the size of the
// answer open and fixes only its direction.
int sign(int n) { return (n > 0) - (n < 0); }

using test_support::molded;

TEST(Compare, OrderOfValues) {
    GcHold hold;  // the cases' series are referenced from nowhere else
    // These two are named so that both operands of a row can share one series. Two calls to Block
    // or Str would give equal contents in different series.
    const Value shared = Block({I(1), I(2)});
    const Value abc = Str("abc");
    struct Case {
        const char* name;
        Value a, b;
        bool is_case;
        int expected;  // the sign
    } table[] = {
        {"datatypes order by number", I(5), Str("a"), false, -1},
        {"integer against an equal decimal", I(1), D(1.0), false, 0},
        {"integer against a smaller decimal", I(2), D(1.5), false, 1},
        {"decimal against an integer", D(1.5), I(2), false, -1},
        {"near-equal decimals", D(0.1 + 0.2), D(0.3), false, 0},
        {"integers by value across the sign", I(-2000000000), I(2000000000), false, -1},
        {"money by amount only", M(1.0, "USD"), M(1.0), false, 0},
        {"money amounts", M(1.0), M(2.0), false, -1},
        {"chars fold without case", C('a'), C('A'), false, 0},
        {"chars by code with case", C('a'), C('A'), true, 1},
        {"logic by payload", L(true), L(false), false, 1},
        {"none is always equal", N(), N(), false, 0},
        {"unset is always equal", U(), U(), false, 0},
        {"datatypes by number", T(T_INTEGER), T(T_STRING), false, -1},
        {"the same native", Function(T_NATIVE, 7), Function(T_NATIVE, 7), false, 0},
        {"natives by function", Function(T_NATIVE, 7), Function(T_NATIVE, 5), false, 1},
        {"words fold without case", W("abc"), W("ABC"), false, 0},
        {"words by spelling", W("abc"), W("abd"), false, -1},
        {"strings fold without case", Str("abc"), Str("ABC"), false, 0},
        {"strings by bytes with case", Str("abc"), Str("ABC"), true, 1},
        {"a shorter string orders first", Str("ab"), Str("abc"), false, -1},
        {"strings from their index", At(Str("xabc"), 1), Str("abc"), false, 0},
        {"an index past the tail is the tail", At(Str("abc"), 5), Str(""), false, 0},
        {"files fold like strings", Text(T_FILE, "A"), Text(T_FILE, "a"), false, 0},
        {"binaries never fold", Bin({0x61}), Bin({0x41}), false, 1},
        {"a shorter binary orders first", Bin({1}), Bin({1, 0}), false, -1},
        {"bitsets always compare with case", As(T_BITSET, Bin({0x61})), As(T_BITSET, Bin({0x41})), false, 1},
        {"blocks compare integers with decimals", Block({I(1), I(2)}), Block({I(1), D(2.0)}), false, 0},
        {"blocks fold strings without case", Block({I(1), Str("a")}), Block({I(1), Str("A")}), false, 0},
        {"blocks keep case when asked", Block({I(1), Str("a")}), Block({I(1), Str("A")}), true, 1},
        {"a block that ends first orders first", Block({I(1)}), Block({I(1), I(2)}), false, -1},
        {"blocks stop at differing datatypes", Block({I(9)}), Block({Str("a")}), false, -1},
        {"one block at one index", shared, shared, false, 0},
        {"one block at two indexes", At(shared, 1), shared, false, 1},
        {"blocks from their index", At(Block({I(0), I(1)}), 1), Block({I(1)}), false, 0},
        {"parens compare like blocks", As(T_PAREN, Block({I(1)})), As(T_PAREN, Block({I(2)})), false, -1},
        {"one string at one index", abc, abc, true, 0},
    };
    // Each row is compared in one direction only. An ordering that must also hold with its
    // operands swapped needs a second row, as integer and decimal have.
    for (const Case& c : table) {
        const int got = sign(compare_values(c.a, c.b, c.is_case));
        // The streamed text, molding included, is evaluated only when the expectation fails.
        EXPECT_EQ(got, c.expected) << c.name << ": " << molded(c.a) << " against " << molded(c.b)
                                   << (c.is_case ? " with case" : "") << ": expected " << c.expected << ", got "
                                   << got;
    }
}

// The text comparison answers the difference of the first differing bytes,
// else the difference of the lengths.
TEST(Compare, BytesGiveTheirDifference) {
    GcHold hold;  // the cases' series are referenced from nowhere else
    // Both sides are folded first, and 'A' - 'C' is -2.
    EXPECT_EQ(compare_bytes(Str("a"), Str("c"), false), -2);
    // The first two bytes agree and the shorter text ends there, so the answer is 5 - 2 = 3.
    EXPECT_EQ(compare_bytes(Str("abcde"), Str("ab"), false), 3);
    EXPECT_EQ(compare_bytes(Str("b"), Str("A"), false), 1) << "folded to upper case";
    // With case kept, the raw codes are subtracted: 98 - 65 = 33, where the folded comparison
    // above gives 1.
    EXPECT_EQ(compare_bytes(Str("b"), Str("A"), true), 'b' - 'A');
}

TEST(Compare, FindValueInBlock) {
    GcHold hold;  // the cases' series are referenced from nowhere else
    // The positions matter to the rows: the word is at 0, the integer at 1, "x" at 2, the decimal
    // at 3 and "X" at 4.
    const Value block = Block({W("a"), I(1), Str("x"), D(2.0), Str("X")});
    struct Case {
        const char* name;
        uint32_t index;
        Value key;
        // Counted from the head of the block, not from the starting index: the search from 3 for
        // "x" skips position 2 and answers 4, not 1. A key that is not found gives -1.
        int32_t expected;
    } table[] = {
        {"a word", 0, W("A"), 0},
        {"an integer finds an equal decimal", 0, I(2), 3},
        {"strings fold", 0, Str("X"), 2},
        {"from the index", 3, Str("x"), 4},
        {"absent", 0, Str("y"), -1},
        {"from the tail", 5, W("a"), -1},
    };
    for (const Case& c : table) {
        const int32_t got = find_value_in_block(series_of(block), c.index, c.key);
        EXPECT_EQ(got, c.expected) << c.name << ": " << molded(c.key) << " from " << c.index;
    }
}

TEST(Compare, EqualTextIgnoringCase) {
    GcHold hold;  // the cases' series are referenced from nowhere else
    // The leading x lets the rows compare from index 1, where "Host" is what remains.
    const Value text = Str("xHost");
    struct Case {
        const char* name;
        uint32_t index;
        const char* text;
        // 2 means the same bytes, 1 equal only once case is folded, and 0 different. The text has
        // to cover everything from the index to the tail, so "Hos" gives 0 although it is a
        // prefix.
        int expected;
    } table[] = {
        {"identical", 1, "Host", 2},
        {"differs in case only", 1, "host", 1},
        {"differs", 1, "hast", 0},
        {"shorter text", 1, "Hos", 0},
        {"longer text", 1, "Hosts", 0},
        {"the whole series", 0, "XHOST", 1},
        {"past the tail", 9, "", 2},
    };
    for (const Case& c : table) {
        const int got = equal_text_i(series_of(text), c.index, c.text, static_cast<uint32_t>(std::strlen(c.text)));
        EXPECT_EQ(got, c.expected) << c.name << ": \"" << c.text << "\" at " << c.index;
    }
}

TEST(Compare, SeriesLength) {
    GcHold hold;  // the cases' series are referenced from nowhere else
    // Length is counted from the index: 3 - 1 = 2.
    EXPECT_EQ(series_length(At(Str("abc"), 1)), 2u);
    EXPECT_EQ(series_length(At(Str("abc"), 3)), 0u);
    // The tail lies before the index here, and a bare unsigned 3 - 7 would wrap to a huge count.
    EXPECT_EQ(series_length(At(Str("abc"), 7)), 0u) << "an index past the tail has nothing left";
    EXPECT_EQ(series_length(Block({I(1), I(2)})), 2u);
}

// A range is either a count or a position in the same series. A backward range is turned into a
// forward one by moving the value's index: from 4 with -2, the index becomes 2 and the count 2.
// Both ends are clipped first, so from 9 in a six-byte text, -2 starts at 6 and ends with index 4.
TEST(PartLength, CountsAndMovesBack) {
    GcHold hold;  // the cases' series are referenced from nowhere else
    const Value text = Str("abcdef");
    const Value block = Block({I(1), I(2), I(3)});
    struct Case {
        const char* name;
        Value v, range;
        int expected_count;  // -1: error 318
        // Looked at only when a count came back; in the rows that expect an error it has no
        // effect.
        uint32_t expected_index;
    } table[] = {
        {"a count", text, I(2), 2, 0},
        {"clipped to the tail", At(text, 4), I(100), 2, 4},
        {"zero", text, I(0), 0, 0},
        {"negative moves back", At(text, 4), I(-2), 2, 2},
        {"not back past the head", At(text, 1), I(-5), 1, 0},
        {"from past the tail counts nothing forward", At(text, 9), I(3), 0, 9},
        {"back from past the tail starts at the tail", At(text, 9), I(-2), 2, 4},
        {"a later position", At(text, 1), At(text, 4), 3, 1},
        {"an earlier position moves back to it", At(text, 4), At(text, 1), 3, 1},
        {"positions past the tail count as the tail", At(text, 9), At(text, 2), 4, 2},
        {"a position past the tail", At(text, 2), At(text, 9), 4, 2},
        {"a block position", block, At(block, 2), 2, 0},
        {"another series", text, Str("abcdef"), -1, 0},
        {"the same series as another datatype", text, As(T_FILE, At(text, 2)), -1, 0},
        {"a paren position is no range", As(T_PAREN, block), As(T_PAREN, At(block, 1)), -1, 0},
        {"a pair", text, P(1, 1), -1, 0},
        {"a decimal", text, D(2.0), -1, 0},
        {"a count for a value that is no series", I(5), I(1), -1, 0},
    };
    for (const Case& c : table) {
        // part_length may move the index of the value it is given, so it works on a copy and the
        // row stays as written.
        Value v = c.v;
        int got;
        try {
            got = static_cast<int>(part_length(v, c.range));
        } catch (const ScriptError& e) {
            // Only the expected error becomes -1. Another one shows up as its negated number, so
            // an unexpected 305 would read as -305 in the failure.
            got = error_code(e.error) == ERR_INVALID_PART ? -1 : -error_code(e.error);
        }
        EXPECT_EQ(got, c.expected_count) << c.name << ": /part " << molded(c.range) << " (-1 is error 318)";
        if (got >= 0) {
            EXPECT_EQ(index_of(v), c.expected_index) << c.name << ": the index afterwards";
        }
    }
}

}  // namespace
