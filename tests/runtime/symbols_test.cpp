/*
 * Exercises the symbol table: interning turns a spelling into a number, canonical_symbol resolves
 * case variants and aliases to one number, and symbol_name leads back to the text. The tables are
 * global to the process, so numbers are compared with one another instead of with constants, and
 * tests that need an unmet name use a symtest- prefix. Some tests look straight at symbol_table,
 * bind_table and symbol_slots, because growth cannot be seen from the returned numbers. The
 * longest growth check runs as a death test and reports through its exit code.
 */
#include "runtime/symbols.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/memory.h"

namespace {

// Takes the length from tail and does not stop at a NUL, so a wrong stored length shows up as a
// wrong name.
std::string name_of(uint32_t symbol) {
    const Series* s = symbol_name(symbol);
    return std::string(reinterpret_cast<const char*>(s->data), s->tail);
}

// Names no other test interns.
std::string fresh_name(const char* tag, int i) { return std::string("symtest-") + tag + "-" + std::to_string(i); }

// The order of the calls decides the result: the mixed-case spelling is interned first and becomes
// canonical, while the two later ones get numbers of their own that resolve to it.
TEST(Symbols, CaseVariantsShareTheFirstSpelling) {
    const uint32_t first = intern_symbol("Symtest-Print");
    const uint32_t lower = intern_symbol("symtest-print");
    const uint32_t upper = intern_symbol("SYMTEST-PRINT");
    EXPECT_EQ(canonical_symbol(first), first) << "the first spelling met is canonical";
    EXPECT_NE(lower, first);
    EXPECT_NE(upper, lower);
    EXPECT_EQ(canonical_symbol(lower), first);
    EXPECT_EQ(canonical_symbol(upper), first);
    EXPECT_EQ(intern_symbol("symtest-print"), lower) << "a known variant is found again";
    EXPECT_EQ(intern_symbol("Symtest-Print"), first);
    EXPECT_EQ(name_of(first), "Symtest-Print");
    EXPECT_EQ(name_of(lower), "symtest-print");
    // tail counts the bytes of the name, so data[tail] is the byte just after its last letter.
    EXPECT_EQ(symbol_name(upper)->data[symbol_name(upper)->tail], 0) << "names are NUL-terminated";
}

// Either spelling may have been interned before this test runs, so the two canonical numbers are
// compared with each other and neither spelling is assumed to have come first.
TEST(Symbols, PrintAfterPrint) {
    const uint32_t print = intern_symbol("print");
    const uint32_t Print = intern_symbol("Print");
    EXPECT_NE(Print, print);
    EXPECT_EQ(canonical_symbol(Print), canonical_symbol(print));
    EXPECT_EQ(intern_symbol("print"), print);
    EXPECT_EQ(intern_symbol("Print", 5), Print) << "an explicit length reads the same name";
    EXPECT_EQ(intern_symbol("Printer", 5), Print) << "the length cuts the name";
}

// The spelling hash folds case by setting bit 5 of every byte, which also
// merges a few bytes that are not letters: such spellings share a hash but are
// neither the same symbol nor case variants of one another.
TEST(Symbols, SpellingsThatHashAlikeStayApart) {
    const struct {
        const char *a, *b;
    } pairs[] = {
        {"symtest@x", "symtest`x"},  // '@' and '`'
        {"symtest-[", "symtest-{"},  // '[' and '{'
        {"symtest-^12345678", "symtest-~12345678"},  // past the first eight bytes
        {"symtest-1\\", "symtest-1|"},
    };
    for (const auto& p : pairs) {
        const uint32_t a = intern_symbol(p.a);
        const uint32_t b = intern_symbol(p.b);
        // For example '@' is 0x40 and '`' is 0x60, equal once bit 5 is set. If the hashes
        // differed, the checks below would pass without ever putting two colliding names to the
        // test.
        EXPECT_EQ(hash_symbol_name(reinterpret_cast<const uint8_t*>(p.a), strlen(p.a)),
                  hash_symbol_name(reinterpret_cast<const uint8_t*>(p.b), strlen(p.b)))
            << p.a << ": the case must fold these alike";
        EXPECT_NE(a, b) << p.a << " and " << p.b;
        // A lookup that trusted the hash alone would link b to a as a case variant; both must stay
        // their own canonical symbol.
        EXPECT_EQ(canonical_symbol(a), a) << p.a;
        EXPECT_EQ(canonical_symbol(b), b) << p.b << " is no case variant of " << p.a;
        EXPECT_EQ(intern_symbol(p.a), a);
        EXPECT_EQ(intern_symbol(p.b), b);
        EXPECT_EQ(name_of(b), p.b);
    }
}

// The name has to be new to the process: a known one would give back its old number and leave
// last_symbol_number where it was.
TEST(Symbols, NewSymbolsTakeTheNextNumber) {
    const uint32_t before = last_symbol_number();
    const uint32_t s = intern_symbol("symtest-next-number");
    EXPECT_EQ(s, before + 1);
    EXPECT_EQ(last_symbol_number(), s);
    // Both tables are indexed by symbol number, so interning has to add a bind_table entry along
    // with the symbol; -1 there means no slot.
    EXPECT_EQ(as_integer(*block_at(bind_table, s)), -1) << "a new symbol has no global slot";
    EXPECT_EQ(block_at(symbol_table, s)->type, T_SYMBOL);
    EXPECT_EQ(block_at(symbol_table, 0)->type, T_NONE) << "symbol 0 is reserved";
}

// The answers are 2 for identical bytes, 1 for names that differ in ASCII case alone and 0 for the
// rest, including a name that is just the start of the other. In the last row 0xC9 and 0xE9 differ
// in bit 5 as letters do, yet lie outside ASCII and must not fold.
TEST(Symbols, CompareSymbolName) {
    struct Case {
        const char* stored;
        const char* given;
        int expected;
    } cases[] = {
        {"abc", "abc", 2}, {"abc", "ABC", 1}, {"aBc", "AbC", 1}, {"abc", "abd", 0},
        {"abc", "ab", 0},  {"ab", "abc", 0},  {"a-b", "A-B", 1}, {"\xC9t\xE9", "\xE9t\xE9", 0},
    };
    for (const Case& c : cases) {
        Series* s = make_cstr(c.stored);
        const auto* given = reinterpret_cast<const uint8_t*>(c.given);
        EXPECT_EQ(compare_symbol_name(s, given, static_cast<uint32_t>(std::strlen(c.given))), c.expected)
            << c.stored << " vs " << c.given;
        free_series(s);
    }
}

// A refusal answers 0, which cannot be mistaken for an alias because symbol 0 is reserved.
TEST(Symbols, AliasJoinsTheChainOrIsRefused) {
    const uint32_t target = intern_symbol("symtest-alias-target");
    const uint32_t alias = make_symbol_alias(target, "symtest-alias-one", 0);
    ASSERT_NE(alias, 0u);
    EXPECT_EQ(canonical_symbol(alias), target);
    EXPECT_EQ(intern_symbol("symtest-alias-one"), alias);
    // This spelling is first met after the alias exists, so resolving it has to lead past the
    // alias to the target.
    EXPECT_EQ(canonical_symbol(intern_symbol("SYMTEST-ALIAS-ONE")), target) << "a variant of the alias";

    // The first row depends on the alias made above; the other two already resolve to the target
    // without one.
    struct Refusal {
        const char* why;
        const char* name;
    } refusals[] = {
        {"already an alias", "symtest-alias-one"},
        {"a case variant", "SYMTEST-ALIAS-TARGET"},
        {"the symbol itself", "symtest-alias-target"},
    };
    for (const Refusal& r : refusals) EXPECT_EQ(make_symbol_alias(target, r.name, 0), 0u) << r.why;

    const uint32_t global = intern_symbol("symtest-alias-global");
    set_integer(*block_at(bind_table, global), 7);
    EXPECT_EQ(make_symbol_alias(target, "symtest-alias-global", 0), 0u) << "a word with a global slot";
    set_integer(*block_at(bind_table, global), -1);
}

// Here the name already heads its own case variants when it becomes an alias. It keeps its number,
// and the variant that used to resolve to it must now resolve to the target.
TEST(Symbols, AliasBringsItsVariantsAlong) {
    const uint32_t target = intern_symbol("symtest-carry-target");
    const uint32_t name = intern_symbol("symtest-carry");
    const uint32_t variant = intern_symbol("Symtest-Carry");
    ASSERT_EQ(canonical_symbol(variant), name);
    ASSERT_EQ(make_symbol_alias(target, "symtest-carry", 0), name);
    EXPECT_EQ(canonical_symbol(variant), target);
}

TEST(Symbols, OperatorWordsAreOneRun) {
    const char* ops[] = {"+", "-", "*", "/", "//", "**", "and", "or", "xor", "=?",
                         "=", "==", "<>", "!=", "<", ">", "<=", ">=", "!=="};
    // The range includes both ends. With 19 distinct operators all inside a run of 19 numbers, no
    // other symbol can lie between them.
    EXPECT_EQ(op_symbol_range.last - op_symbol_range.first + 1, std::size(ops));
    for (const char* op : ops) EXPECT_TRUE(is_op_symbol(canonical_symbol(intern_symbol(op)))) << op;
    // AND has a number outside the run, so a word must be made canonical before is_op_symbol is
    // asked.
    EXPECT_TRUE(is_op_symbol(canonical_symbol(intern_symbol("AND")))) << "a variant of an operator word";
    EXPECT_FALSE(is_op_symbol(canonical_symbol(intern_symbol("symtest-not-an-op"))));
}

// The second pass starts after all 3000 names are in, so early names are looked up in slots that
// have been rebuilt since they were added.
TEST(Symbols, ManyNamesAreFoundAgain) {
    std::vector<uint32_t> got;
    for (int i = 0; i < 3000; i++) got.push_back(intern_symbol(fresh_name("many", i).c_str()));
    for (int i = 0; i < 3000; i++) {
        const std::string n = fresh_name("many", i);
        EXPECT_EQ(intern_symbol(n.c_str()), got[i]) << n;
        EXPECT_EQ(name_of(got[i]), n);
    }
    // Growth waits for the next intern call, so the table may be slightly over half full: 511
    // symbols in 1021 slots give 1022, within the bound of 1023.
    EXPECT_LE(uint64_t{symbol_count} * 2, uint64_t{symbol_slots->tail} + 2) << "kept about half full";
}

TEST(Symbols, TablesGrowBy256WhenFull) {
    int grown = 0;
    // Two growths are enough to show the step repeats; the limit of 20000 ends the loop if the
    // tables stop growing, and the final check then fails.
    for (int i = 0; grown < 2 && i < 20000; i++) {
        const uint32_t tail = symbol_table->tail;
        const uint32_t rest = symbol_table->rest;
        const uint32_t bind_rest = bind_table->rest;
        // Worked out before the intern call, which moves tail. rest is a size in bytes, hence the
        // factor sizeof(Value), and the 2 keeps spare cells beyond tail.
        const bool full = uint64_t{tail + 2} * sizeof(Value) >= rest;
        intern_symbol(fresh_name("grow", i).c_str());
        if (full) {
            grown++;
            EXPECT_GE(symbol_table->rest, uint64_t{tail + 256 + 2} * sizeof(Value)) << "symbol table at " << tail;
            EXPECT_GE(bind_table->rest, uint64_t{tail + 256 + 2} * sizeof(Value)) << "bind table at " << tail;
        } else {
            EXPECT_EQ(symbol_table->rest, rest) << "no growth with room left at " << tail;
            EXPECT_EQ(bind_table->rest, bind_rest) << "bind table at " << tail;
        }
    }
    EXPECT_EQ(grown, 2);
}

// Runs in a fresh process, where only the operator words are interned yet.
void slot_growth_follows_the_primes() {
    // The parent sees just the exit code and stderr, so a mismatch is printed and the process ends
    // with 1 on the spot.
    auto fail = [](const char* what, uint64_t want, uint64_t got) {
        std::fprintf(stderr, "%s: expected %llu, got %llu\n", what, static_cast<unsigned long long>(want),
                     static_cast<unsigned long long>(got));
        std::_Exit(1);
    };
    // i runs on through every fill loop below, which keeps the names distinct and lets the last
    // loop rebuild any of them from its number.
    int i = 0;
    while (symbol_count < 511) intern_symbol(fresh_name("slots", i++).c_str());
    if (symbol_slots->tail != 1021) fail("slots at 511 symbols", 1021, symbol_slots->tail);
    // A known name adds no symbol, yet this call enlarges the slots: the check for growth comes
    // before the lookup. 511 * 2 = 1022 exceeds 1021, so the size moves to 2039.
    const uint32_t known = intern_symbol("+");
    if (symbol_slots->tail != 2039) fail("slots at the first intern after the 511th", 2039, symbol_slots->tail);
    if (intern_symbol("+") != known) fail("a known name after growth", known, intern_symbol("+"));

    const uint32_t primes[] = {2039, 4093, 8191, 16381, 32749, 65521, 131071, 262139, 524287, 999983};
    // Each round fills until twice the count exceeds p, then interns a known name to set off the
    // growth. For 2039 that happens at 1020 symbols, since 2040 > 2039; the last round leaves the
    // listed sizes behind.
    for (uint32_t p : primes) {
        if (symbol_slots->tail != p) fail("slot size", p, symbol_slots->tail);
        while (uint64_t{symbol_count} * 2 <= p) intern_symbol(fresh_name("slots", i++).c_str());
        intern_symbol("+");
    }
    const uint32_t beyond = symbol_slots->tail;
    if (beyond <= 2 * 999983) fail("past the list the table keeps growing", 2 * 999983 + 1, beyond);
    // Trial division up to the square root; the product is taken in 64 bits so that it cannot
    // wrap.
    for (uint32_t d = 2; uint64_t{d} * d <= beyond; d++)
        if (beyond % d == 0) fail("the size past the list is prime; divisor", 0, d);
    // A sample of about one name in a thousand, enough to notice entries lost while the slots were
    // rebuilt.
    for (int j = 0; j < i; j += 997) {
        const std::string n = fresh_name("slots", j);
        if (name_of(intern_symbol(n.c_str())) != n) fail("a name found again", j, 0);
    }
    std::_Exit(0);
}

// The function ends its own process, so it has to run as a death test: 0 means each size matched,
// and fail exits with 1.
TEST(Symbols, SlotsGrowThroughThePrimesAndBeyond) {
    EXPECT_EXIT(slot_growth_follows_the_primes(), testing::ExitedWithCode(0), "");
}

// The list ends at the 0. find_u32 answers a 1-based position with 0 for absent, while
// find_word_in_symbols answers offsets with -1 or the fallback for absent.
TEST(Symbols, ListLookups) {
    const uint32_t a = intern_symbol("symtest-list-a");
    const uint32_t b = intern_symbol("symtest-list-b");
    const uint32_t c = intern_symbol("symtest-list-c");
    const uint32_t list[] = {a, b, c, 0};
    Value wb, wc, wz;
    // The cell holds the upper-case variant while the list holds the first spelling, so a match
    // requires comparing canonical numbers.
    make_word_cell(wb, intern_symbol("SYMTEST-LIST-B"));
    make_word_cell(wc, c);
    make_word_cell(wz, intern_symbol("symtest-list-z"));
    EXPECT_EQ(find_u32(list, b), 2u);
    EXPECT_EQ(find_u32(list, 12345), 0u);
    EXPECT_EQ(find_word_in_symbols(list, wb, 0, 0, 0), 0) << "without a limit: 0-based after the first item";
    EXPECT_EQ(find_word_in_symbols(list, wc, 0, 0, 0), 1);
    EXPECT_EQ(find_word_in_symbols(list, wz, 0, 0, 0), -1);
    // c is at index 2 and the search starts at 1, so the answer is 2 - 1 = 1.
    EXPECT_EQ(find_word_in_symbols(list, wc, 1, 2, 77), 1) << "relative to the start";
    EXPECT_EQ(find_word_in_symbols(list, wz, 0, 2, 77), 77) << "the fallback";
    EXPECT_EQ(find_word_in_symbols(list, wz, 0, 9999, 77), -1) << "limit 9999 answers -1";
    EXPECT_TRUE(is_symbol_at(list, wb, 1));
    EXPECT_FALSE(is_symbol_at(list, wb, 0));
}

// A word cell keeps the spelling it was given, whereas a frame entry made from it answers the
// canonical symbol.
TEST(Symbols, WordCellHelpers) {
    const uint32_t s = intern_symbol("Symtest-Helper");
    intern_symbol("symtest-helper");
    const uint32_t variant = intern_symbol("symtest-helper");
    Value w, entry;
    make_word_cell(w, variant);
    EXPECT_EQ(w.type, T_WORD);
    EXPECT_TRUE(w.flags & FLAG_UNBOUND);
    EXPECT_EQ(word_symbol(w), variant);
    make_frame_word(entry, w);
    EXPECT_EQ(entry_canonical(entry), s);
    EXPECT_EQ(entry_spec_index(entry), 0u);
    Series* b = make_block(nullptr, 0);
    append_word(b, s);
    EXPECT_EQ(b->tail, 1u);
    EXPECT_EQ(word_symbol(*block_at(b, 0)), s);
    // The end marker after the last cell is not counted in tail, and append_word has to write it
    // anew.
    EXPECT_TRUE(is_end(*block_at(b, 1)));
    free_series(b);
}

}  // namespace
