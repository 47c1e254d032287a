// The text of characters, strings and the other string types, binaries,
// bitsets and images.
#include <array>
#include <charconv>
#include <cstring>

#include "runtime/boot.h"
#include "runtime/errors.h"
#include "runtime/image_pixels.h"
#include "runtime/mold.h"
#include "runtime/scan.h"

namespace {

constexpr uint32_t QUOTED_MAX = 50;  // longer strings are braced
// Counts bytes that need '^' in quotes. A third one switches mold_string to braces, where line
// breaks and quotes stand unescaped.
constexpr uint32_t QUOTED_ESCAPES_MAX = 2;

// Entry 0 means "no escape", so a code that needs one must have a nonzero letter; NUL itself maps
// to '@' and is written ^@. The control string is indexed by code: 9 gives '-', 10 gives '/', 27
// gives '['.
constexpr std::array<uint8_t, 128> make_escape_table() {
    std::array<uint8_t, 128> t{};
    const char* control = "@ABCDEFGH-/KLMNOPQRSTUVWXYZ[\\]!_";
    for (int c = 0; c < 32; c++) t[c] = static_cast<uint8_t>(control[c]);
    t['"'] = '"';
    t['^'] = '^';
    t[0x7F] = '~';
    return t;
}

// The character written after '^' for the codes that need an escape; 0 for the
// others. Bytes of 128 and above are written as they are.
constexpr std::array<uint8_t, 128> mold_escape_table = make_escape_table();

// The test against 128 keeps the index inside the table.
uint8_t escape_letter(uint8_t c) { return c < 128 ? mold_escape_table[c] : 0; }

constexpr char HEX[] = "0123456789ABCDEF";

// The bytes of a string value from its index; an index past the tail is error 315.
struct Text {
    // An offset and not a pointer, so it stays valid when mold_reserve moves the data. Both count
    // series elements, which are bytes for strings and pixels for images.
    uint32_t index;
    uint32_t length;
};

Text text_of(const Value& v) {
    const Series* s = series_of(v);
    // An index equal to the tail passes and gives length 0. The check must come before the
    // subtraction, which would wrap around in unsigned arithmetic.
    if (index_of(v) > s->tail) raise_error_arg(ERR_PAST_END, v);
    return Text{index_of(v), s->tail - index_of(v)};
}

// Form reads an index past the tail as the tail.
Text form_text_of(const Value& v) {
    const Series* s = series_of(v);
    const uint32_t i = index_of(v) < s->tail ? index_of(v) : s->tail;
    return Text{i, s->tail - i};
}

// Call only for a byte whose escape_letter is nonzero; any other would put a NUL after the '^'.
uint8_t* put_escaped(uint8_t* p, uint8_t c) {
    *p++ = '^';
    *p++ = escape_letter(c);
    return p;
}

// Writes up to 2 * n + 2 bytes and checks no room: the caller reserves for the worst case.
uint8_t* put_quoted(uint8_t* p, const uint8_t* text, uint32_t n) {
    *p++ = '"';
    for (uint32_t i = 0; i < n; i++) {
        if (escape_letter(text[i])) {
            p = put_escaped(p, text[i]);
        } else {
            *p++ = text[i];
        }
    }
    *p++ = '"';
    return p;
}

// Braces that the scanner would take for nesting are escaped: all of them
// when some '{' is never closed, else only the '}' that close nothing.
uint8_t* put_braced(uint8_t* p, const uint8_t* text, uint32_t n) {
    // The first pass only finds out whether some '{' stays open; a '}' at depth 0 is not counted,
    // so it cannot hide one. a}b{c ends at depth 1 and molds as {a^}b^{c}, while a}b{c} ends at 0
    // and molds as {a^}b{c}}.
    uint32_t depth = 0;
    for (uint32_t i = 0; i < n; i++) {
        if (text[i] == '{') depth++;
        if (text[i] == '}' && depth) depth--;
    }
    const bool escape_all = depth > 0;
    // Starts again from 0, as the second pass has to know for each '}' whether a written '{' is
    // still open.
    depth = 0;
    *p++ = '{';
    for (uint32_t i = 0; i < n; i++) {
        const uint8_t c = text[i];
        if (c == '{' || c == '}') {
            bool escape = escape_all;
            if (!escape_all && c == '{') depth++;
            if (!escape_all && c == '}') {
                if (depth) {
                    depth--;
                } else {
                    escape = true;
                }
            }
            // Braces have no entry in the escape table, so the '^' is put here and the brace
            // itself follows.
            if (escape) *p++ = '^';
            *p++ = c;
        } else if (c == '\n' || c == '"' || !escape_letter(c)) {
            *p++ = c;
        } else {
            // Reached by the escaped codes other than line break and quote: a tab becomes ^- here
            // too.
            p = put_escaped(p, c);
        }
    }
    *p++ = '}';
    return p;
}

// The bytes that the text of a url, file or email writes as %xx: delimiters
// other than '/', '%' (which the scanner decodes), and per datatype the
// characters that would make the scanner read another datatype.
bool url_escaped(uint8_t c, uint8_t type) {
    if (c == '%') return true;
    if (c == '/') return type == T_EMAIL;  // a slash would end the address
    // '/' has been decided above, so it stays readable in urls and files even if it counts as a
    // delimiter.
    if (is_lex_delimiter(c)) return true;
    if (type == T_FILE) return c == ':' || c == '@' || c == '\\';
    if (type == T_EMAIL) return c == ':' || c == '<';
    return false;
}

// A byte may grow to three, so callers reserve 3 * n. A '%' in the text comes out as %25.
uint8_t* put_url_text(uint8_t* p, const uint8_t* text, uint32_t n, uint8_t type) {
    for (uint32_t i = 0; i < n; i++) {
        const uint8_t c = text[i];
        if (url_escaped(c, type)) {
            *p++ = '%';
            *p++ = HEX[c >> 4];
            *p++ = HEX[c & 15];
        } else {
            *p++ = c;
        }
    }
    return p;
}

uint8_t* put_hex_byte(uint8_t* p, uint8_t b) {
    *p++ = HEX[b >> 4];
    *p++ = HEX[b & 15];
    return p;
}

// Ends the text with a line break unless it already ends with one.
uint8_t* put_final_newline(uint8_t* p, const Series* out) {
    // The first test keeps p[-1] from reading before the buffer when nothing has been written. p
    // must point into the data of `out`, and the byte looked at may be text that stood there
    // before.
    if (p == out->data || p[-1] != '\n') *p++ = '\n';
    return p;
}

}  // namespace

