// SQL text for a server of the old protocol, which binds nothing: every
// argument goes into the text as a quoted literal, escaped.
#include <cstdio>

#include "database/mysql.h"
#include "runtime/memory.h"
#include "runtime/mold.h"
#include "runtime/series.h"

namespace {

std::string series_text(Series* s) { return std::string(reinterpret_cast<const char*>(bytes_at(s, 0)), s->tail); }

std::string formed(const Value& v) {
    GcHold hold;
    return series_text(form_value(v));
}

std::string two_digits(uint32_t n) {
    char text[4];
    std::snprintf(text, sizeof text, "%02u", n % 100);
    return text;
}

std::string date_text(const Value& v) {
    const uint32_t packed = date_packed(v);
    std::string text = std::to_string(packed_year(packed)) + "-" + two_digits(packed_month(packed)) + "-" +
                       two_digits(packed_day(packed));
    if (date_has_time(v)) {
        const uint32_t s = date_seconds(v);
        text += "/" + two_digits(s / 3600) + ":" + two_digits(s / 60 % 60) + ":" + two_digits(s % 60);
    }
    return text;
}

// Where a '?' stands outside quotes: a quote opens a literal (or, for
// the backquote, an identifier) that its own quote ends; within '...' and
// "..." a backslash takes the next byte as it stands.
const uint8_t* next_marker(const uint8_t* at, const uint8_t* end) {
    uint8_t quote = 0;
    for (; at < end; at++) {
        const uint8_t c = *at;
        if (quote) {
            if (c == '\\' && quote != '`') {
                if (at + 1 < end) at++;
            } else if (c == quote) {
                quote = 0;
            }
        } else if (c == '\'' || c == '"' || c == '`') {
            quote = c;
        } else if (c == '?') {
            return at;
        }
    }
    return end;
}

}  // namespace

std::string mysql_value_text(const Value& v) {
    switch (v.type) {
    case T_LOGIC: return as_logic(v) ? "1" : "0";
    case T_INTEGER: case T_DECIMAL: case T_TIME: return formed(v);
    case T_MONEY: {
        Value amount;
        set_decimal(amount, money_amount(v));
        return formed(amount);
    }
    case T_DATE: return date_text(v);
    default:
        if (is_string_type(v.type)) {
            const Series* s = series_of(v);
            const uint32_t at = index_of(v) < s->tail ? index_of(v) : s->tail;
            return std::string(reinterpret_cast<const char*>(bytes_at(s, at)), s->tail - at);
        }
        GcHold hold;
        return series_text(mold_value(v));
    }
}

void mysql_escape(std::string& out, const uint8_t* bytes, size_t length) {
    for (size_t i = 0; i < length; i++) {
        const uint8_t c = bytes[i];
        switch (c) {
        // The server reads Ctrl-Z back only from a capital "\Z"; "\z" would store a "z".
        case 0x1A: out += "\\Z"; break;
        case 0: out += '\\'; out += '\0'; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '"': out += "\\\""; break;
        case '\'': out += "''"; break;
        case '\\': out += "\\\\"; break;
        default: out += static_cast<char>(c);
        }
    }
}

std::string mysql_build_statement(const uint8_t* sql, uint32_t length, const std::vector<Value>& arguments) {
    std::string out;
    out.reserve(length + 16 * arguments.size());
    const uint8_t* at = sql;
    const uint8_t* end = sql + length;
    for (const Value& argument : arguments) {
        const uint8_t* marker = next_marker(at, end);
        if (marker == end) break;
        out.append(reinterpret_cast<const char*>(at), static_cast<size_t>(marker - at));
        if (argument.type == T_NONE) {
            out += "NULL";
        } else {
            const std::string text = mysql_value_text(argument);
            out += '\'';
            mysql_escape(out, reinterpret_cast<const uint8_t*>(text.data()), text.size());
            out += '\'';
        }
        at = marker + 1;
    }
    out.append(reinterpret_cast<const char*>(at), static_cast<size_t>(end - at));
    return out;
}

bool mysql_charset_unsafe(uint32_t charset) {
    // big5, sjis, gbk, cp932 and gb18030, each with its collations.
    switch (charset) {
    case 1: case 84: case 13: case 88: case 28: case 87: case 95: case 96: case 248: case 249: case 250: return true;
    default: return false;
    }
}

bool mysql_plain_identifier(const std::string& name) {
    if (name.empty()) return false;
    for (const char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$'))
            return false;
    return true;
}
