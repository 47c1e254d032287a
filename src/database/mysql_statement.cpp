// SQL text for a server of the old protocol, which binds nothing: every
// argument goes into the text as a quoted literal, escaped.
#include <cstdio>
#include <cstring>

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

bool is_blank(uint8_t c) { return c <= ' '; }

// Past a comment that starts at `at` (as the server reads them: /* to */,
// "-- " or # to the line's end), or `at` itself when none does. A /*! or
// /*M! comment holds code the server runs, so its text is read as such.
const uint8_t* past_comment(const uint8_t* at, const uint8_t* end) {
    const size_t left = static_cast<size_t>(end - at);
    if (left >= 2 && at[0] == '/' && at[1] == '*') {
        if (left >= 3 && (at[2] == '!' || (at[2] == 'M' && left >= 4 && at[3] == '!'))) return at;
        for (const uint8_t* p = at + 2; p + 1 < end; p++)
            if (p[0] == '*' && p[1] == '/') return p + 2;
        return end;
    }
    if (at[0] == '#' || (left >= 3 && at[0] == '-' && at[1] == '-' && is_blank(at[2])) ||
        (left == 2 && at[0] == '-' && at[1] == '-')) {
        const void* line = std::memchr(at, '\n', left);
        return line ? static_cast<const uint8_t*>(line) + 1 : end;
    }
    return at;
}

// Where a '?' stands outside quotes and comments: a quote opens a literal
// (or, for the backquote, an identifier) that its own quote ends; within
// '...' and "..." a backslash takes the next byte as it stands, unless the
// session reads backslashes as plain bytes.
const uint8_t* next_marker(const uint8_t* at, const uint8_t* end, bool backslash) {
    uint8_t quote = 0;
    while (at < end) {
        const uint8_t c = *at;
        if (quote) {
            if (c == '\\' && backslash && quote != '`') {
                if (at + 1 < end) at++;
            } else if (c == quote) {
                quote = 0;
            }
        } else if (c == '\'' || c == '"' || c == '`') {
            quote = c;
        } else if (c == '?') {
            return at;
        } else if (const uint8_t* after = past_comment(at, end); after != at) {
            at = after;
            continue;
        }
        at++;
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

void mysql_escape(std::string& out, const uint8_t* bytes, size_t length, bool backslash) {
    if (!backslash) {
        for (size_t i = 0; i < length; i++) {
            if (bytes[i] == '\'') out += '\'';
            out += static_cast<char>(bytes[i]);
        }
        return;
    }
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

std::string mysql_build_statement(const uint8_t* sql, uint32_t length, const std::vector<Value>& arguments,
                                  bool backslash) {
    std::string out;
    out.reserve(length + 16 * arguments.size());
    const uint8_t* at = sql;
    const uint8_t* end = sql + length;
    for (const Value& argument : arguments) {
        const uint8_t* marker = next_marker(at, end, backslash);
        if (marker == end) break;
        out.append(reinterpret_cast<const char*>(at), static_cast<size_t>(marker - at));
        if (argument.type == T_NONE) {
            out += "NULL";
        } else {
            const std::string text = mysql_value_text(argument);
            out += '\'';
            mysql_escape(out, reinterpret_cast<const uint8_t*>(text.data()), text.size(), backslash);
            out += '\'';
        }
        at = marker + 1;
    }
    out.append(reinterpret_cast<const char*>(at), static_cast<size_t>(end - at));
    return out;
}

size_t mysql_count_markers(const uint8_t* sql, uint32_t length, bool backslash) {
    size_t markers = 0;
    const uint8_t* end = sql + length;
    for (const uint8_t* at = next_marker(sql, end, backslash); at < end; at = next_marker(at + 1, end, backslash)) markers++;
    return markers;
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