void mold_char(const Value& v, Series* out, const MoldOptions&) {
    const auto c = static_cast<uint8_t>(as_char(v));
    // The longest result takes five bytes, as in #"^@" for NUL.
    uint8_t buf[6] = {'#', '"'};
    uint8_t* p = buf + 2;
    if (escape_letter(c)) {
        p = put_escaped(p, c);
    } else {
        *p++ = c;
    }
    *p++ = '"';
    mold_append(out, reinterpret_cast<const char*>(buf), static_cast<uint32_t>(p - buf));
}

// The length is given, so a NUL character is appended like any other.
void form_char(const Value& v, Series* out, const MoldOptions&) {
    const auto c = static_cast<char>(as_char(v));
    mold_append(out, &c, 1);
}

void mold_string(const Value& v, Series* out, const MoldOptions&) {
    const Text t = text_of(v);
    const uint8_t* text = bytes_at(series_of(v), t.index);
    // A quote has an escape letter too and is counted in both, but has_quote alone is enough to
    // choose braces.
    uint32_t escapes = 0;
    bool has_quote = false;
    for (uint32_t i = 0; i < t.length; i++) {
        if (text[i] == '"') has_quote = true;
        if (escape_letter(text[i])) escapes++;
    }
    // In either form a byte takes at most two, plus the two delimiters.
    uint8_t* p = mold_reserve(out, 2 * uint64_t{t.length} + 2);
    text = bytes_at(series_of(v), t.index);  // out may be the same series
    // An empty string gives "". Two tabs in a short string still give the quoted form, three give
    // the braced one.
    if (t.length <= QUOTED_MAX && !has_quote && escapes <= QUOTED_ESCAPES_MAX) {
        p = put_quoted(p, text, t.length);
    } else {
        p = put_braced(p, text, t.length);
    }
    mold_commit(out, p);
}

// The text from the index, as it is: the form of every string type.
void form_text(const Value& v, Series* out, const MoldOptions&) {
    const Text t = form_text_of(v);
    uint8_t* p = mold_reserve(out, t.length);
    // The source address is taken after the reserve, since `out` may be the same series and its
    // data may have moved. The copy goes behind the tail, so the two ranges do not overlap.
    std::memcpy(p, bytes_at(series_of(v), t.index), t.length);
    mold_commit(out, p + t.length);
}

void mold_issue(const Value& v, Series* out, const MoldOptions&) {
    const Text t = text_of(v);
    // An upper bound: delimiters are dropped below, and the commit takes the end really reached.
    uint8_t* p = mold_reserve(out, uint64_t{t.length} + 1);
    const uint8_t* text = bytes_at(series_of(v), t.index);
    *p++ = '#';
    for (uint32_t i = 0; i < t.length; i++)
        if (!is_lex_delimiter(text[i])) *p++ = text[i];
    mold_commit(out, p);
}

