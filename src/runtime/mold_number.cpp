// The text of numbers: integer, decimal, money, pair and tuple. All of it is
// made by std::to_chars, so no locale ever changes a digit or a mark.
#include <charconv>
#include <cmath>
#include <cstring>

#include "runtime/errors.h"
#include "runtime/mold.h"

namespace {

constexpr uint8_t MAX_DIGITS_KEPT = 17;

char mark_of(const MoldOptions& o) { return o.decimal_mark ? o.decimal_mark : '.'; }

// Writes n in decimal and returns the end; the buffer has 24 bytes of room at p.
char* put_int(char* p, int64_t n) { return std::to_chars(p, p + 24, n).ptr; }

}  // namespace

void mold_integer(const Value& v, Series* out, const MoldOptions&) {
    char buf[24];
    mold_append(out, buf, static_cast<uint32_t>(put_int(buf, as_integer(v)) - buf));
}

// 15 significant digits as the shortest text; an exponent is written "E+20"
// or "E-7", and a whole number keeps its mark ("1.0").
void mold_decimal(const Value& v, Series* out, const MoldOptions& o) {
    double d = as_decimal(v);
    if (std::isinf(d)) raise_error(ERR_OVERFLOW);
    if (d == 0 || std::isnan(d)) d = 0.0;  // a copy: the sign of a zero never shows

    char text[48];
    char* end = std::to_chars(text, text + sizeof text, d, std::chars_format::general, 15).ptr;
    *end = 0;
    char* e = std::strchr(text, 'e');
    char* mantissa_end = e ? e : end;

    char buf[96];
    char* p = buf;
    const char* point = nullptr;
    for (const char* q = text; q < mantissa_end; q++) {
        if (*q == '.') point = p;
        *p++ = *q;
    }
    if (!point && !e) {
        point = p;
        *p++ = '.';
        *p++ = '0';
    }
    if (point) {
        buf[point - buf] = mark_of(o);
        const uint8_t kept = o.digits < MAX_DIGITS_KEPT ? o.digits : MAX_DIGITS_KEPT;
        if (kept) {
            char* want = buf + (point - buf) + kept;
            while (p < want) *p++ = '0';
            p = want;
        }
    }
    if (e) {
        *p++ = 'E';
        const char* q = e + 1;
        if (*q == '+' || *q == '-') *p++ = *q++;
        while (*q == '0' && q[1]) q++;
        while (*q) *p++ = *q++;
    }
    mold_append(out, buf, static_cast<uint32_t>(p - buf));
}

// Money shows exactly two digits after the mark, rounded to the cent;
// amounts below a cent follow the amount x 100 + 0.1 rule.
void mold_money(const Value& v, Series* out, const MoldOptions& o) {
    const double amount = payload_double(v);
    if (!std::isfinite(amount)) raise_error(ERR_OVERFLOW);
    const double magnitude = std::fabs(amount);
    char digits[48];
    char* digits_end = std::to_chars(digits, digits + sizeof digits, magnitude, std::chars_format::general, 15).ptr;
    if (std::memchr(digits, '+', static_cast<size_t>(digits_end - digits)))
        raise_error(ERR_OVERFLOW);  // 15 significant digits do not reach the point

    char buf[64];
    char* p = buf;
    if (amount < 0) *p++ = '-';
    const uint32_t currency = money_currency(v);
    for (int i = 0; i < 3; i++) {
        const char c = reinterpret_cast<const char*>(&currency)[i];
        if (!c) break;
        *p++ = c;
    }
    *p++ = '$';
    if (magnitude < 0.01) {
        const int cents = static_cast<int>(magnitude * 100 + 0.1);
        *p++ = '0';
        *p++ = mark_of(o);
        *p++ = static_cast<char>('0' + cents / 10);
        *p++ = static_cast<char>('0' + cents % 10);
    } else {
        char* start = p;
        p = std::to_chars(p, buf + sizeof buf, magnitude, std::chars_format::fixed, 2).ptr;
        if (char* dot = static_cast<char*>(std::memchr(start, '.', static_cast<size_t>(p - start))))
            *dot = mark_of(o);
    }
    mold_append(out, buf, static_cast<uint32_t>(p - buf));
}

void mold_pair(const Value& v, Series* out, const MoldOptions&) {
    char buf[64];
    char* p = put_int(buf, pair_x(v));
    *p++ = 'x';
    p = put_int(p, pair_y(v));
    mold_append(out, buf, static_cast<uint32_t>(p - buf));
}

// Fewer than three parts are filled with ".0" to three: 1.2 molds as 1.2.0.
void mold_tuple(const Value& v, Series* out, const MoldOptions&) {
    char buf[80];
    char* p = buf;
    const uint8_t n = tuple_length(v);
    const uint8_t* parts = tuple_parts(v);
    for (uint8_t i = 0; i < n || i < 3; i++) {
        if (i) *p++ = '.';
        p = put_int(p, i < n ? parts[i] : 0);
    }
    mold_append(out, buf, static_cast<uint32_t>(p - buf));
}
