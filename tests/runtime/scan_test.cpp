/*
 * Checks the source scanner by turning the values it builds back into text and comparing that with
 * expected spellings. The helper scanned hands the outer block to describe_cells, which calls
 * describe on its cells and is called back by it for nested blocks, parens and paths; scan_error
 * keeps only the number a scan raises. Other tests fill a ScanState by hand and read its cursor or
 * line afterwards. The fixture prepares the scan stack before each test, and the two collector
 * tests change the ballast in the global mem, then restore it before asserting.
 */
#include "runtime/scan.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "runtime/errors.h"
#include "runtime/memory.h"
#include "runtime/symbols.h"

namespace {

// The length comes from tail, not from a terminator, so zero bytes inside a binary are kept. The
// copy starts at the head of the series data.
std::string bytes_of(const Value& v) {
    const Series* s = series_of(v);
    return std::string(reinterpret_cast<const char*>(s->data), s->tail);
}

// A word cell carries a symbol, not its spelling; the text is looked up in the symbol's name
// series.
std::string bytes_of_name(const Value& word) {
    const Series* name = symbol_name(word_symbol(word));
    return std::string(reinterpret_cast<const char*>(name->data), name->tail);
}

// Declared ahead because describe and describe_cells call each other.
std::string describe(const Value& v);

// Stops at tail, so the cell behind the last value is not described, although line marks may sit
// on it. An empty block gives an empty string.
std::string describe_cells(const Value& block, const char* separator) {
    std::string out;
    const Series* s = series_of(block);
    for (uint32_t i = 0; i < s->tail; ++i) {
        if (i) out += separator;
        out += describe(*block_at(s, i));
    }
    return out;
}

// Values written much as the language writes them, with the datatype where
// the text alone would not tell.
std::string describe(const Value& v) {
    char buf[64];
    switch (v.type) {
    case T_WORD: return bytes_of_name(v);
    case T_SET_WORD: return bytes_of_name(v) + ":";
    case T_GET_WORD: return ":" + bytes_of_name(v);
    case T_LIT_WORD: return "'" + bytes_of_name(v);
    case T_REFINEMENT: return "/" + bytes_of_name(v);
    case T_NONE: return "#[none]";
    case T_UNSET: return "#[unset!]";
    case T_LOGIC: return as_logic(v) ? "#[true]" : "#[false]";
    case T_INTEGER: return std::to_string(as_integer(v));
    case T_DECIMAL:
        // %g keeps six significant digits, so 2147483648 comes out as 2.14748e+09. This is enough
        // to tell the datatype and rough value, not to compare doubles exactly.
        std::snprintf(buf, sizeof buf, "decimal!%g", as_decimal(v));
        return buf;
    case T_MONEY: {
        // Room for three letters and the closing NUL. Without a currency the text is empty, so
        // $1.50 is written as $1.5.
        char currency[4];
        money_currency(v, currency);
        std::snprintf(buf, sizeof buf, "%s$%g", currency, payload_double(v));
        return buf;
    }
    case T_TIME:
        // The fraction is padded to nine digits so that its place value survives: half a second
        // reads .500000000, not .5 from some other count of nanoseconds.
        std::snprintf(buf, sizeof buf, "time!%d.%09d", time_seconds(v), time_nanoseconds(v));
        return buf;
    case T_DATE: {
        const uint32_t p = date_packed(v);
        std::snprintf(buf, sizeof buf, "date!%u-%u-%u", packed_day(p), packed_month(p), packed_year(p));
        std::string out = buf;
        if (date_has_time(v)) out += "/" + std::to_string(date_seconds(v));
        // Zones are counted in half hours: +1:00 gives z2 and -5:00 gives z-10. A zone of zero is
        // left out, so it reads the same as no zone.
        if (packed_zone(p)) out += "z" + std::to_string(packed_zone(p));
        return out;
    }
    case T_CHAR: return "#\"" + std::to_string(as_char(v)) + "\"";
    case T_PAIR: return std::to_string(pair_x(v)) + "x" + std::to_string(pair_y(v));
    case T_TUPLE: {
        std::string out = "tuple!";
        for (uint32_t i = 0; i < tuple_length(v); ++i) out += (i ? "." : "") + std::to_string(tuple_parts(v)[i]);
        return out;
    }
    case T_STRING: return "\"" + bytes_of(v) + "\"";
    case T_ISSUE: return "#" + bytes_of(v);
    case T_FILE: return "%" + bytes_of(v);
    case T_EMAIL: return "email!" + bytes_of(v);
    case T_URL: return "url!" + bytes_of(v);
    case T_TAG: return "<" + bytes_of(v) + ">";
    case T_BINARY: {
        std::string out = "#{";
        // The unsigned type matters: a byte above 7F held in a signed char would be widened as a
        // negative int, and %02X would print eight digits instead of two.
        for (unsigned char c : bytes_of(v)) {
            std::snprintf(buf, sizeof buf, "%02X", c);
            out += buf;
        }
        return out + "}";
    }
    case T_BLOCK: return "[" + describe_cells(v, " ") + "]";
    case T_PAREN: return "(" + describe_cells(v, " ") + ")";
    // A path that begins with a get-word has no case of its own. Its colon comes from describing
    // the first cell, whereas the marks of set-paths and lit-paths come from the path's type.
    case T_PATH: return describe_cells(v, "/");
    case T_SET_PATH: return describe_cells(v, "/") + ":";
    case T_LIT_PATH: return "'" + describe_cells(v, "/");
    // A type without a case still gives a readable text, so an unexpected value shows up as a
    // mismatch with its type number.
    default: return "type" + std::to_string(v.type);
    }
}

// The scanned block's values, without the outer brackets.
std::string scanned(const char* text) {
    const Value* result = scan_source(text);
    return describe_cells(*result, " ");
}

// The error number a scan raises, 0 when it raises none.
int scan_error(const char* text) {
    // Only ScriptError is turned into a number. Another exception passes through and fails the
    // test that called this.
    try {
        scan_source(text);
    } catch (const ScriptError& e) {
        return error_code(e.error);
    }
    return 0;
}

class Scan : public testing::Test {
protected:
    // Runs before each test of the fixture, so a test that leaves a scan by an error does not hand
    // its leftover stack to the next one.
    void SetUp() override { init_scan_stack(); }
};

TEST_F(Scan, Values) {
    // The expected text is what describe writes, not the source spelling. Times are in seconds:
    // 1:75 is 3600 + 75 * 60 = 8100, and 1:30pm is 13 hours 30 minutes, 48600. Characters are
    // shown by code, so a tab written by name or as hex 09 gives 9 both times.
    struct Case {
        const char* name;
        const char* text;
        const char* expected;
    } cases[] = {
        {"integer", "42", "42"},
        {"integer with separators", "1'000'000", "1000000"},
        {"integer past 32 bits is a decimal", "2147483648", "decimal!2.14748e+09"},
        {"decimal", "1.5", "decimal!1.5"},
        {"decimal with a comma", "1,5", "decimal!1.5"},
        {"decimal without integer part", ".5", "decimal!0.5"},
        {"decimal with exponent", "1e5", "decimal!100000"},
        {"negative decimal", "-.5", "decimal!-0.5"},
        {"tuple", "1.2.3", "tuple!1.2.3"},
        {"pair", "10x20", "10x20"},
        {"negative pair", "-1x-2", "-1x-2"},
        {"date with month name", "1-Jan-2000", "date!1-1-2000"},
        {"date year first", "2000-01-15", "date!15-1-2000"},
        {"date with slashes", "1/2/2000", "date!1-2-2000"},
        {"leap day", "29-Feb-2000", "date!29-2-2000"},
        {"date with time and zone", "1-Jan-2000/10:30+1:00", "date!1-1-2000/37800z2"},
        {"date with a negative zone", "15-Mar-2001/0:00-5:00", "date!15-3-2001/0z-10"},
        {"time", "10:30", "time!37800.000000000"},
        {"time with pm", "1:30pm", "time!48600.000000000"},
        {"time with minutes past 59", "1:75", "time!8100.000000000"},
        {"negative time", "-1:30", "time!-5400.000000000"},
        {"money", "$1.50", "$1.5"},
        {"money with currency", "USD$1.50", "USD$1.5"},
        {"negative money", "-$1", "$-1"},
        {"char", "#\"a\"", "#\"97\""},
        {"char named", "#\"^(tab)\"", "#\"9\""},
        {"char hex", "#\"^(09)\"", "#\"9\""},
        {"string", "\"abc\"", "\"abc\""},
        {"braced string nests", "{a{b}c}", "\"a{b}c\""},
        {"quoted string with a brace", "\"a{b\"", "\"a{b\""},
        {"string escapes", "\"^(foo)^-\"", "\"(foo)\t\""},
        {"binary", "#{0A 0b}", "#{0A0B}"},
        {"binary base 2", "2#{00000001}", "#{01}"},
        {"binary base 64", "64#{AQID}", "#{010203}"},
        {"empty binary", "16#{}", "#{}"},
        {"file", "%dir/file.txt", "%dir/file.txt"},
        {"quoted file", "%\"a b\"", "%a b"},
        {"email", "a@b", "email!a@b"},
        {"url", "x://h/a/b", "url!x://h/a/b"},
        {"url without slashes", "mailto:x", "url!mailto:x"},
        {"issue", "#abc", "#abc"},
        {"tag", "<a href=\"x>y\">", "<a href=\"x>y\">"},
        {"construct none", "#[none]", "#[none]"},
        {"construct true", "#[true]", "#[true]"},
        {"construct false", "#[false]", "#[false]"},
        {"construct unset", "#[unset!]", "#[unset!]"},
    };
    for (const Case& c : cases) EXPECT_EQ(scanned(c.text), c.expected) << c.name << ": " << c.text;
}

TEST_F(Scan, WordsAndPaths) {
    // These rows fix where one token ends and the next begins. In a<b> the word stops before the
    // tag and two values result, while a/b: 1 gives a set-path followed by an integer. Operators
    // made of angle brackets must stay words and not start a tag.
    struct Case {
        const char* name;
        const char* text;
        const char* expected;
    } cases[] = {
        {"word", "abc", "abc"},
        {"set-word", "a:", "a:"},
        {"get-word", ":a", ":a"},
        {"lit-word", "'a", "'a"},
        {"refinement", "/a", "/a"},
        {"slash words", "/ //", "/ //"},
        {"operator words", "+ - < <= <> >= > >> << ** =", "+ - < <= <> >= > >> << ** ="},
        {"sign words", "-- +- -a", "-- +- -a"},
        {"sign set-words", "++: --: +-:", "++: --: +-:"},
        {"word stops at a tag", "a<b>", "a <b>"},
        {"path", "a/b/c", "a/b/c"},
        {"set-path", "a/b: 1", "a/b: 1"},
        {"lit-path", "'a/b", "'a/b"},
        {"get-word path", ":a/b", ":a/b"},
        {"path with integer and paren", "a/1/(b)", "a/1/(b)"},
        {"path with a set integer", "a/1: 2", "a/1: 2"},
        {"words in a block", "[a b] (c)", "[a b] (c)"},
        {"comments are skipped", "a ; note\nb", "a b"},
    };
    for (const Case& c : cases) EXPECT_EQ(scanned(c.text), c.expected) << c.name << ": " << c.text;
}

TEST_F(Scan, LitPathHeadIsAnUnboundWord) {
    const Value* result = scan_source("'a/b");
    const Value* path = block_at(series_of(*result), 0);
    ASSERT_EQ(path->type, T_LIT_PATH);
    const Value* head = block_at(series_of(*path), 0);
    // The quote belongs to the path's type, so the head must be an ordinary word. The text form
    // could not show a mistake here exactly, because describe would only add a second quote.
    EXPECT_EQ(head->type, T_WORD);
    EXPECT_TRUE(head->flags & FLAG_UNBOUND);
}

TEST_F(Scan, ErrorNumbers) {
    // Three numbers are told apart: 200 for a token that cannot be read, 201 for brackets or
    // parens that do not match, and 401 for a decimal too large for a double. A number followed by
    // letters is malformed as a whole; it is not split into a number and a word.
    struct Case {
        const char* name;
        const char* text;
        int code;
    } cases[] = {
        {"exponent without digits", "1E", 200},
        {"letters after digits", "12abc", 200},
        {"tuple of eleven parts", "1.2.3.4.5.6.7.8.9.10.11", 200},
        {"30 February", "30-Feb-2000", 200},
        {"29 February 1900", "29-Feb-1900", 200},
        {"pm above twelve", "13:00pm", 200},
        {"four currency letters", "ABCD$1", 200},
        {"odd hex digits", "#{ABC}", 200},
        {"char too long", "#\"^(escape)\"", 200},
        {"two at signs", "a@b@c", 200},
        {"file with a colon", "%a:b", 200},
        {"angle after a word start", ">x", 200},
        {"string across a line break", "\"a\nb\"", 200},
        {"lone closing brace", "}", 200},
        {"string after a slash", "a/\"x\"", 200},
        {"path ending in a slash", "a/ b", 200},
        {"empty get-word", ": a", 200},
        {"comma alone", ", a", 200},
        {"unknown construct", "#[foo]", 200},
        {"decimal overflow", "1.5e400", 401},
        {"missing bracket", "[a", 201},
        {"missing paren", "(a", 201},
        {"bracket closed by paren", "[a)", 201},
        {"paren closed by bracket", "(a]", 201},
        {"unexpected bracket", "a]", 201},
        {"unexpected paren", "a)", 201},
    };
    for (const Case& c : cases) EXPECT_EQ(scan_error(c.text), c.code) << c.name << ": " << c.text;
}

TEST_F(Scan, RaisedErrorsCarryTheirArguments) {
    struct Case {
        const char* name;
        const char* text;
        int code;
        const char* arg1;
        const char* arg2;
        const char* arg3;
    } cases[] = {
        {"missing bracket names the line where it opened", "x\n  [a\nb", 201, "end-of-script", "]", "(line 2) [a"},
        {"unexpected bracket", "a]", 201, "end-of-block", "[", "(line 1) a]"},
        {"malformed token", "1 1E 2", 200, "decimal", "1E", "(line 1) 1 1E 2"},
        {"bad path", "a/\"x\"", 200, "path", "/", "(line 1) a/\"x\""},
        {"lines counted across CR LF, CR, braces, comments and indentation",
         "a\r\nb\r{x\ny}\n;c\n         d\n\t e ; f\n[g", 201, "end-of-script", "]", "(line 8) [g"},
    };
    for (const Case& c : cases) {
        try {
            scan_source(c.text);
            // Without this a scan that raises nothing would leave the loop body with no check
            // made, and the row would pass.
            ADD_FAILURE() << c.name << ": no error";
        } catch (const ScriptError& e) {
            EXPECT_EQ(error_code(e.error), c.code) << c.name;
            const Value* arg1 = error_field(e.error, ERROR_ARG1);
            const Value* arg2 = error_field(e.error, ERROR_ARG2);
            const Value* arg3 = error_field(e.error, ERROR_ARG3);
            // Leaves the test before the checks below dereference a null field.
            ASSERT_TRUE(arg1 && arg2 && arg3) << c.name << ": an error without its object";
            EXPECT_EQ(bytes_of(*arg1), c.arg1) << c.name;
            EXPECT_EQ(bytes_of(*arg2), c.arg2) << c.name;
            EXPECT_EQ(bytes_of(*arg3), c.arg3) << c.name;
        }
    }
}

TEST_F(Scan, SyntaxErrorArguments) {
    ScanState s;
    const char* text = "x\n   [a b";
    init_scan_state(s, reinterpret_cast<const uint8_t*>(text), static_cast<uint32_t>(std::strlen(text)));
    s.line = 2;
    s.line_start = s.begin + 2;
    const uint8_t closer = ']';
    Value args[3];
    // The token text goes in as a pointer and a length of 1; closer is a single byte with no NUL
    // behind it.
    syntax_error_args(s, TOKEN_END_OF_SCRIPT, &closer, 1, args);
    EXPECT_EQ(bytes_of(args[0]), "end-of-script");
    EXPECT_EQ(bytes_of(args[1]), "]");
    EXPECT_EQ(bytes_of(args[2]), "(line 2) [a b");
}

TEST_F(Scan, LineMarks) {
    const Value* result = scan_source("a\nb [c\n]\n");
    const Series* top = series_of(*result);
    // The cells are indexed next, so a wrong count must end the test first.
    ASSERT_EQ(top->tail, 3u);
    EXPECT_FALSE(block_at(top, 0)->marks & MARK_NEW_LINE) << "a";
    EXPECT_TRUE(block_at(top, 1)->marks & MARK_NEW_LINE) << "b follows a line break";
    EXPECT_FALSE(block_at(top, 2)->marks & MARK_NEW_LINE) << "[c] stands on b's line";
    const Series* inner = series_of(*block_at(top, 2));
    // The inner block holds only c, so index 1 is the cell at its tail. A break before the closing
    // bracket has no value to follow it and is kept on that end cell; the outer block does the
    // same at index 3.
    EXPECT_TRUE(block_at(inner, 1)->marks & MARK_NEW_LINE) << "a line break before ] marks the end";
    EXPECT_TRUE(block_at(top, 3)->marks & MARK_NEW_LINE) << "a line break before the end of the text";
}

TEST_F(Scan, LinesAreCounted) {
    ScanState s;
    const char* text = "a\r\nb\r{x\ny}\n;c\nd";
    init_scan_state(s, reinterpret_cast<const uint8_t*>(text), static_cast<uint32_t>(std::strlen(text)));
    while (scan_token(s) != TOKEN_END_OF_SCRIPT) {
    }
    EXPECT_EQ(s.line, 6u);
}

TEST_F(Scan, TextEndsAtNul) {
    const char text[] = "a\0b";
    // The length of 3 covers the b behind the NUL. Taking it from strlen would hide that byte and
    // prove nothing about the scanner's own stop.
    const Value* result = scan_source(reinterpret_cast<const uint8_t*>(text), 3);
    EXPECT_EQ(describe_cells(*result, " "), "a");
}

// Line breaks, comments and indentation between values are counted by the
// block builder itself: the new-line marks must come out as a token-by-token
// count would give them (the error rows above check the line numbers).
TEST_F(Scan, LineBreaksBetweenValues) {
    // The mark is a flag, not a count: a comment, a blank line and an indented line before b leave
    // the same single mark as one plain break would.
    const Value* result = scan_source("a ;x\n\n        b\r\n c ;y");
    const Series* top = series_of(*result);
    ASSERT_EQ(top->tail, 3u);
    EXPECT_TRUE(block_at(top, 1)->marks & MARK_NEW_LINE) << "b after a comment, a blank line and indentation";
    EXPECT_TRUE(block_at(top, 2)->marks & MARK_NEW_LINE) << "c after CR LF";
    EXPECT_FALSE(block_at(top, 3)->marks & MARK_NEW_LINE) << "a comment that ends the text is no line break";
}

// Texts that stop right after a token, with no NUL after them: each is
// scanned from a buffer of its exact size, so that a read past it shows.
TEST_F(Scan, TokensEndingTheText) {
    // The rows cover words, strings, comments and blanks as the last thing in the text.
    // Indentation runs to the end with seven and with eight blanks, and once meets a value after
    // eight. CR LF and CR inside braces come back as LF.
    struct Case {
        const char* text;
        const char* expected;
    } cases[] = {
        {"abc", "abc"},
        {"a-long-word-of-many-bytes", "a-long-word-of-many-bytes"},
        {"x:", "x:"},
        {"\"abc\"", "\"abc\""},
        {"{a\nb}", "\"a\nb\""},
        {"{a\r\nb\rc}", "\"a\nb\nc\""},
        {"\"a^/b\"", "\"a\nb\""},
        {"a\n        ", "a"},
        {"a\n        b", "a b"},
        {"a\n       ", "a"},
        {"a ; comment", "a"},
        {"a\r", "a"},
    };
    for (const Case& c : cases) {
        // The length leaves out the terminator of the literal, and only these n bytes are copied.
        const size_t n = std::strlen(c.text);
        const std::unique_ptr<uint8_t[]> exact(new uint8_t[n]);
        std::memcpy(exact.get(), c.text, n);
        EXPECT_EQ(describe_cells(*scan_source(exact.get(), static_cast<uint32_t>(n)), " "), c.expected) << c.text;
    }
}

TEST_F(Scan, DeepNestingIsAStackError) {
    // The brackets are not closed either, so the stack limit has to be met before the end of the
    // text; otherwise the scan would give 201 for a missing bracket.
    const std::string deep(1000000, '[');
    EXPECT_EQ(scan_error(deep.c_str()), ERR_STACK_OVERFLOW);
    EXPECT_EQ(scanned("[[1]]"), "[[1]]") << "the scanner works again after the stack error";
}

TEST_F(Scan, DeepPathsAreAStackError) {
    std::string deep;
    // One round opens a path and a paren inside it, so the nesting goes through both kinds of
    // level rather than through blocks alone.
    for (int i = 0; i < 300000; ++i) deep += "a/(";
    EXPECT_EQ(scan_error(deep.c_str()), ERR_STACK_OVERFLOW);
}

TEST_F(Scan, LongBlocksGrowTheStack) {
    std::string text;
    // This text is wide where the tests above are deep: 5000 short blocks side by side at one
    // level, which must be scanned without a stack error.
    for (int i = 0; i < 5000; ++i) {
        text += '[';
        text += std::to_string(i);
        text += " x] ";
    }
    const Value* result = scan_source(text.c_str());
    const Series* top = series_of(*result);
    ASSERT_EQ(top->tail, 5000u);
    // The last block is checked in full, since a growing stack that lost or moved values wrongly
    // would show there.
    EXPECT_EQ(describe(*block_at(top, 4999)), "[4999 x]");
}

// A collection at every allocation: a value the builder left unrooted would
// be freed under it and show as a wrong result or a collector fault.
TEST_F(Scan, ValuesSurviveACollectionAtEveryAllocation) {
    mem.ballast_limit = 0;
    mem.ballast = 0;
    std::string text;
    for (int i = 0; i < 40; ++i) text += "[\"s\" #{01} %f a/b/(c \"d\") #[true] <t> x@y u:v] ";
    // The result is turned into an ordinary string at once, so the comparison below does not touch
    // collected memory.
    const std::string got = scanned(text.c_str());
    mem.ballast_limit = BALLAST_LIMIT;
    mem.ballast = BALLAST_LIMIT;
    std::string expected;
    for (int i = 0; i < 40; ++i)
        expected += std::string(i ? " " : "") + "[\"s\" #{01} %f a/b/(c \"d\") #[true] <t> email!x@y url!u:v]";
    EXPECT_EQ(got, expected);
}

// The collector is held off while a scan runs (all it makes is reachable from
// the scan stack); the collection asked for meanwhile runs when the scan ends,
// so scanning again and again without evaluating does not pile up garbage.
TEST_F(Scan, CollectionAskedForDuringAScanRunsAtItsEnd) {
    // A ballast this small is used up by the scan's first allocations, so a collection is asked
    // for while values are still being built.
    mem.ballast = 1;
    const uint32_t before = mem.collections;
    const std::string got = scanned("[a \"b\" [c #{01}]] d/e 1.5");
    // Put back before the checks, so that later work runs with the usual collection rate whether
    // they pass or fail.
    mem.ballast = BALLAST_LIMIT;
    EXPECT_EQ(mem.collections, before + 1) << "one collection, after the scan";
    EXPECT_FALSE(mem.gc_pending);
    EXPECT_EQ(got, "[a \"b\" [c #{01}]] d/e decimal!1.5");
}

TEST_F(Scan, OneValueMode) {
    ScanState s;
    const char* text = "1 2 3";
    init_scan_state(s, reinterpret_cast<const uint8_t*>(text), 5);
    // With this mode the scan stops after one value. The cursor then stands directly behind it, at
    // offset 1 on the blank, so 2 and 3 are left unread.
    s.mode = SCAN_ONE_VALUE;
    const Value* result = scan_to_result(s, 0);
    EXPECT_EQ(describe_cells(*result, " "), "1");
    EXPECT_EQ(s.cursor - s.begin, 1);
}

TEST_F(Scan, HeaderSearch) {
    struct Case {
        const char* name;
        const char* text;
        int found;
        int64_t position;
    } cases[] = {
        {"at the start", "VANTO [] a", 1, 0},
        {"after comments and blank lines", "; note\n\n  vanto\n [title: 1]", 1, 10},
        {"embedded in a page", "<p>\n[VANTO [] x]", -1, 4},
        {"followed by other text", "VANTO is here [", 0, -1},
        {"absent", "print 1", 0, -1},
    };
    for (const Case& c : cases) {
        const auto* text = reinterpret_cast<const uint8_t*>(c.text);
        const auto n = static_cast<uint32_t>(std::strlen(c.text));
        ScanState s;
        init_scan_state(s, text, n);
        EXPECT_EQ(find_script_header(s), c.found) << c.name;
        // Without a header there is no position to rely on, so the byte before the cursor is read
        // only when something was found.
        if (c.found) {
            EXPECT_EQ(s.cursor[-1], '[') << c.name << ": cursor after the header's [";
        }
        EXPECT_EQ(find_header_pos(text, n), c.position) << c.name;
    }
}

TEST_F(Scan, TextRoutines) {
    EXPECT_EQ(str_icmp("Hello", "hELLO"), 0);
    EXPECT_LT(str_icmp("abc", "abd"), 0);
    // Only the first five bytes count; the differing letters behind them are not compared.
    EXPECT_EQ(str_nicmp("VANTO x", "vanto y", 5), 0);
    uint32_t n = 0;
    const auto* hex = reinterpret_cast<const uint8_t*>("1aF)");
    // The last two arguments are the least and the greatest number of digits. The scan ends at the
    // paren and returns its address. With a greatest number of 2 the third digit makes it refuse
    // the text, rather than stop after two.
    EXPECT_EQ(scan_hex(hex, hex + 4, n, 1, 4), hex + 3);
    EXPECT_EQ(n, 0x1AFu);
    EXPECT_EQ(scan_hex(hex, hex + 4, n, 1, 2), nullptr) << "more digits than the maximum";
}

}  // namespace
