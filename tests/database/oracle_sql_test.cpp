// The oracle device's tables without a client: placeholders, the bytes and
// external type of each kind of argument, the catalogue queries and the
// value of each column type.
#include "database/oracle_sql.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "database/oci7.h"
#include "runtime/memory.h"
#include "runtime/mold.h"
#include "runtime/series.h"

namespace {

// Cuts the placeholders out of the text by start and length and joins them with spaces, so a wrong
// offset shows as a wrong name. No placeholders give an empty string.
std::string names(const std::string& sql) {
    std::string out;
    for (const OraclePlaceholder& p : oracle_placeholders(reinterpret_cast<const uint8_t*>(sql.data()),
                                                         static_cast<uint32_t>(sql.size())))
        out += (out.empty() ? "" : " ") + sql.substr(p.start, p.length);
    return out;
}

// A doubled quote needs no rule of its own: in 'it''s :no' the first of the two closes the literal
// and the second opens it again, so :no stays inside. In := no name character follows the colon,
// so it is no placeholder, while :out just after it is one.
TEST(OraclePlaceholders, OnlyNamesOutsideQuotesCount) {
    const struct {
        const char* name;
        const char* sql;
        const char* expected;
    } cases[] = {
        {"colon and ampersand names in text order", "select * from t where a = :a and b = &b_2", ":a &b_2"},
        {"a name inside a literal is text", "insert into t values (':x', :y)", ":y"},
        {"a doubled quote closes and opens the literal", "select 'it''s :no' from t where c = :c", ":c"},
        {"PL/SQL assignment starts none", "begin x := 1; :out := x; end;", ":out"},
        {"a lone colon or ampersand at the end", "select 1 from t where a = : and b = &", ""},
        {"an unclosed literal hides the rest", "select ':a from t where :b", ""},
        {"digits and underscores belong to the name", "values (:1, :_x9)", ":1 :_x9"},
    };
    for (const auto& c : cases) EXPECT_EQ(names(c.sql), c.expected) << c.name;
}

// Reads from the start of the series to its tail, whatever position a value may hold.
std::string text_of(const Series* s) { return std::string(reinterpret_cast<const char*>(bytes_at(s, 0)), s->tail); }

Value string_value(const char* text, uint8_t type = T_STRING) {
    Value v;
    set_series(v, type, series_id(make_cstr(text)));
    return v;
}

// A bind gives its place as an offset into buffer, because a vector that grows may move its bytes.
// buffer.data() is therefore asked again after each call, and numbers are copied out with memcpy.
TEST(OracleBindValue, EachKindHasItsExternalTypeAndBytes) {
    std::vector<uint8_t> buffer;
    Value v;
    set_decimal(v, 1.25);
    OracleBind b = oracle_bind_value(v, buffer);
    double d;
    std::memcpy(&d, buffer.data() + b.offset, sizeof d);
    EXPECT_EQ(b.type, OCI_FLOAT);
    EXPECT_EQ(b.length, 8u);
    EXPECT_EQ(d, 1.25);

    set_money(v, 1.5);
    b = oracle_bind_value(v, buffer);
    std::memcpy(&d, buffer.data() + b.offset, sizeof d);
    EXPECT_EQ(b.type, OCI_FLOAT) << "money binds its amount";
    EXPECT_EQ(d, 1.5);

    set_integer(v, -7);
    b = oracle_bind_value(v, buffer);
    int32_t n;
    std::memcpy(&n, buffer.data() + b.offset, sizeof n);
    EXPECT_EQ(b.type, OCI_INTEGER);
    EXPECT_EQ(n, -7);

    // Logic has no external type of its own here and goes as the integer 1.
    set_logic(v, true);
    b = oracle_bind_value(v, buffer);
    std::memcpy(&n, buffer.data() + b.offset, sizeof n);
    EXPECT_EQ(b.type, OCI_INTEGER);
    EXPECT_EQ(n, 1);

    set_none(v);
    b = oracle_bind_value(v, buffer);
    EXPECT_EQ(b.type, OCI_NULL);
    EXPECT_EQ(b.length, 0u);

    Value bytes;
    // The value stands at index 1 of the bytes 01 02 03, so 02 03 has to be sent.
    set_series(bytes, T_BINARY, series_id(make_bytes("\x01\x02\x03", 3)), 1);
    b = oracle_bind_value(bytes, buffer);
    EXPECT_EQ(b.type, OCI_RAW);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer.data() + b.offset), b.length), "\x02\x03")
        << "bytes from the position";

    // These kinds send their bare characters; a tag, for one, goes without its angle brackets.
    for (uint8_t type : {T_STRING, T_ISSUE, T_FILE, T_EMAIL, T_URL, T_TAG}) {
        b = oracle_bind_value(string_value("text", type), buffer);
        EXPECT_EQ(b.type, OCI_VARCHAR2) << int(type);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer.data() + b.offset), b.length), "text") << int(type);
    }
}

