/*
 * Checks series_find, called for find and for select, on strings and blocks. Tables of rows pair
 * an argument frame with the printed outcome, where "index n" is the zero-based position of the
 * answer and is left out at the head. Two larger tests build frames in loops and compare the
 * answer's index with reference_find, a slow recursive search written to be easy to follow. One
 * covers combinations of refinements, the other long texts.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "runtime/series_edit.h"
#include "support/series_args.h"

namespace {

using namespace series_args;

// find cells: 0 series, 1 value, 2 /part 3 range, 4 /only, 5 /case, 6 /any,
// 7 /with 8 wild, 9 /skip 10 size, 11 /match, 12 /tail, 13 /last, 14 /reverse.
enum { PART = 2, ONLY = 4, CASE = 5, ANY = 6, WITH = 7, SKIP = 9, MATCH = 11, TAIL = 12, LAST = 13, REVERSE = 14 };

struct Row {
    const char* name;
    Args args;
    const char* expected;
};

// The rows are taken by value and walked by non-const reference, so series_find works on each
// row's own cells in place.
void run_rows(int action, std::vector<Row> rows) {
    for (Row& r : rows)
        EXPECT_EQ(outcome([&] { return series_find(r.args.cell, action); }), r.expected) << r.name;
}

TEST(Find, TextCases) {
    const GcHold hold;  // the cells built here are held by no root
    // With /reverse the whole match must lie before the index: for "bc" in "abcabc" at 5, the
    // match at 4 would end at 6, so 1 answers. With /skip 3 only starts 0 and 3 are tried, which
    // passes over "bc" at 1 and 4. /with turns wildcards on without /any; its first character
    // stands for one character, its second for a run. /match/tail/last tries the last possible
    // start, 3 in "abcbc", and answers that start because the match reaches the tail.
    run_rows(A_FIND, {
        {"letters fold by default", Args().at(0, text("abcABC")).at(1, text("C")), "index 2 \"cABC\""},
        {"case keeps them apart", Args().at(0, text("abcABC")).at(1, text("C")).flag(CASE), "index 5 \"C\""},
        {"last searches from the end", Args().at(0, text("abcabc")).at(1, text("b")).flag(LAST), "index 4 \"bc\""},
        {"reverse searches back from the index", Args().at(0, text("abcabc", 6)).at(1, text("b")).flag(REVERSE),
         "index 4 \"bc\""},
        {"reverse match ends at or before the index", Args().at(0, text("abcabc", 5)).at(1, text("bc")).flag(REVERSE),
         "index 1 \"bcabc\""},
        {"skip tries record starts only", Args().at(0, text("abcabc")).at(1, text("bc")).refine(SKIP, integer(3)),
         "none"},
        {"skip finds a record start", Args().at(0, text("abcabc")).at(1, text("ab")).refine(SKIP, integer(3)),
         "\"abcabc\""},
        {"skip counts from the index", Args().at(0, text("abcabc", 3)).at(1, text("ab")).refine(SKIP, integer(3)),
         "index 3 \"abc\""},
        {"star runs to the last d", Args().at(0, text("hello world")).at(1, text("w*d")).flag(ANY), "index 6 \"world\""},
        {"question mark is one character", Args().at(0, text("abc")).at(1, text("?c")).flag(ANY), "index 1 \"bc\""},
        {"with names the wildcards", Args().at(0, text("abc")).at(1, text("a%c")).refine(WITH, text("%+")), "\"abc\""},
        {"with star stand-in", Args().at(0, text("abcd")).at(1, text("b+")).refine(WITH, text("%+")).flag(TAIL),
         "index 4 \"\""},
        {"star is greedy", Args().at(0, text("abcabc")).at(1, text("a*c")).flag(ANY).flag(TAIL), "index 6 \"\""},
        {"match answers the position after", Args().at(0, text("abc")).at(1, text("ab")).flag(MATCH), "index 2 \"c\""},
        {"match must begin at the index", Args().at(0, text("abc")).at(1, text("bc")).flag(MATCH), "none"},
        {"tail answers the position after", Args().at(0, text("abc")).at(1, text("b")).flag(TAIL), "index 2 \"c\""},
        {"match tail must end at the tail", Args().at(0, text("abcbc")).at(1, text("bc")).flag(MATCH).flag(TAIL),
         "none"},
        {"match tail last answers the start",
         Args().at(0, text("abcbc")).at(1, text("bc")).flag(MATCH).flag(TAIL).flag(LAST), "index 3 \"bc\""},
        {"part limits the range", Args().at(0, text("abcdef")).at(1, text("e")).refine(PART, integer(3)), "none"},
        {"part within range", Args().at(0, text("abcdef")).at(1, text("c")).refine(PART, integer(3)),
         "index 2 \"cdef\""},
        {"a character is its text", Args().at(0, text("abc")).at(1, character('c')), "index 2 \"c\""},
        {"an integer is its text", Args().at(0, text("a12b")).at(1, integer(12)), "index 1 \"12b\""},
        {"a tag keeps its brackets", Args().at(0, text("x<b>y")).at(1, text("b", 0, T_TAG)), "index 1 \"<b>y\""},
        {"a block is its formed values", Args().at(0, text("xab1y")).at(1, block("a b 1")), "index 1 \"ab1y\""},
        {"an empty key finds nothing", Args().at(0, text("abc")).at(1, text("")), "none"},
        {"the series itself", Args().at(0, text("abc")).at(1, text("abc")), "\"abc\""},
    });
}

TEST(Find, BitsetInString) {
    const GcHold hold;  // the cells built here are held by no root
    // Bits for "a" (97) and "b" (98): byte 12, bits 1 and 2.
    Value bits;
    {
        uint8_t bytes[32] = {};
        // 97 is 12 * 8 + 1 and 98 is 12 * 8 + 2, with bits counted from the low end, so the byte
        // is 2 + 4 = 6.
        bytes[12] = 0x06;
        set_series(bits, T_BITSET, series_id(make_bytes(bytes, 32)));
    }
    // The character at the index is not part of a reverse search: from index 4 of "axyzb" the b
    // there is passed over and the a at the head answers.
    run_rows(A_FIND, {
        {"first set character", Args().at(0, text("xyzba")).at(1, bits), "index 3 \"ba\""},
        {"reverse from before the index", Args().at(0, text("axyzb", 4)).at(1, bits).flag(REVERSE), "\"axyzb\""},
        {"within the part", Args().at(0, text("xyzba")).at(1, bits).refine(PART, integer(3)), "none"},
    });
}

TEST(Find, BlockCases) {
    const GcHold hold;  // the cells built here are held by no root
    // Without /only a block key is a run of values, so b c would be found at index 1 of [[b c] b
    // c]; with /only the nested block at the head matches as one value. In a b a b with /skip 2
    // the starts are 0 and 2, both a, so b is not found.
    run_rows(A_FIND, {
        {"a decimal key passes over an integer", Args().at(0, block("x 1")).at(1, decimal(1.0)), "none"},
        {"a datatype finds a value of it", Args().at(0, block("a 1 \"x\"")).at(1, datatype(T_INTEGER)), "index 1 [1 \"x\"]"},
        {"a pseudo-type finds a value in its range", Args().at(0, block("a 1 \"x\"")).at(1, datatype(T_NUMBER)),
         "index 1 [1 \"x\"]"},
        {"a block key is a run of values", Args().at(0, block("a b c d")).at(1, block("b c")), "index 1 [b c d]"},
        {"only keeps the block whole", Args().at(0, block("[b c] b c")).at(1, block("b c")).flag(ONLY), "[[b c] b c]"},
        {"strings fold", Args().at(0, block("\"A\"")).at(1, text("a")), "[\"A\"]"},
        {"case keeps strings apart", Args().at(0, block("\"A\"")).at(1, text("a")).flag(CASE), "none"},
        {"skip looks at record starts", Args().at(0, block("a b a b")).at(1, word("b")).refine(SKIP, integer(2)).flag(LAST),
         "none"},
        {"last finds the last", Args().at(0, block("a b a b")).at(1, word("a")).flag(LAST), "index 2 [a b]"},
        {"tail answers after the run", Args().at(0, block("a b c")).at(1, block("a b")).flag(TAIL), "index 2 [c]"},
        {"an empty block key finds nothing", Args().at(0, block("a")).at(1, block("")), "none"},
    });
}

TEST(Find, NumbersAcrossDatatypes) {
    const GcHold hold;  // the cells built here are held by no root
    Value b;
    {
        const Value cells[] = {integer(1), decimal(2.0), text("a")};
        set_series(b, T_BLOCK, series_id(make_block(cells, 3)));
    }
    // Here the decimal comes first, so the integer key 1 finds nothing in [1.0 2]. In [1 2.0 "a"]
    // the key [1 2] matches: 1 has the exact datatype, and 2 as a later value may equal 2.0.
    const Value ones[] = {decimal(1.0), integer(2)};
    Value c;
    set_series(c, T_BLOCK, series_id(make_block(ones, 2)));
    run_rows(A_FIND, {
        {"a decimal finds its equal", Args().at(0, b).at(1, decimal(2.0)), "index 1 [2.0 \"a\"]"},
        {"the first key value needs the exact datatype", Args().at(0, c).at(1, integer(1)), "none"},
        {"later key values may mix integer and decimal", Args().at(0, b).at(1, block("1 2")), "[1 2.0 \"a\"]"},
    });
}

TEST(Select, Cases) {
    const GcHold hold;  // the cells built here are held by no root
    // Select answers what follows the match: one value or character, or with /skip the rest of the
    // record. In a 1 2 b 3 4 with size 3, b starts the record at 3 and gives [3 4]. Without the
    // final 4 the record is incomplete and the answer is none.
    run_rows(A_SELECT, {
        {"the value after", Args().at(0, block("a 1 b 2")).at(1, word("b")), "2"},
        {"nothing after", Args().at(0, block("a 1 b")).at(1, word("b")), "none"},
        {"a string gives a character", Args().at(0, text("abc")).at(1, text("a")), "#\"b\""},
        {"after a longer key", Args().at(0, text("abc")).at(1, text("ab")), "#\"c\""},
        {"records give the rest of the record",
         Args().at(0, block("a 1 2 b 3 4")).at(1, word("b")).refine(SKIP, integer(3)), "[3 4]"},
        {"a short record gives none", Args().at(0, block("a 1 2 b 3")).at(1, word("b")).refine(SKIP, integer(3)), "none"},
        {"string records give a string", Args().at(0, text("a12b34")).at(1, text("b")).refine(SKIP, integer(3)), "\"34\""},
        {"not found", Args().at(0, block("a 1")).at(1, word("c")), "none"},
    });
}

// ---- the cross product against a plain reference ---------------------------

struct Flags {
    bool is_case, last, reverse, match, tail, any;
    // The distance between tried starts. 1 stands for a search without /skip; 0 is not allowed,
    // since the candidate loop in reference_find would not advance.
    uint32_t skip;
};

// Spells the failing call for the message, with the skip size last, as in: find/last/skip at 0
// "abcabc" "b" 2.
std::string describe(const std::string& text, uint32_t index, const std::string& key, const Flags& f) {
    std::string s = "find";
    if (f.is_case) s += "/case";
    if (f.last) s += "/last";
    if (f.reverse) s += "/reverse";
    if (f.match) s += "/match";
    if (f.tail) s += "/tail";
    if (f.any) s += "/any";
    if (f.skip > 1) s += "/skip";
    s += " at " + std::to_string(index) + " \"" + text + "\" \"" + key + "\"";
    if (f.skip > 1) s += " " + std::to_string(f.skip);
    return s;
}

bool same(char a, char b, bool is_case) {
    // toupper is undefined for negative values, and a plain char above 127 may be negative, hence
    // the casts.
    return a == b || (!is_case && std::toupper(static_cast<unsigned char>(a)) == std::toupper(static_cast<unsigned char>(b)));
}

// The end of the longest match of key[k..] against text[t..end), or -1.
int longest(const std::string& text, size_t t, size_t end, const std::string& key, size_t k, const Flags& f) {
    if (k == key.size()) return static_cast<int>(t);
    if (f.any && key[k] == '*') {
        int best = -1;
        // The star tries each run length, the empty one included, and keeps the furthest end; a
        // failed try gives -1 and cannot win. For a*c in "abcabc" the c at 2 gives end 3 and the c
        // at 5 gives end 6, so 6 is the answer.
        for (size_t e = t; e <= end; e++) best = std::max(best, longest(text, e, end, key, k + 1, f));
        return best;
    }
    // Stands after the star case, because a star may match nothing at the end, and before text[t]
    // is read.
    if (t == end) return -1;
    if (!(f.any && key[k] == '?') && !same(key[k], text[t], f.is_case)) return -1;
    return longest(text, t + 1, end, key, k + 1, f);
}

// The answer's index, or -1 for none.
int reference_find(const std::string& text, uint32_t index, const std::string& key, const Flags& f) {
    // longest would accept an empty key at any start, so it is refused here.
    if (key.empty()) return -1;
    int64_t start = index, end = static_cast<int64_t>(text.size());
    // A reverse search covers the text from the head up to the index, so a match may end at the
    // index but not beyond it.
    if (f.reverse) {
        start = 0;
        end = index;
    }
    int64_t fixed = 0;
    // Counts the key characters that take exactly one text character, which is the shortest
    // possible match: 2 for a*c, 1 for *c*, 0 for * alone. Starts closer to the end than this are
    // not tried.
    for (char c : key) fixed += !(f.any && c == '*');
    if (end - start < fixed) return -1;
    std::vector<int64_t> candidates;
    // Steps count from the index in a forward search and from the head in a reverse one.
    for (int64_t c = start; c <= end - fixed; c += f.skip) candidates.push_back(c);
    if (f.last || f.reverse) std::reverse(candidates.begin(), candidates.end());
    // Cut after the reversal, so /match tries the first start going forward but the last one with
    // /last or /reverse.
    if (f.match) candidates.resize(std::min<size_t>(candidates.size(), 1));
    for (int64_t c : candidates) {
        const int e = longest(text, static_cast<size_t>(c), static_cast<size_t>(end), key, 0, f);
        if (e < 0) continue;
        // Both flags together ask whether the longest match reaches the tail of the whole text,
        // not just the end of the searched range, and then answer its start. Either flag alone
        // answers the position after the match.
        if (f.match && f.tail) return e == static_cast<int>(text.size()) ? static_cast<int>(c) : -1;
        return f.match || f.tail ? e : static_cast<int>(c);
    }
    return -1;
}

TEST(Find, CrossProductAgainstReference) {
    const GcHold hold;  // the cells built here are held by no root
    const std::vector<std::string> texts = {"abcabc", "aAbBaA", "hello world", "", "abcbc", "xaxbxcx"};
    const std::vector<std::string> keys = {"b", "bc", "AB", "a*c", "?c", "*", "b*", "a?a", "x*x", "*c*", "c"};
    int checked = 0;
    for (const std::string& t : texts) {
        for (const std::string& key : keys) {
            for (uint32_t index : {0u, 2u, static_cast<uint32_t>(t.size())}) {
                // The empty text has no index 2.
                if (index > t.size()) continue;
                // The six low bits of the counter switch the six flags, so the 64 values give each
                // combination once.
                for (int bits = 0; bits < 64; bits++) {
                    for (uint32_t skip : {1u, 2u, 3u}) {
                        const Flags f{(bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0, (bits & 8) != 0,
                                      (bits & 16) != 0, (bits & 32) != 0, skip};
                        Args a;
                        a.at(0, text(t.c_str(), index)).at(1, text(key.c_str()));
                        a.flag(CASE, f.is_case).flag(LAST, f.last).flag(REVERSE, f.reverse).flag(MATCH, f.match);
                        a.flag(TAIL, f.tail).flag(ANY, f.any);
                        // A step of 1 is tested by leaving /skip out.
                        if (skip > 1) a.refine(SKIP, integer(static_cast<int32_t>(skip)));
                        const Value r = *series_find(a.cell, A_FIND);
                        const int got = r.type == T_NONE ? -1 : static_cast<int>(index_of(r));
                        const int want = reference_find(t, index, key, f);
                        EXPECT_EQ(got, want) << describe(t, index, key, f) << ": expected "
                                             << (want < 0 ? "none" : "index " + std::to_string(want)) << ", got "
                                             << (got < 0 ? "none" : "index " + std::to_string(got));
                        checked++;
                    }
                }
            }
        }
    }
    // Guards against loops that silently shrink. The empty text has two usable indexes and the
    // five others three, so 17 * 11 keys * 64 * 3 steps gives 35904 checks.
    EXPECT_GT(checked, 10000);
}

// The plain forward search over texts long enough for the windowed search
// (16 or 32 candidates at a time, the last window moved back over the text's
// end), with the key at every place and in either case, and near misses: a
// key's first and last bytes at the right distance with others between.
TEST(Find, LongTextsAgainstReference) {
    const GcHold hold;  // the cells built here are held by no root
    // Few distinct letters, in both cases, make partial matches frequent. The last byte is above
    // 127, so signed and unsigned handling of bytes would show.
    const std::string alphabet = "eErRo x-\xe9";
    const std::vector<std::string> keys = {"error", "ERR", "e", "eR", "e-r", "ee", "Xe", "r\xe9",
                                           "eeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeex"};
    const Flags plain{false, false, false, false, false, false, 1};
    uint32_t seed = 7;
    auto next = [&seed] {
        // A fixed seed gives the same texts on every run. The product wraps at 32 bits, and the
        // upper half is used because the low bits of such a generator repeat quickly.
        seed = seed * 1103515245u + 12345u;
        return seed >> 16;
    };
    int checked = 0;
    // The lengths run from empty through both window sizes to several windows.
    for (size_t length = 0; length <= 100; length++) {
        std::string random;
        for (size_t i = 0; i < length; i++) random += alphabet[next() % alphabet.size()];
        for (const std::string& key : keys) {
            // The text as it came, and with the key in the other case at a place of its own.
            std::string planted = random;
            if (key.size() <= length) {
                // The largest offset is length - key.size(), so the planted key always fits,
                // possibly ending at the tail.
                const size_t at = next() % (length - key.size() + 1);
                for (size_t i = 0; i < key.size(); i++) {
                    const char c = key[i];
                    // Flipping 0x20 swaps the case of an ASCII letter, 0x65 e to 0x45 E. Other
                    // characters must be kept, as the flip would turn them into something that
                    // does not match.
                    planted[at + i] = std::isalpha(static_cast<unsigned char>(c)) ? static_cast<char>(c ^ 0x20) : c;
                }
            }
            for (const std::string& t : {random, planted}) {
                for (uint32_t index : {0u, 1u, 7u, 17u, 33u, static_cast<uint32_t>(length)}) {
                    if (index > length) continue;
                    Args a;
                    a.at(0, text(t.c_str(), index)).at(1, text(key.c_str()));
                    const Value r = *series_find(a.cell, A_FIND);
                    const int got = r.type == T_NONE ? -1 : static_cast<int>(index_of(r));
                    const int want = reference_find(t, index, key, plain);
                    EXPECT_EQ(got, want) << describe(t, index, key, plain) << ": expected "
                                         << (want < 0 ? "none" : "index " + std::to_string(want)) << ", got "
                                         << (got < 0 ? "none" : "index " + std::to_string(got));
                    checked++;
                }
            }
        }
    }
    // 101 lengths give 548 usable indexes in all; with 9 keys and 2 texts that makes 9864 checks.
    EXPECT_GT(checked, 8000);
}

// A failed star match ends a forward search at once, but a backward search
// goes on to earlier starts, where a match may still be.
TEST(Find, BackwardWildcardGoesOnAfterAFailedStar) {
    const GcHold hold;  // the cells built here are held by no root
    Args a;
    // The a at 3 has no c after it. Further back, the a at 0 matches "ac" with the star taking
    // nothing, so the answer is the head.
    a.at(0, text("acxa")).at(1, text("a*c")).flag(ANY).flag(LAST);
    EXPECT_EQ(outcome([&] { return series_find(a.cell, A_FIND); }), "\"acxa\"");
}

}  // namespace
