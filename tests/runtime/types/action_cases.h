// Running one action on cells built in C++, and describing values in the
// language's own terms for failure messages.
#pragma once
#include <gtest/gtest.h>

#include <charconv>
#include <cstring>
#include <initializer_list>
#include <string>

#include "runtime/datatypes.h"
#include "runtime/errors.h"
#include "runtime/memory.h"
#include "runtime/mold.h"

namespace cases {

// These makers return a cell by value, so table rows can nest them, as in Block({I(1), I(2)}).
inline Value I(int32_t n) { Value v; set_integer(v, n); return v; }
inline Value D(double d) { Value v; set_decimal(v, d); return v; }
inline Value L(bool b) { Value v; set_logic(v, b); return v; }
inline Value N() { Value v; set_none(v); return v; }
inline Value U() { Value v; set_unset(v); return v; }
inline Value C(uint32_t c) { Value v; set_char(v, c); return v; }
inline Value T(uint8_t type) { Value v; set_datatype_value(v, type); return v; }
// The letters are packed into the bytes of one 32-bit number, so currency must be at most three
// letters: describe reads back three, and the buffer has four bytes.
inline Value M(double d, const char* currency = "") {
    uint32_t c = 0;
    std::memcpy(&c, currency, std::strlen(currency));
    Value v;
    set_money(v, d, c);
    return v;
}
// Both numbers go into the cell as raw 32-bit fields; a negative time keeps its bit pattern
// through the casts.
inline Value Time(int32_t seconds, int32_t nanoseconds = 0) {
    Value v;
    set_cell(v, T_TIME, static_cast<uint32_t>(seconds), static_cast<uint32_t>(nanoseconds));
    return v;
}
// A date of day, month and year, optionally with a zone (30-minute units) and a time of day.
inline Value Date(uint32_t day, uint32_t month, uint32_t year, int32_t zone = 0, uint32_t seconds = DATE_NO_TIME,
                  int32_t nanoseconds = 0) {
    Value v;
    set_date(v, pack_date(day, month, year, zone), seconds, nanoseconds);
    return v;
}
inline Value P(int32_t x, int32_t y) { Value v; set_pair(v, x, y); return v; }
// An empty list is allowed and gives a tuple of length 0, which describe shows in a form of its
// own.
inline Value Tup(std::initializer_list<uint8_t> parts) {
    Value v;
    set_tuple(v, parts.begin(), static_cast<uint8_t>(parts.size()));
    return v;
}
inline Value Block(std::initializer_list<Value> values) {
    Value v;
    set_series(v, T_BLOCK, series_id(make_block(values.begin(), static_cast<uint32_t>(values.size()))));
    return v;
}
inline Value Str(const char* text) {
    Value v;
    set_string(&v, text, static_cast<uint32_t>(std::strlen(text)));
    return v;
}
// Relabels a string cell, so type must be a datatype that keeps its content the way a string does.
inline Value Text(uint8_t type, const char* text) {
    Value v = Str(text);
    v.type = type;
    return v;
}
// The length comes from the list, so zero bytes are part of the content.
inline Value Bin(std::initializer_list<uint8_t> bytes) {
    Value v;
    set_series(v, T_BINARY, series_id(make_bytes(bytes.begin(), static_cast<uint32_t>(bytes.size()))));
    return v;
}

// to_chars writes the shortest text that reads back as the same double, so different numbers give
// different texts. A whole number such as 2 becomes 2.0 to stand apart from an integer; the search
// for e and n leaves exponents, inf and nan as they are.
inline std::string decimal_text(double d) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, d);
    std::string s(buf, r.ptr);
    if (s.find_first_of(".en") == std::string::npos) s += ".0";
    return s;
}

