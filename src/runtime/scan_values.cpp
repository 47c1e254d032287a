// The value scanners. All conversions are locale-independent, and every
// number is read with a bound on its digits so that nothing overflows.
#include "runtime/scan_values.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <ctime>
#include <string>

#include "runtime/errors.h"
#include "runtime/scan.h"
#include "runtime/series.h"
#include "runtime/symbols.h"
#include "runtime/types/date_pack.h"

// Index 0 is January, so scan_date adds 1 to get the month number. It accepts a prefix of these
// names, whatever the case.
const char* const month_name_table[12] = {
    "January", "February", "March", "April", "May", "June",
    "July", "August", "September", "October", "November", "December",
};

namespace {

using Text = const uint8_t*;

// The length counts signs, leading zeros and ' separators; scan_integer and scan_decimal refuse a
// longer text before reading it.
constexpr uint32_t MAX_NUMBER_TEXT = 64;
// The readers test this before multiplying, so a value can end at most one digit past it, below
// 10^14. That still fits 64 bits after the small multiplications done with hours, minutes and
// zones.
constexpr int64_t NUMBER_CLAMP = 10000000000000LL;  // far above any limit that follows, far below overflow

bool is_digit(uint8_t c) { return c >= '0' && c <= '9'; }
bool is_letter(uint8_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Decimal digits into a clamped number; `count` the digits read.
Text read_digits(Text cp, Text end, int64_t& value, uint32_t& count) {
    // Both outputs are reset here, so a caller can tell "no digits" (count 0) from a written zero
    // (value 0, count 1 or more).
    value = 0;
    count = 0;
    while (cp < end && is_digit(*cp)) {
        // Past the clamp, further digits are consumed and counted but no longer change the value.
        // It is then not the written number, only one large enough to fail the caller's range
        // check.
        if (value < NUMBER_CLAMP) value = value * 10 + (*cp - '0');
        ++count;
        ++cp;
    }
    return cp;
}

// An optionally signed decimal number with at least one digit that fits 32 bits.
Text parse_int_text(Text cp, Text end, int32_t& out) {
    bool negative = false;
    if (cp < end && (*cp == '+' || *cp == '-')) negative = *cp++ == '-';
    int64_t v;
    uint32_t count;
    cp = read_digits(cp, end, v, count);
    if (count == 0) return nullptr;
    if (negative) v = -v;
    // The check follows the negation, so -2147483648 passes and 2147483648 does not. On any
    // refusal `out` keeps its old value.
    if (v < INT32_MIN || v > INT32_MAX) return nullptr;
    out = static_cast<int32_t>(v);
    return cp;
}

// Digits with ' separators appended to buf; `count` the digits.
Text copy_digits(Text cp, Text end, std::string& buf, uint32_t& count) {
    // `count` is added to and not reset, so a caller can use one counter for both sides of a
    // decimal point: ".5" and "5." each have a digit, "." has none. Separators are dropped: 1'000
    // becomes 1000.
    for (; cp < end; ++cp) {
        if (is_digit(*cp)) {
            buf.push_back(static_cast<char>(*cp));
            ++count;
        } else if (*cp != '\'') {
            break;
        }
    }
    return cp;
}

// A normalised number text ("-12.5e3") as a double. Out of range means
// overflow (error 401) or an underflow to zero.
double text_to_double(const std::string& buf) {
    // from_chars does not read a leading plus sign, so the callers copy only a minus into the
    // buffer.
    double d = 0;
    const auto r = std::from_chars(buf.data(), buf.data() + buf.size(), d);
    if (r.ec == std::errc::result_out_of_range) {
        // from_chars reports too large and too small with the same code, so the decimal magnitude
        // decides: log10 of the mantissa plus the exponent. For "1e400" that is 0 + 400, an
        // overflow; for "1e-400" it is 0 - 400, which becomes zero.
        const size_t e = buf.find('e');
        double mantissa = 0;
        std::from_chars(buf.data(), buf.data() + (e == std::string::npos ? buf.size() : e), mantissa);
        int64_t exponent = 0;
        if (e != std::string::npos) {
            size_t i = e + 1;
            const bool negative = i < buf.size() && buf[i] == '-';
            if (negative) ++i;
            for (; i < buf.size(); ++i)
                if (exponent < NUMBER_CLAMP) exponent = exponent * 10 + (buf[i] - '0');
            if (negative) exponent = -exponent;
        }
        if (mantissa != 0 && std::log10(std::fabs(mantissa)) + static_cast<double>(exponent) > 0)
            raise_error(ERR_OVERFLOW);
        // An underflow keeps its sign: "-1e-400" gives -0.0.
        return buf[0] == '-' ? -0.0 : 0.0;
    }
    if (std::isinf(d)) raise_error(ERR_OVERFLOW);
    return d;
}

// The year is that of the local time zone; tm_year counts from 1900.
int current_year() {
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    localtime_r(&now, &parts);
    return parts.tm_year + 1900;
}

// A year of one or two digits, placed in [current year - 50, current year + 49].
int64_t window_year(int64_t two_digits) {
    // In 2024 the lowest year is 1974 and its century 1900. So 80 gives 1980, while 30 gives 1930,
    // which lies below 1974 and moves up to 2030.
    const int64_t low = current_year() - 50;
    int64_t year = low - low % 100 + two_digits;
    if (year < low) year += 100;
    return year;
}

// Line feed and return have delimiter codes of their own, so is_lex_space does not cover them and
// they are tested by hand. NUL is kept out of the spaces whatever its class.
bool is_binary_space(uint8_t c) { return c == '\n' || c == '\r' || (c != 0 && is_lex_space(c)); }
// None of these bytes belongs to the base64 alphabet, so skipping them loses no data.
bool is_base64_space(uint8_t c) {
    return c == 0x08 || c == '\t' || c == '\n' || c == 0x0C || c == '\r' || c == ' ' || c == '\'' || c == 0xA0;
}
// The result is the character's six bits. The padding character = also answers -1, so
// decode_base64 must handle it before calling this.
int base64_value(uint8_t c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Decoders of the three bases into out (room checked by the caller); each
// answers the position after the stop character (or the end), or null.
Text decode_base16(Text cp, Text end, uint8_t stop, uint8_t* out, uint32_t& n) {
    // Nibbles are counted across spaces, so the two digits of one byte may stand apart. `n` is
    // advanced from the value the caller passed in.
    uint32_t nibbles = 0;
    uint8_t byte = 0;
    for (; cp < end; ++cp) {
        const uint8_t c = *cp;
        if (stop && c == stop) break;
        if (is_binary_space(c)) continue;
        if (!is_lex_hex(c)) return nullptr;
        // The cast drops the older high nibble, so `byte` needs no reset between pairs: for "4F"
        // it holds 0x04, then 0x4F.
        byte = static_cast<uint8_t>(byte << 4 | lex_hex_value(c));
        if (++nibbles % 2 == 0) out[n++] = byte;
    }
    // An odd number of digits leaves half a byte, and the whole text is refused rather than
    // padded.
    if (nibbles % 2) return nullptr;
    // With a stop character, reaching the end first means the text was not closed. A stop of 0
    // means that the data runs to the end.
    if (stop) return cp < end ? cp + 1 : nullptr;
    return cp;
}

// Works as decode_base16 does, but eight digits make a byte, the first digit being the highest
// bit.
Text decode_base2(Text cp, Text end, uint8_t stop, uint8_t* out, uint32_t& n) {
    uint32_t bits = 0;
    uint8_t byte = 0;
    for (; cp < end; ++cp) {
        const uint8_t c = *cp;
        if (stop && c == stop) break;
        if (is_binary_space(c)) continue;
        if (c != '0' && c != '1') return nullptr;
        byte = static_cast<uint8_t>(byte << 1 | (c - '0'));
        if (++bits % 8 == 0) out[n++] = byte;
    }
    // Bits that do not fill the last byte refuse the text.
    if (bits % 8) return nullptr;
    if (stop) return cp < end ? cp + 1 : nullptr;
    return cp;
}

// Each character adds six bits to `bits`, and four characters give three bytes. Only a complete or
// correctly padded last group is accepted.
Text decode_base64(Text cp, Text end, uint8_t stop, uint8_t* out, uint32_t& n) {
    uint32_t group = 0;  // characters of the current group of four
    uint32_t bits = 0;
    bool ended = false;  // an = ended the data
    for (; cp < end; ++cp) {
        const uint8_t c = *cp;
        if (stop && c == stop) break;
        // Once the padding has been seen, the loop only looks for the stop character; nothing more
        // is decoded.
        if (ended) continue;
        if (is_base64_space(c)) continue;
        if (c == '=') {
            // One character carries six bits, too few for a byte, so padding cannot follow it.
            if (group == 1) return nullptr;
            if (group == 2) {
                // One byte, and a second = must follow.
                Text p = cp + 1;
                while (p < end && is_base64_space(*p)) ++p;
                if (p >= end || *p != '=') return nullptr;
                // Standing on the second = lets the loop's own step move past it.
                cp = p;
                // Two characters hold 12 bits: the upper 8 are the byte, the lower 4 are filler.
                out[n++] = static_cast<uint8_t>(bits >> 4);
            } else if (group == 3) {
                // Three characters hold 18 bits: two bytes and 2 filler bits. "TWE=" has the
                // values 19, 22 and 4, so `bits` is 79236; shifted by 10 it gives 77 (M), and by
                // 2, cut to a byte, 97 (a).
                out[n++] = static_cast<uint8_t>(bits >> 10);
                out[n++] = static_cast<uint8_t>(bits >> 2);
            }
            group = 0;
            ended = true;
            continue;
        }
        const int v = base64_value(c);
        if (v < 0) return nullptr;
        bits = (bits << 6 | static_cast<uint32_t>(v)) & 0xFFFFFF;
        if (++group == 4) {
            out[n++] = static_cast<uint8_t>(bits >> 16);
            out[n++] = static_cast<uint8_t>(bits >> 8);
            out[n++] = static_cast<uint8_t>(bits);
            group = 0;
            bits = 0;
        }
    }
    // A group left open without its = signs is refused, so unpadded data must come in whole groups
    // of four.
    if (group != 0) return nullptr;
    if (stop) return cp < end ? cp + 1 : nullptr;
    return cp;
}

// A text whose %xx escapes are decoded into a new series of the given type;
// `forbidden` characters refuse it, `from`/`to` replace one character.
Text scan_url_text(Text text, uint32_t length, Value& out, uint8_t type, const char* forbidden, uint8_t from,
                   uint8_t to) {
    // Decoding only shrinks the text, three characters of an escape becoming one byte, so length +
    // 1 bytes hold the result and its NUL. The series is freed on each refusal, and `out` is set
    // only on success.
    Text cp = text;
    Text end = text + length;
    Series* s = make_series(length + 1, 1);
    uint8_t* dst = s->data;
    uint32_t n = 0;
    for (; cp < end; ++cp) {
        uint8_t c = *cp;
        if (c == '%') {
            const int decoded = decode_url_char(cp, end);
            if (decoded < 0) {
                free_series(s);
                return nullptr;
            }
            // A decoded byte skips the tests below: in a file, %3A yields a colon although a plain
            // colon is refused.
            c = static_cast<uint8_t>(decoded);
            // Two steps here and one from the loop pass the whole %xx.
            cp += 2;
        } else if (forbidden && c != 0 && std::strchr(forbidden, c)) {
            // The c != 0 test is needed because strchr also finds the terminator of `forbidden`,
            // which would make a NUL byte look forbidden.
            free_series(s);
            return nullptr;
        } else if (from && c == from) {
            c = to;
        }
        dst[n++] = c;
    }
    dst[n] = 0;
    // The tail leaves out the terminating NUL.
    s->tail = n;
    set_series(out, type, series_id(s));
    return cp;
}

}  // namespace

// ---- numbers -------------------------------------------------------------------

const uint8_t* scan_integer(const uint8_t* text, uint32_t length, Value& out) {
    // A shortcut for the single digits 0 and 1; the general path below gives the same values.
    if (length == 1 && (*text == '0' || *text == '1')) {
        set_integer(out, *text - '0');
        return text + 1;
    }
    if (length == 0 || length > MAX_NUMBER_TEXT) return nullptr;
    Text cp = text;
    Text end = text + length;
    bool negative = false;
    if (*cp == '+' || *cp == '-') negative = *cp++ == '-';
    while (cp + 1 < end && *cp == '0') ++cp;
    int64_t value = 0;
    // Skipping the leading zeros stops before the last character, so "000" still has a digit to
    // count.
    uint32_t digits = 0;
    for (; cp < end; ++cp) {
        if (is_digit(*cp)) {
            if (value < NUMBER_CLAMP) value = value * 10 + (*cp - '0');
            ++digits;
        } else if (*cp != '\'') {
            return nullptr;
        }
    }
    if (digits == 0) return nullptr;
    if (negative) value = -value;
    // A whole number outside 32 bits becomes a decimal!: 2147483648 is read again from the
    // original text. A clamped value is also out of range and takes this way, so its inexact
    // digits are not used.
    if (value < INT32_MIN || value > INT32_MAX) return scan_decimal(text, length, out);
    set_integer(out, static_cast<int32_t>(value));
    return end;
}

// The text is rewritten into the form text_to_double expects: no plus, no separators, a point for
// a comma and a small e. So 1'234,5E+3 becomes "1234.5e3". The whole text must be used up,
// otherwise the answer is null.
const uint8_t* scan_decimal(const uint8_t* text, uint32_t length, Value& out) {
    if (length == 0 || length > MAX_NUMBER_TEXT) return nullptr;
    Text cp = text;
    Text end = text + length;
    std::string buf;
    if (*cp == '+' || *cp == '-') {
        if (*cp == '-') buf.push_back('-');
        ++cp;
    }
    uint32_t digits = 0;
    cp = copy_digits(cp, end, buf, digits);
    if (cp < end && (*cp == '.' || *cp == ',')) {
        buf.push_back('.');
        cp = copy_digits(cp + 1, end, buf, digits);
    }
    // One digit on either side of the point is enough, but an exponent alone is not a number.
    if (digits == 0) return nullptr;
    if (cp < end && (*cp == 'e' || *cp == 'E')) {
        buf.push_back('e');
        ++cp;
        if (cp < end && (*cp == '+' || *cp == '-')) {
            if (*cp == '-') buf.push_back('-');
            ++cp;
        }
        uint32_t exponent_digits = 0;
        for (; cp < end && is_digit(*cp); ++cp, ++exponent_digits) buf.push_back(static_cast<char>(*cp));
        // An e must be followed by at least one digit, so "1e" and "1e+" are refused.
        if (exponent_digits == 0) return nullptr;
    }
    if (cp != end) return nullptr;
    set_decimal(out, text_to_double(buf));
    return end;
}

// The order is sign, up to three currency letters, $, amount: -usd$1'250,50 gives the amount text
// "-1250.50" and the currency "USD". The letters may be absent; an exponent is not accepted.
const uint8_t* scan_money(const uint8_t* text, uint32_t length, Value& out) {
    Text cp = text;
    Text end = text + length;
    std::string buf;
    if (cp < end && (*cp == '+' || *cp == '-')) {
        if (*cp == '-') buf.push_back('-');
        ++cp;
    }
    char currency[4] = {0, 0, 0, 0};
    uint32_t letters = 0;
    for (; cp < end && is_letter(*cp); ++cp) {
        // A fourth letter is refused, which keeps the last element of `currency` as its
        // terminating NUL.
        if (letters == 3) return nullptr;
        currency[letters++] = static_cast<char>(upper_case_table[*cp]);
    }
    if (cp >= end || *cp != '$') return nullptr;
    uint32_t digits = 0;
    cp = copy_digits(cp + 1, end, buf, digits);
    if (cp < end && (*cp == '.' || *cp == ',')) {
        buf.push_back('.');
        cp = copy_digits(cp + 1, end, buf, digits);
    }
    if (digits == 0 || cp != end) return nullptr;
    const double amount = text_to_double(buf);
    set_money(out, amount, currency_code(currency));
    return end;
}

// The answer is the position after the time, which may lie before the end of the text. scan_date
// relies on this to read a zone that follows.
const uint8_t* scan_time(const uint8_t* text, uint32_t length, Value& out) {
    Text cp = text;
    Text end = text + length;
    bool negative = false;
    if (cp < end && (*cp == '+' || *cp == '-')) negative = *cp++ == '-';
    int64_t hours, minutes, seconds = 0;
    uint32_t count;
    cp = read_digits(cp, end, hours, count);
    if (count == 0 || hours >= MAX_TIME_HOURS) return nullptr;
    if (cp >= end || *cp != ':') return nullptr;
    cp = read_digits(cp + 1, end, minutes, count);
    if (count == 0) return nullptr;
    bool has_seconds = false;
    if (cp < end && *cp == ':') {
        cp = read_digits(cp + 1, end, seconds, count);
        if (count == 0) return nullptr;
        has_seconds = true;
    }
    int64_t nanoseconds = 0;
    bool has_fraction = false;
    if (cp < end && (*cp == '.' || *cp == ',')) {
        has_fraction = true;
        // The first fraction digit counts 100 million nanoseconds, so ".5" is 500000000. After
        // nine digits the scale is 0 and further digits are passed over without rounding.
        int64_t scale = 100000000;
        for (++cp; cp < end && is_digit(*cp); ++cp) {
            nanoseconds += (*cp - '0') * scale;
            scale /= 10;
        }
    }
    // Two fields with a fraction are minutes and seconds: 1:30.5 was read as hour 1, minute 30,
    // and becomes 1 minute 30.5 seconds.
    if (has_fraction && !has_seconds) {
        seconds = minutes;
        minutes = hours;
        hours = 0;
    }
    if (cp + 1 < end && (*cp == 'a' || *cp == 'A' || *cp == 'p' || *cp == 'P') && (cp[1] == 'm' || cp[1] == 'M')) {
        if ((has_fraction && !has_seconds) || hours > 12) return nullptr;
        // On the 12-hour clock 12 stands for 0 before the half-day is added: 12:15am is 0:15,
        // 12:15pm is 12:15 and 1:00pm is 13:00.
        if (hours == 12) hours = 0;
        if (*cp == 'p' || *cp == 'P') hours += 12;
        cp += 2;
    }
    // A negative time reaches one second further: its seconds word holds -2^31.
    const int64_t total = (hours * 60 + minutes) * 60 + seconds;
    if (total > int64_t{INT32_MAX} + negative) return nullptr;
    const int32_t ns = static_cast<int32_t>(nanoseconds);
    // Both words carry the sign: -0:00:01.5 is stored as -1 seconds and -500000000 nanoseconds.
    set_time(out, static_cast<int32_t>(negative ? -total : total), negative ? -ns : ns);
    return cp;
}

// Reads day, month and year, or year, month and day, then an optional time and an optional zone.
// Like scan_time it answers where it stopped, so the caller must check for text left over.
const uint8_t* scan_date(const uint8_t* text, uint32_t length, Value& out) {
    Text cp = text;
    Text end = text + length;
    int64_t first, last, month = 0;
    uint32_t first_digits, last_digits, count;
    cp = read_digits(cp, end, first, first_digits);
    if (first_digits == 0 || cp >= end) return nullptr;
    // Whichever separator comes first must also stand after the month, so 1-2/2024 is refused.
    const uint8_t separator = *cp++;
    if (separator != '/' && separator != '-' && separator != '.' && separator != ' ') return nullptr;
    if (cp < end && is_digit(*cp)) {
        cp = read_digits(cp, end, month, count);
    } else {
        Text word = cp;
        while (cp < end && is_letter(*cp)) ++cp;
        const uint32_t n = static_cast<uint32_t>(cp - word);
        // Three letters are the least that tell all the month names apart; longer prefixes such as
        // "sept" match too.
        if (n < 3) return nullptr;
        for (int m = 0; m < 12 && month == 0; ++m)
            if (n <= std::strlen(month_name_table[m]) &&
                match_text_n_i(word, reinterpret_cast<const uint8_t*>(month_name_table[m]), n))
                month = m + 1;
    }
    // This also catches a word that matched no name, for which `month` is still 0.
    if (month < 1 || month > 12) return nullptr;
    if (cp >= end || *cp++ != separator) return nullptr;
    cp = read_digits(cp, end, last, last_digits);
    if (last_digits == 0) return nullptr;
    // A first number of four or more digits is the year: 2024-03-15 and 15-03-2024 are the same
    // date.
    int64_t day = last, year = first;
    uint32_t year_digits = first_digits;
    if (first_digits < 4) {
        day = first;
        year = last;
        year_digits = last_digits;
    }
    // The digits written decide, not the value: "24" is placed near the current year, while "0024"
    // stays year 24.
    if (year_digits < 3) year = window_year(year);
    // The limit is checked before the year is narrowed to 32 bits, and the day only once month and
    // year are known, since the length of February depends on the year.
    if (year > MAX_YEAR) return nullptr;
    const uint32_t y = static_cast<uint32_t>(year);
    const uint32_t m = static_cast<uint32_t>(month);
    if (day < 1 || day > days_of_month(m, y)) return nullptr;

    uint32_t seconds = DATE_NO_TIME;
    int32_t nanoseconds = 0;
    if (cp < end && (*cp == '/' || *cp == ' ')) {
        ++cp;
        if (cp < end) {
            Value time;
            Text after = scan_time(cp, static_cast<uint32_t>(end - cp), time);
            // The time must lie within one day, 0 to 86399 whole seconds. The nanoseconds are
            // tested for sign as well because -0:00:00.5 has 0 seconds.
            if (!after || time_seconds(time) < 0 || time_nanoseconds(time) < 0 || time_seconds(time) >= 86400)
                return nullptr;
            seconds = static_cast<uint32_t>(time_seconds(time));
            nanoseconds = time_nanoseconds(time);
            cp = after;
        }
    }
    int zone = 0;
    if (cp < end && (*cp == '+' || *cp == '-')) {
        const bool negative = *cp++ == '-';
        int64_t hours, minutes;
        cp = read_digits(cp, end, hours, count);
        if (count == 0) return nullptr;
        // Zones are counted in half hours, so +5:30 is 5 * 2 + 1 = 11 units.
        int64_t units;
        if (cp < end && *cp == ':') {
            cp = read_digits(cp + 1, end, minutes, count);
            if (count == 0 || (minutes != 0 && minutes != 30)) return nullptr;
            units = hours * 2 + minutes / 30;
        } else {
            if (hours > 1200) return nullptr;
            // Without a colon the digits are read as hours and minutes together: -0800 is 800,
            // which gives 16 units and then -16; +0530 gives 11.
            units = hours / 100 * 2 + (hours % 100 == 30 ? 1 : 0);
        }
        if (negative) units = -units;
        if (units < ZONE_MIN || units > ZONE_MAX) return nullptr;
        zone = static_cast<int>(units);
    }
    set_date(out, pack_date(static_cast<uint32_t>(day), m, y, zone), seconds, nanoseconds);
    return cp;
}

// ---- characters and text ---------------------------------------------------------

const uint8_t* scan_char(const uint8_t* text, uint32_t length, Value& out) {
    // At most 9 bytes are left after the #, so `decoded` has the room scan_quoted asks for.
    if (length < 3 || length > 10 || text[0] != '#' || text[1] != '"') return nullptr;
    uint8_t decoded[12];
    uint32_t n = 0;
    Text after = scan_quoted(text + 1, text + length, decoded, &n, nullptr);
    // The closing quote must be the last byte given, and the content must decode to at most one
    // byte. An empty #"" is accepted as character 0.
    if (!after || after != text + length || n > 1) return nullptr;
    set_char(out, n ? decoded[0] : 0);
    return after;
}

const uint8_t* scan_string(const uint8_t* text, uint32_t length, Value& out) {
    // The decoded text is no longer than its source, so this room also holds the NUL that
    // scan_quoted writes.
    Series* s = make_series(length + 1, 1);
    uint32_t n = 0;
    Text after = scan_quoted(text, text + length, s->data, &n, nullptr);
    if (!after) {
        free_series(s);
        return nullptr;
    }
    s->tail = n;
    set_series(out, T_STRING, series_id(s));
    return after;
}

const uint8_t* scan_file(const uint8_t* text, uint32_t length, Value& out) {
    if (length == 0 || text[0] != '%') return nullptr;
    if (length > 1 && text[1] == '"') {
        Text after = scan_string(text + 1, length - 1, out);
        // The quoted form is decoded as a string and only then retyped, so the forbidden
        // characters and the backslash replacement below do not apply to it.
        if (after) out.type = T_FILE;
        return after;
    }
    // In the bare form a backslash becomes a slash: %a\b names a/b.
    return scan_url_text(text + 1, length - 1, out, T_FILE, ":;()[]\"", '\\', '/');
}

const uint8_t* scan_email(const uint8_t* text, uint32_t length, Value& out) {
    uint32_t at = 0;
    // The @ signs are counted before decoding, so an escaped %40 does not count as one.
    for (uint32_t i = 0; i < length; ++i) at += text[i] == '@';
    if (at != 1) return nullptr;
    return scan_url_text(text, length, out, T_EMAIL, nullptr, 0, 0);
}

// With nothing forbidden or replaced, only a bad %xx escape makes this answer null.
const uint8_t* scan_url(const uint8_t* text, uint32_t length, Value& out) {
    return scan_url_text(text, length, out, T_URL, nullptr, 0, 0);
}

// The bytes are taken as they stand; no escape is decoded.
void make_text_value(const uint8_t* text, uint32_t length, Value& out, uint8_t type) {
    set_series(out, type, series_id(make_bytes(text, length)));
}

int decode_url_char(const uint8_t* text, const uint8_t* end) {
    // `text` points at the % itself, which is not tested here, and both hex digits must lie before
    // `end`.
    if (end - text < 3 || !is_lex_hex(text[1]) || !is_lex_hex(text[2])) return -1;
    const int v = lex_hex_value(text[1]) << 4 | lex_hex_value(text[2]);
    // %00 is refused like a malformed escape, so no escape can put a NUL byte into a text.
    return v == 0 ? -1 : v;
}

// ---- binaries, pairs, tuples -----------------------------------------------------

const uint8_t* decode_binary_base(const uint8_t* text, uint32_t length, Value& out, int base, uint8_t stop) {
    // The decoders write without checking, so this must be an upper bound on the decoded bytes.
    // Spaces in the text only make it more generous: 9 characters in base 16 give at most 4 bytes,
    // and room is 5.
    uint64_t room;
    switch (base) {
    case 16: room = length / 2 + 1; break;
    case 2: room = length / 8 + 1; break;
    case 64: room = uint64_t{length} / 4 * 3 + 4; break;
    default: return nullptr;
    }
    // The extra byte is for the NUL written after the data.
    Series* s = make_series(static_cast<uint32_t>(room + 1), 1);
    uint32_t n = 0;
    Text end = text + length;
    Text after = base == 16 ? decode_base16(text, end, stop, s->data, n)
                 : base == 2 ? decode_base2(text, end, stop, s->data, n)
                             : decode_base64(text, end, stop, s->data, n);
    if (!after) {
        free_series(s);
        return nullptr;
    }
    s->tail = n;
    s->data[n] = 0;
    set_series(out, T_BINARY, series_id(s));
    return after;
}

const uint8_t* scan_binary(const uint8_t* text, uint32_t length, Value& out) {
    Text cp = text;
    Text end = text + length;
    // Without a leading number the base is 16, so #{...} and 16#{...} mean the same.
    int64_t base = 16;
    if (cp < end && is_digit(*cp)) {
        uint32_t count;
        cp = read_digits(cp, end, base, count);
    }
    if (end - cp < 2 || cp[0] != '#' || cp[1] != '{') return nullptr;
    cp += 2;
    // Testing here, before the cast to int, also refuses a clamped number.
    if (base != 2 && base != 16 && base != 64) return nullptr;
    return decode_binary_base(cp, static_cast<uint32_t>(end - cp), out, static_cast<int>(base), '}');
}

const uint8_t* scan_pair(const uint8_t* text, uint32_t length, Value& out) {
    Text end = text + length;
    int32_t x, y;
    Text cp = parse_int_text(text, end, x);
    if (!cp || cp >= end || (*cp != 'x' && *cp != 'X')) return nullptr;
    // Each half may have its own sign, as in -5x+10, and the second must reach the end of the
    // text.
    cp = parse_int_text(cp + 1, end, y);
    if (!cp || cp != end) return nullptr;
    set_pair(out, x, y);
    return cp;
}

const uint8_t* scan_tuple(const uint8_t* text, uint32_t length, Value& out) {
    constexpr uint32_t MAX_SCANNED_PARTS = 10;
    Text cp = text;
    Text end = text + length;
    uint8_t parts[TUPLE_ROOM] = {};
    uint32_t n = 0;
    for (;;) {
        // The count is checked before a part is read, so an eleventh part is refused without being
        // stored.
        if (n == MAX_SCANNED_PARTS) return nullptr;
        int32_t part;
        cp = parse_int_text(cp, end, part);
        if (!cp || part < 0 || part > 255) return nullptr;
        parts[n++] = static_cast<uint8_t>(part);
        if (cp == end) break;
        // A point must be followed by another number: for "1.2." the next round finds no digit and
        // refuses the text.
        if (*cp++ != '.') return nullptr;
    }
    set_tuple(out, parts, static_cast<uint8_t>(n));
    return cp;
}
