// The odbc device's tables without a driver: the kind of each described SQL
// type, and how each kind of argument is bound.
#include <gtest/gtest.h>

#include <string>

#include "database/odbc.h"
#include "runtime/memory.h"
#include "runtime/series.h"

namespace {

// Dates and times have different codes in ODBC 2 and ODBC 3, and a driver may describe a column
// with either, so both forms must give the same kind. Wide text types count as plain strings.
TEST(OdbcColumnKinds, OdbcTwoAndThreeCodesAndWideTypes) {
    const struct {
        int sql_type;
        OdbcColumnKind kind;
        bool long_column;
    } cases[] = {
        {SQLT_BIT, COLUMN_LOGIC, false},          {SQLT_TINYINT, COLUMN_INTEGER, false},
        {SQLT_BIGINT, COLUMN_INTEGER, false},     {SQLT_NUMERIC, COLUMN_DECIMAL, false},
        {SQLT_REAL, COLUMN_DECIMAL, false},       {SQLT_DATE, COLUMN_DATE, false},
        {SQLT_TYPE_DATE, COLUMN_DATE, false},     {SQLT_TIMESTAMP, COLUMN_DATE, false},
        {SQLT_TYPE_TIMESTAMP, COLUMN_DATE, false}, {SQLT_TIME, COLUMN_TIME, false},
        {SQLT_TYPE_TIME, COLUMN_TIME, false},     {SQLT_VARBINARY, COLUMN_BINARY, false},
        {SQLT_LONGVARBINARY, COLUMN_BINARY, true}, {SQLT_LONGVARCHAR, COLUMN_STRING, true},
        {SQLT_WCHAR, COLUMN_STRING, false},       {SQLT_WVARCHAR, COLUMN_STRING, false},
        {SQLT_WLONGVARCHAR, COLUMN_STRING, true}, {SQLT_CHAR, COLUMN_STRING, false},
    };
    for (const auto& c : cases) {
        // The code is printed on a mismatch, as the rows of the table have no names.
        EXPECT_EQ(odbc_column_kind(c.sql_type), c.kind) << c.sql_type;
        EXPECT_EQ(odbc_long_column(c.sql_type), c.long_column) << c.sql_type;
    }
}

// The same p serves every kind in turn, so a value left behind by the previous kind would show up
// in the next check.
TEST(OdbcParams, EachArgumentKindHasItsTypesAndSlot) {
    OdbcParam p;
    Value v;
    set_logic(v, true);
    odbc_param_for(v, p);
    EXPECT_EQ(p.c_type, SQLC_BIT);
    EXPECT_EQ(p.length, 1);
    EXPECT_EQ(*static_cast<uint8_t*>(p.data()), 1);

    set_money(v, 1.5);
    odbc_param_for(v, p);
    EXPECT_EQ(p.sql_type, SQLT_DOUBLE);
    EXPECT_EQ(p.text, "1.5") << "money binds its amount";

    set_date(v, pack_date(15, 12, 2026));
    odbc_param_for(v, p);
    EXPECT_EQ(p.sql_type, SQLT_TYPE_DATE);
    EXPECT_EQ(p.number.timestamp.year, 2026);
    // The time is given in seconds: 36000 + 1200 + 30 = 37230 is 10:20:30. Its presence alone
    // turns the date into a timestamp.
    set_date(v, pack_date(15, 12, 2026), 10 * 3600 + 20 * 60 + 30);
    odbc_param_for(v, p);
    EXPECT_EQ(p.sql_type, SQLT_TYPE_TIMESTAMP);
    EXPECT_EQ(p.number.timestamp.hour, 10);
    EXPECT_EQ(p.number.timestamp.second, 30);
    EXPECT_EQ(p.number.timestamp.fraction, 0u);

    set_none(v);
    odbc_param_for(v, p);
    // A null is told by the length, not by the data.
    EXPECT_EQ(p.length, ODBC_NULL_DATA);

    // The limit lies between 255 and 256 bytes: 256 characters need the long type, 255 bytes still
    // fit the ordinary one.
    const std::string long_text(256, 'x');
    set_series(v, T_STRING, series_id(make_bytes(long_text.data(), 256)));
    odbc_param_for(v, p);
    EXPECT_EQ(p.sql_type, SQLT_LONGVARCHAR);
    set_series(v, T_BINARY, series_id(make_bytes(long_text.data(), 255)));
    odbc_param_for(v, p);
    EXPECT_EQ(p.sql_type, SQLT_VARBINARY);
    EXPECT_EQ(p.length, 255);
}

}  // namespace