// same_outcome compares these texts, so whatever a case leaves out is not checked. A datatype
// without a case of its own shows its name alone: a row that expects a block checks the datatype,
// not the contents.
inline std::string describe(const Value& v) {
    switch (v.type) {
    case T_NONE: return "none";
    case T_UNSET: return "unset";
    case T_LOGIC: return as_logic(v) ? "true" : "false";
    case T_INTEGER: return std::to_string(as_integer(v));
    case T_DECIMAL: return decimal_text(as_decimal(v));
    case T_CHAR: return "#\"" + std::string(1, static_cast<char>(as_char(v))) + "\"";
    case T_DATATYPE: return std::string(datatype_name_table[datatype_of(v)]) + "!";
    case T_MONEY: {
        // Three letters are copied into four zeroed bytes, so the last one ends the text. The sign
        // is put before the currency, which is why the amount is negated below.
        char letters[4] = {};
        const uint32_t c = money_currency(v);
        std::memcpy(letters, &c, 3);
        const double a = money_amount(v);
        return std::string(a < 0 ? "-" : "") + letters + "$" + decimal_text(a < 0 ? -a : a);
    }
    case T_PAIR: return std::to_string(pair_x(v)) + "x" + std::to_string(pair_y(v));
    case T_TUPLE: {
        // Every part shown, so lengths that mold alike (1.2 and 1.2.0) differ.
        if (tuple_length(v) == 0) return "to tuple! []";
        std::string text;
        for (uint8_t i = 0; i < tuple_length(v); ++i) text += (i ? "." : "") + std::to_string(tuple_parts(v)[i]);
        return text;
    }
    case T_STRING: {
        // Starts at the cell's index, so two cells at different places in one series are described
        // differently.
        const Series* s = series_of(v);
        std::string text = "\"";
        text.append(reinterpret_cast<const char*>(bytes_at(s, index_of(v))), units_left(s, index_of(v)));
        return text += '"';
    }
    case T_TIME:
    case T_DATE: {
        const Series* text = mold_value(v);
        return std::string(reinterpret_cast<const char*>(bytes_at(text, 0)), text->tail);
    }
    // The test against T_MAX keeps a corrupt type byte from reading beyond the name table.
    default: return std::string("#[") + (v.type < T_MAX ? datatype_name_table[v.type] : "?") + "!]";
    }
}

// The result of an action, or the number of the error it raised.
struct Outcome {
    // Meaningful while error is 0; otherwise it is a zeroed cell.
    Value value;
    int error;
};

inline std::string describe(const Outcome& o) {
    return o.error ? "error " + std::to_string(o.error) : describe(o.value);
}

// The argument cells of one call, copied so a table row owns them.
struct Cells {
    // Room for four arguments; further ones are dropped without notice, so a row that needs more
    // requires a larger array here.
    Value cells[4];
    int count;
    Cells(std::initializer_list<Value> values) : cells{}, count(0) {
        for (const Value& v : values)
            if (count < 4) cells[count++] = v;
    }
};

// Cells past the given ones are none, as unused refinements are.
inline Outcome run_action(int action, const Cells& given) {
    Value args[8];
    for (Value& v : args) set_none(v);
    for (int i = 0; i < given.count; ++i) args[i] = given.cells[i];
    try {
        // The result is copied out of the returned pointer before args goes out of scope, so it
        // may point into those cells.
        return Outcome{*dispatch_action(args, action), 0};
    } catch (const ScriptError& e) {
        return Outcome{Value{}, error_code(e.error)};
    }
}

inline Outcome fails(int code) { return Outcome{Value{}, code}; }
inline Outcome gives(const Value& v) { return Outcome{v, 0}; }

// Same datatype and the same number; decimals and money compare exactly.
inline bool same_outcome(const Outcome& a, const Outcome& b) {
    // A value has error 0, so an expected error does not match a plain result, nor the reverse.
    if (a.error || b.error) return a.error == b.error;
    // The datatype is compared too, because two datatypes may be described by the same text.
    return describe(a.value) == describe(b.value) && a.value.type == b.value.type;
}

struct ActionCase {
    const char* name;
    int action;
    Cells cells;
    Outcome expected;
};

inline void run_cases(std::initializer_list<ActionCase> table) {
    // The table must be filled before the first action is dispatched.
    init_datatype_table();
    for (const ActionCase& c : table) {
        const Outcome got = run_action(c.action, c.cells);
        // A failing row does not stop the loop, so one run reports every row that is wrong.
        EXPECT_TRUE(same_outcome(got, c.expected))
            << c.name << ": expected " << describe(c.expected) << ", got " << describe(got);
    }
}

}  // namespace cases