// The bytes go between the brackets unescaped; an empty tag gives <>.
void mold_tag(const Value& v, Series* out, const MoldOptions&) {
    const Text t = text_of(v);
    uint8_t* p = mold_reserve(out, uint64_t{t.length} + 2);
    *p++ = '<';
    std::memcpy(p, bytes_at(series_of(v), t.index), t.length);
    p += t.length;
    *p++ = '>';
    mold_commit(out, p);
}

void mold_url(const Value& v, Series* out, const MoldOptions&) {
    const Text t = text_of(v);
    uint8_t* p = mold_reserve(out, 3 * uint64_t{t.length});
    // The value's type decides the escapes: a slash is kept in a url and becomes %2F in an email.
    p = put_url_text(p, bytes_at(series_of(v), t.index), t.length, v.type);
    mold_commit(out, p);
}

void mold_file(const Value& v, Series* out, const MoldOptions&) {
    const Text t = text_of(v);
    uint8_t* p = mold_reserve(out, 3 * uint64_t{t.length} + 3);
    *p++ = '%';
    // An empty file is written %"" so that the percent sign does not stand alone. These two quotes
    // are what the 3 extra bytes are reserved for.
    if (t.length == 0) {
        *p++ = '"';
        *p++ = '"';
    }
    p = put_url_text(p, bytes_at(series_of(v), t.index), t.length, T_FILE);
    mold_commit(out, p);
}

// ---- binary --------------------------------------------------------------------

void emit_base16(const Value& v, Series* out, bool breaks) {
    const Text t = form_text_of(v);
    const bool lines = breaks && t.length >= 32;
    // Two digits a byte, a break after each 32 bytes, and one break at each end. 33 bytes use it
    // fully: 66 digits and 3 breaks make 69.
    uint8_t* p = mold_reserve(out, 2 * uint64_t{t.length} + t.length / 32 + 2);
    const uint8_t* b = bytes_at(series_of(v), t.index);
    if (lines) *p++ = '\n';
    for (uint32_t i = 0; i < t.length; i++) {
        p = put_hex_byte(p, b[i]);
        if (lines && (i + 1) % 32 == 0) *p++ = '\n';
    }
    if (lines) p = put_final_newline(p, out);
    mold_commit(out, p);
}

void emit_base2(const Value& v, Series* out, bool breaks) {
    const Text t = form_text_of(v);
    // Nine bytes or more are split into lines of eight. The closing break has its own limit below:
    // with nine bytes the last digits are followed directly by the brace.
    const bool lines = breaks && t.length > 8;
    uint8_t* p = mold_reserve(out, 8 * uint64_t{t.length} + t.length / 8 + 2);
    const uint8_t* b = bytes_at(series_of(v), t.index);
    if (lines) *p++ = '\n';
    for (uint32_t i = 0; i < t.length; i++) {
        for (int bit = 7; bit >= 0; bit--) *p++ = (b[i] >> bit) & 1 ? '1' : '0';
        if (lines && (i + 1) % 8 == 0) *p++ = '\n';
    }
    if (breaks && t.length > 9) p = put_final_newline(p, out);
    mold_commit(out, p);
}

void emit_base64(const Value& v, Series* out, bool breaks) {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const Text t = form_text_of(v);
    const uint32_t whole = t.length / 3;
    uint8_t* p = mold_reserve(out, 4 * (uint64_t{whole} + 1) + t.length / 48 + 2);
    const uint8_t* b = bytes_at(series_of(v), t.index);
    // Testing `whole` first keeps whole - 1 from wrapping around at 0. The opening break starts at
    // 18 whole groups (17 * 4 = 68), that is 54 bytes, while the closing one below starts at 17
    // groups, 51 bytes.
    if (breaks && whole >= 1 && (whole - 1) * 4 >= 65) *p++ = '\n';
    uint32_t i = 0;
    for (; i + 3 <= t.length; i += 3) {
        const uint32_t group = uint32_t{b[i]} << 16 | uint32_t{b[i + 1]} << 8 | b[i + 2];
        for (int shift = 18; shift >= 0; shift -= 6) *p++ = alphabet[(group >> shift) & 63];
        // 48 bytes are 16 groups, so a full line has 64 digits.
        if (breaks && (i + 3) % 48 == 0) *p++ = '\n';
    }
    // One byte left over gives two digits and "==", two give three digits and "=". The single byte
    // 1 becomes AQ==.
    if (i < t.length) {
        const uint32_t group = uint32_t{b[i]} << 16 | (i + 1 < t.length ? uint32_t{b[i + 1]} << 8 : 0);
        *p++ = alphabet[(group >> 18) & 63];
        *p++ = alphabet[(group >> 12) & 63];
        *p++ = i + 1 < t.length ? alphabet[(group >> 6) & 63] : '=';
        *p++ = '=';
    }
    if (breaks && whole * 3 >= 50) p = put_final_newline(p, out);
    mold_commit(out, p);
}