// Blocks go as molded text, so the string inside keeps its quotes, and other kinds as formed text.
// The two texts before the time are 7 and 11 bytes long, neither a multiple of 8, so values packed
// without padding would miss the alignment.
TEST(OracleBindValue, BlocksAreMoldedOtherValuesFormedAndEveryValueAlignedTo8) {
    std::vector<uint8_t> buffer;
    Value block;
    set_series(block, T_BLOCK, series_id(make_block(nullptr, 2)));
    append_value(series_of(block), string_value("b"));
    Value one;
    set_integer(one, 1);
    append_value(series_of(block), one);
    OracleBind b = oracle_bind_value(block, buffer);
    EXPECT_EQ(b.type, OCI_VARCHAR2);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer.data() + b.offset), b.length), "[\"b\" 1]");

    Value date;
    set_date(date, pack_date(15, 12, 2026));
    b = oracle_bind_value(date, buffer);
    EXPECT_EQ(b.type, OCI_VARCHAR2);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer.data() + b.offset), b.length), "15-Dec-2026");
    EXPECT_EQ(b.offset % 8, 0u);

    Value time;
    // 3600 + 120 seconds are 1:02; seconds of zero are left out of the text.
    set_time(time, 3600 + 120, 0);
    b = oracle_bind_value(time, buffer);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer.data() + b.offset), b.length), "1:02");
    EXPECT_EQ(b.offset % 8, 0u);
}

// A placeholder keeps the number of its pattern's position, so a third pattern given alone is :p3,
// not :p1. The positions mean name, owner and type for tables, but table, column and owner for
// columns. With no pattern the text ends after the view's name and a space.
TEST(OracleCatalogue, AConditionAndAPlaceholderForEachPatternGiven) {
    const struct {
        bool tables;
        bool given[3];
        const char* expected;
    } cases[] = {
        {true, {false, false, false}, "SELECT * FROM all_catalog "},
        {true, {true, false, false}, "SELECT * FROM all_catalog WHERE (TABLE_NAME LIKE :p1)"},
        {true, {false, false, true}, "SELECT * FROM all_catalog WHERE (TABLE_TYPE LIKE :p3)"},
        {true, {true, true, true},
         "SELECT * FROM all_catalog WHERE (TABLE_NAME LIKE :p1) AND (OWNER LIKE :p2) AND (TABLE_TYPE LIKE :p3)"},
        {false, {true, true, false},
         "SELECT * FROM all_tab_columns WHERE (TABLE_NAME LIKE :p1) AND (COLUMN_NAME LIKE :p2)"},
        {false, {false, false, true}, "SELECT * FROM all_tab_columns WHERE (OWNER LIKE :p3)"},
    };
    for (const auto& c : cases) EXPECT_EQ(oracle_catalogue_sql(c.tables, c.given), c.expected);
}

// Types in the first list are fetched as they are; the rest arrive as text, which
// oracle_column_value then turns into a value.
TEST(OracleColumns, FetchTypeKeepsRawAndLongKindsAndStringsTheRest) {
    for (int type : {9, 23, 24, 94, 95, 112, 113}) EXPECT_EQ(oracle_fetch_type(type), type);
    for (int type : {1, 2, 3, 4, 7, 12, 96, 185, 187}) EXPECT_EQ(oracle_fetch_type(type), OCI_STRING);
}

// Molding shows the kind as well as the content: $2.50 is money where 2.5 would be a decimal. The
// length comes from strlen, so a case cannot contain a zero byte.
std::string molded(int type, const char* text) {
    const Value v = oracle_column_value(type, reinterpret_cast<const uint8_t*>(text), static_cast<uint32_t>(std::strlen(text)));
    return text_of(mold_value(v));
}

// An integer too large for 32 bits, such as 9876543210, becomes a decimal, and money is read with
// or without its sign. Empty text is none for numbers, dates and times, but stays an empty string
// for type 1 and empty bytes for 113. Text that is no number gives none, not an error. The raw
// bytes of "ab" are 61 and 62 in hexadecimal.
TEST(OracleColumns, EachTypeMakesItsValue) {
    const struct {
        int type;
        const char* text;
        const char* expected;
    } cases[] = {
        {2, "12.5", "12.5"},          {4, "1E+100", "1E+100"},      {3, "42", "42"},
        {68, "7", "7"},               {3, "9876543210", "9876543210.0"},
        {7, "$2.50", "$2.50"},        {7, "2.5", "$2.50"},          {12, "15-Dec-2026", "15-Dec-2026"},
        {187, "15-Dec-2026/10:20", "15-Dec-2026/10:20"},            {184, "", "none"},
        {12, "", "none"},             {185, "10:20:30", "10:20:30"}, {185, "", "none"},
        {23, "ab", "#{6162}"},        {113, "", "#{}"},              {1, "text", "\"text\""},
        {1, "", "\"\""},              {96, "x", "\"x\""},            {2, "twelve", "none"},
        {2, "", "none"},
    };
    for (const auto& c : cases) EXPECT_EQ(molded(c.type, c.text), c.expected) << c.type << " " << c.text;
}

}  // namespace
