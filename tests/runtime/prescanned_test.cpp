/*
 * Writes scanned values as image parts, reads them back through an ImageReader and checks that the
 * result equals the scan: the same molded text, the same symbol numbers and, for parts marked
 * PartWords::GLOBAL, the same bindings and order of new words in the global context. The reader's
 * at must meet its end once a part is read. Tests that count symbols or context words use
 * spellings of their own and compare with a count taken before the read.
 */
#include "runtime/prescanned.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/context.h"
#include "runtime/memory.h"
#include "runtime/mold.h"
#include "runtime/scan.h"
#include "runtime/symbols.h"

namespace {

std::string molded(const Value& v) {
    const Series* s = mold_value(v);
    return std::string(reinterpret_cast<const char*>(s->data), s->tail);
}

Value scanned(const char* text) {
    const Value v = *scan_source(text);
    // Saved because callers keep the value in a C++ local while writing, reading and binding go
    // on; the protect depth isn't lowered again in these tests.
    save_value(v);
    return v;
}

// The value a part reads back as, molded; "refused" when no part was written.
std::string read_back(const Value& v) {
    std::string part;
    if (!write_image_part(part, v)) return "refused";
    ImageReader r{reinterpret_cast<const uint8_t*>(part.data()),
                  reinterpret_cast<const uint8_t*>(part.data() + part.size())};
    const Value back = *read_image_part(r);
    // Leftover bytes would mean that writer and reader disagree on the part's length, even if the
    // value looked right.
    if (r.at != r.end) return "part not read to its end";
    return molded(back);
}

class Prescanned : public testing::Test {
protected:
    void SetUp() override { init_scan_stack(); }
};

TEST_F(Prescanned, ScannedValuesReadBackAsScanned) {
    const char* const cases[] = {
        "",
        "a b: :c 'd /e",
        "a/b/c :a/b a/b: 'a/b a/(1 + 2)/3",
        "[1 [2 [3 (4)]]] () []",
        "0 1 -1 63 64 -64 -65 2147483647 -2147483648",
        "1.5 -0.25 $1.50 USD$2 10:30 -0:00:01.5 1-Feb-2003 1-Feb-2003/4:05:06+1:00",
        "#\"a\" #\"^@\" 1x2 -3x4 1.2.3 255.255.255.255.1 none true",
        "\"text\" {braced ^{ text} \"esc^/aped^(tab)\" #issue <tag attr=\"1\">",
        "%file.txt %\"with space\" http://example.com/a?b=c name@example.com",
        "#{00FF10} 64#{AQID} 2#{00000001} #{}",
        "a\nb\n\n  [\n  c\n]\n",
        "Foo FOO foo",
    };
    for (const char* text : cases) {
        const Value v = scanned(text);
        EXPECT_EQ(read_back(v), molded(v)) << text;
    }
}

TEST_F(Prescanned, SpellingsAreInternedAsTheScanMetThem) {
    std::string part;
    ASSERT_TRUE(write_image_part(part, scanned("prescan-one [prescan-two prescan-one] prescan-three")));
    const uint32_t before = last_symbol_number();
    ImageReader r{reinterpret_cast<const uint8_t*>(part.data()),
                  reinterpret_cast<const uint8_t*>(part.data() + part.size())};
    read_image_part(r);
    EXPECT_EQ(last_symbol_number(), before);  // the scan made them already
    // Numbers follow the first meeting in reading order: prescan-one, the nested prescan-two, then
    // prescan-three. The repeated prescan-one takes no new number.
    EXPECT_EQ(intern_symbol("prescan-two"), intern_symbol("prescan-one") + 1);
    EXPECT_EQ(intern_symbol("prescan-three"), intern_symbol("prescan-one") + 2);
}

TEST_F(Prescanned, NewSpellingsNameTheirSymbolsFromThePartItself) {
    // A part whose spellings nothing interned yet, made from a scanned one by
    // renaming its spellings in place (same lengths, their own hashes). The
    // names stay in the part's bytes, so the part lives as long as the program.
    static std::string part;
    ASSERT_TRUE(write_image_part(part, scanned("kept-spelling-a [Kept-Spelling-A kept-spelling-b]")));
    const std::pair<const char*, const char*> renames[] = {
        {"kept-spelling-a", "kept-spelling-x"}, {"Kept-Spelling-A", "Kept-Spelling-X"}, {"kept-spelling-b", "kept-spelling-y"}};
    std::vector<size_t> at;
    for (const auto& [from, to] : renames) {
        // Searching with the terminating zero makes the match end where the stored name ends; p is
        // then the offset of the name's first byte.
        const size_t p = part.find(std::string(from) + '\0');
        ASSERT_NE(p, std::string::npos) << from;
        part.replace(p, std::strlen(to), to);
        const uint32_t hash = hash_symbol_name(reinterpret_cast<const uint8_t*>(to), static_cast<uint32_t>(std::strlen(to)));
        // The low three bytes of the hash go into the bytes before the name, lowest first: bits 0
        // to 7 at p - 4, bits 16 to 23 at p - 2. The byte at p - 1 is left as it was.
        for (int i = 0; i < 3; i++) part[p - 4 + i] = static_cast<char>(hash >> 8 * i);
        at.push_back(p);
    }
    const uint32_t before = last_symbol_number();
    ImageReader r{reinterpret_cast<const uint8_t*>(part.data()),
                  reinterpret_cast<const uint8_t*>(part.data() + part.size())};
    const Value back = *read_image_part(r);
    EXPECT_EQ(r.at, r.end);
    EXPECT_EQ(molded(back), "[kept-spelling-x [Kept-Spelling-X kept-spelling-y]]");
    EXPECT_EQ(last_symbol_number(), before + 3);
    for (size_t i = 0; i < std::size(renames); i++) {
        const uint32_t symbol = intern_symbol(renames[i].second);
        EXPECT_EQ(symbol, before + 1 + i) << renames[i].second;
        const Series* name = symbol_name(symbol);
        EXPECT_EQ(name->data, reinterpret_cast<const uint8_t*>(part.data() + at[i])) << renames[i].second;
        EXPECT_EQ(name->data[name->tail], 0) << renames[i].second;
    }
    EXPECT_EQ(canonical_symbol(intern_symbol("KEPT-spelling-x")), intern_symbol("kept-spelling-x"));
    EXPECT_EQ(canonical_symbol(before + 2), before + 1) << "a case variant joins its canonical symbol";
    // The length argument cuts the spelling to 14 of its 15 characters, so this must equal
    // interning the shorter text; reading on to the zero would find kept-spelling-y instead.
    EXPECT_EQ(intern_symbol("kept-spelling-y", 14), intern_symbol("kept-spelling-"));
}

// The spellings of the global context's words from `first` on, each with
// the prefix of its first `prefix_length` letters left out.
std::vector<std::string> global_words_from(uint32_t first, size_t prefix_length) {
    std::vector<std::string> names;
    const Series* words = frame_words(global_context);
    for (uint32_t i = first; i < words->tail; i++) {
        const Series* name = symbol_name(word_symbol(*block_at(words, i)));
        // The name's length comes from its tail. The prefix must be no longer than the name, or
        // the unsigned subtraction would wrap around.
        names.emplace_back(reinterpret_cast<const char*>(name->data) + prefix_length, name->tail - prefix_length);
    }
    return names;
}

// Whether two blocks hold the same values with the same bindings.
bool same_binding(const Series* a, const Series* b) {
    if (a->tail != b->tail) return false;
    for (uint32_t i = 0; i < a->tail; i++) {
        const Value& x = *block_at(a, i);
        const Value& y = *block_at(b, i);
        if (x.type != y.type) return false;
        // Words are compared as whole cells, symbol and binding included. Values other than words
        // and blocks are compared by type alone, which is why the caller compares the molded text
        // as well.
        if (is_word_type(x.type) && std::memcmp(&x, &y, sizeof(Value)) != 0) return false;
        if (x.type >= T_BLOCK && x.type <= T_LIT_PATH && !same_binding(series_of(x), series_of(y))) return false;
    }
    return true;
}

TEST_F(Prescanned, AGlobalPartIsBoundAsBindingItsScanBindsIt) {
    // Nested blocks, parens and paths; a word met again and in another letter
    // case; a refinement, which binding leaves alone; a word the context has.
    const std::string shape = "@a [@b [@c (@d)] @a/@e] @f: :@g '@h /@refined @b [[@i]] @A print";
    const auto text_for = [&](const char* prefix) {
        std::string t;
        // With the prefix pgr-, @a/@e becomes pgr-a/pgr-e, while print and the punctuation stay as
        // they are.
        for (char c : shape) c == '@' ? t += prefix : t += c;
        return t;
    };
    // Two prefixes of the same length give two sets of words new to the context, so reading and
    // binding both add words, and the lists can be compared once four letters are dropped.
    const std::string read_text = text_for("pgr-"), bound_text = text_for("pgb-");
    bind_global(block_data(series_of(scanned("print"))));

    std::string part;
    ASSERT_TRUE(write_image_part(part, scanned(read_text.c_str()), PartWords::GLOBAL));
    ImageReader r{reinterpret_cast<const uint8_t*>(part.data()),
                  reinterpret_cast<const uint8_t*>(part.data() + part.size())};
    const uint32_t before_read = frame_words(global_context)->tail;
    const Value read = *read_image_part(r, PartWords::GLOBAL);
    save_value(read);
    EXPECT_EQ(r.at, r.end);
    const std::vector<std::string> read_order = global_words_from(before_read, 4);
    EXPECT_EQ(std::count(read_order.begin(), read_order.end(), "refined"), 0) << "a refinement stays unbound";

    const uint32_t before_bind = frame_words(global_context)->tail;
    bind_global(block_data(series_of(scanned(bound_text.c_str()))));
    EXPECT_EQ(read_order, global_words_from(before_bind, 4)) << "new words join the context in binding's order";

    // By now the pgr- words are in the context, so binding the same text again finds them there
    // and yields the cells that the read part should hold.
    const Value rebound = scanned(read_text.c_str());
    bind_global(block_data(series_of(rebound)));
    EXPECT_TRUE(same_binding(series_of(read), series_of(rebound))) << molded(read);
    EXPECT_EQ(molded(read), molded(rebound));
}

TEST_F(Prescanned, WhatAScanDoesNotMakeIsRefused) {
    // The three states tried here are a word with a binding, a block value positioned at its
    // second element, and an object in a cell. write_image_part must return false for them.
    Value bound = scanned("bound-word");
    Value* word = block_at(series_of(bound), 0);
    bind_global(word);
    EXPECT_EQ(read_back(bound), "refused");

    Value at_index = scanned("[a b]");
    set_index(*block_at(series_of(at_index), 0), 1);
    EXPECT_EQ(read_back(at_index), "refused");

    Value holder = scanned("x");
    set_object(*block_at(series_of(holder), 0), global_context);
    EXPECT_EQ(read_back(holder), "refused");
}

}  // namespace