// A script chooses the base through system/options/binary-base; before the
// system object exists the base stays as it was set.
static int32_t current_binary_base() {
    const Value* option = system_option("binary-base");
    if (!option) return binary_base;
    // Only the integers 2 and 64 are taken; any other value or type falls back to 16.
    if (option->type == T_INTEGER && (as_integer(*option) == 2 || as_integer(*option) == 64))
        return as_integer(*option);
    return 16;
}

void form_binary(const Value& v, Series* out, const MoldOptions&) {
    // Called only for its error: the emit routines read an index past the tail as empty, so
    // without this call such a value would mold as empty binary. It comes before the prefix, so
    // nothing has been appended yet when it raises.
    text_of(v);
    const int32_t base = current_binary_base();
    if (base == 2) {
        mold_append_cstr(out, "2#{");
        emit_base2(v, out, true);
    } else if (base == 64) {
        mold_append_cstr(out, "64#{");
        emit_base64(v, out, true);
    } else {
        mold_append_cstr(out, "#{");
        emit_base16(v, out, true);
    }
    mold_append_cstr(out, "}");
}

void mold_bitset(const Value& v, Series* out, const MoldOptions& o) {
    // The copy differs only in its type, so form_binary writes the bitset's bytes from the same
    // index, in the base that binary-base selects.
    Value bytes = v;
    bytes.type = T_BINARY;
    mold_append_cstr(out, o.construct == '#' ? "#[bitset! " : "make bitset! ");
    form_binary(bytes, out, o);
    if (o.construct == '#') mold_append_cstr(out, "]");
}

// ---- image -----------------------------------------------------------------------

namespace {

constexpr uint32_t PIXELS_A_LINE = 10;

}  // namespace

void mold_image(const Value& v, Series* out, const MoldOptions& o) {
    const ImageInfo info = *image_info(v);
    // Two numbers of up to 12 characters, the 'x' and the three bytes of " #{" need 28.
    char size[32];
    char* end = std::to_chars(size, size + 12, info.width).ptr;
    *end++ = 'x';
    end = std::to_chars(end, end + 12, info.height).ptr;
    std::memcpy(end, " #{", 3);
    mold_append_cstr(out, o.construct == '#' ? "#[image! " : "make image! [");
    mold_append(out, size, static_cast<uint32_t>(end + 3 - size));

    // Counted in pixels here; an index past the tail leaves no pixels, and the braces then hold
    // only a line break.
    const Text t = form_text_of(v);
    // Not cached in the flags: mold never changes what it molds.
    const bool alpha = image_has_alpha(v, false);
    const uint64_t n = t.length;
    // Six digits a pixel, and two more with alpha, plus the 5 bytes between the parts. n / 5
    // covers the line breaks of both parts up to rounding, and the last 8 hold that rounding and
    // the closing bytes.
    uint8_t* p = mold_reserve(out, 6 * n + (alpha ? 2 * n + 6 : 0) + n / 5 + 8);
    const uint32_t* pixels = image_pixels(v) + t.index;
    for (uint32_t i = 0; i < t.length; i++) {
        const uint32_t px = pixels[i];
        if (i % PIXELS_A_LINE == 0) *p++ = '\n';
        // The low three bytes go out from the highest down: 0x00FF8000 gives FF8000. The top byte
        // is left for the alpha part.
        p = put_hex_byte(p, static_cast<uint8_t>(px >> 16));
        p = put_hex_byte(p, static_cast<uint8_t>(px >> 8));
        p = put_hex_byte(p, static_cast<uint8_t>(px));
    }
    if (alpha) {
        // Closes the colour part and opens a second one, which has one byte for each pixel in the
        // same order and with the same line length.
        std::memcpy(p, "\n} #{", 5);
        p += 5;
        for (uint32_t i = 0; i < t.length; i++) {
            if (i % PIXELS_A_LINE == 0) *p++ = '\n';
            p = put_hex_byte(p, static_cast<uint8_t>(pixels[i] >> 24));
        }
    }
    // The "]" ends both openings, so unlike in mold_bitset no test of `construct` is needed here.
    std::memcpy(p, "\n}]", 3);
    mold_commit(out, p + 3);
}
