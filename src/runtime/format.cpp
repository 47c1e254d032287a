// Decimal and hexadecimal text, and the bounded formatter.
#include "runtime/format.h"

#include <climits>
#include <cstring>

#include "runtime/mold.h"
#include "runtime/trace.h"

namespace {

constexpr const char* BAD_POINTER = "#[BAD-PTR]";
constexpr uintptr_t LOWEST_POINTER = 100;  // smaller "pointers" are small integers passed by mistake

int clamp_digits(int digits, int most) { return digits < 1 ? 1 : digits > most ? most : digits; }

// The output of one format run: never more than `room` characters.
struct Writer {
    // One less than the caller's buffer size, because format_va keeps the last byte for the NUL.
    // Once written reaches room, further characters are dropped silently.
    char* out;
    size_t room;
    size_t written;

    void put(char c) {
        if (written < room) out[written++] = c;
    }
    void put(const char* text, size_t n) {
        for (size_t i = 0; i < n && written < room; i++) out[written++] = text[i];
    }
    void put(const char* text) { put(text, std::strlen(text)); }
};

// Molds or forms into the format scratch (a fresh string before the trace
// buffers exist) and copies what fits.
void put_value(Writer& w, const Value* v, bool mold) {
    // The test comes before v is dereferenced, so null or a small integer prints a marker instead
    // of being read as a cell.
    if (reinterpret_cast<uintptr_t>(v) < LOWEST_POINTER) {
        w.put(BAD_POINTER);
        return;
    }
    Series* scratch = format_scratch();
    // The scratch is reused, so its tail goes back to zero first; otherwise text from an earlier
    // directive could be copied again.
    if (scratch) {
        scratch->tail = 0;
        term_series(scratch);
    }
    Series* text = mold ? mold_value(*v, scratch, nullptr) : form_value(*v, scratch, nullptr);
    w.put(reinterpret_cast<const char*>(text->data), text->tail);
    if (!scratch) free_series(text);
}

}  // namespace

int32_t parse_int_text(const char* text, const char** end) {
    const char* p = text;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    // A sign without a digit after it is no number: for "-x" the end position is the sign itself,
    // not the "x".
    if (*p < '0' || *p > '9') {
        if (end) *end = text;
        return 0;
    }
    int64_t n = 0;
    for (; *p >= '0' && *p <= '9'; p++) {
        // Growth stops once n passes 2147483648, so n stays below 22 billion and cannot overflow
        // 64 bits. The loop still steps over the remaining digits, so *end lands after all of
        // them.
        if (n <= int64_t{INT32_MAX} + 1) n = n * 10 + (*p - '0');
    }
    if (end) *end = p;
    // A magnitude of 2147483648 is exactly INT32_MIN here; larger ones saturate to it.
    if (negative) return n > int64_t{INT32_MAX} ? INT32_MIN : static_cast<int32_t>(-n);
    return n > INT32_MAX ? INT32_MAX : static_cast<int32_t>(n);
}

char* format_int_padded(char* buffer, int32_t n, int digits) {
    digits = clamp_digits(digits, 10);
    char* p = buffer;
    // The magnitude in 64 bits, so that the most negative integer! has one.
    int64_t magnitude = n;
    if (magnitude < 0) {
        *p++ = '-';
        magnitude = -magnitude;
    }
    char reversed[10];
    int count = 0;
    // The body runs at least once, so zero gives "0".
    do {
        reversed[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude > 0);
    // The sign is not counted as a digit: -7 with digits 3 gives "-007".
    for (int i = count; i < digits; i++) *p++ = '0';
    while (count > 0) *p++ = reversed[--count];
    *p = 0;
    return p;
}

char* format_int(char* buffer, int32_t n) { return format_int_padded(buffer, n, 1); }

char* format_hex(char* buffer, uint32_t n, int digits) {
    digits = clamp_digits(digits, 8);
    char reversed[8];
    int count = 0;
    do {
        // The lowest four bits come out first, so 0x1F is stored as "F1"; with digits 4 it ends up
        // as "001F".
        reversed[count++] = "0123456789ABCDEF"[n & 15];
        n >>= 4;
    } while (n > 0);
    char* p = buffer;
    for (int i = count; i < digits; i++) *p++ = '0';
    while (count > 0) *p++ = reversed[--count];
    *p = 0;
    return p;
}

char* format_hex_prefixed(char* buffer, uint32_t n) {
    buffer[0] = '#';
    return format_hex(buffer + 1, n, 1);
}

size_t format_va(char* buffer, size_t size, const char* format, va_list args) {
    // Without this return, size - 1 would wrap to a huge room.
    if (size == 0) return 0;
    Writer w{buffer, size - 1, 0};
    char number[16];
    // A full buffer ends the loop, so arguments of later directives are not fetched.
    for (const char* f = format; *f && w.written < w.room; f++) {
        if (*f != '%') {
            w.put(*f);
            continue;
        }
        const char* start = f++;
        int width = 0;
        // Digits past the cap are skipped: "%12345d" stops at 123, which format_int_padded clamps
        // to 10. Only d and x use the width.
        for (; *f >= '0' && *f <= '9'; f++)
            if (width < 100) width = width * 10 + (*f - '0');
        switch (*f) {
        case 'd': case 'D':
            format_int_padded(number, va_arg(args, int), width);
            w.put(number);
            break;
        case 'c': case 'C':
            // A char passed through "..." is promoted to int, so it must be fetched as one.
            w.put(static_cast<char>(va_arg(args, int)));
            break;
        case 's': case 'S': {
            const char* text = va_arg(args, const char*);
            w.put(reinterpret_cast<uintptr_t>(text) < LOWEST_POINTER ? BAD_POINTER : text);
            break;
        }
        case 'x': case 'X':
            number[0] = '#';
            format_hex(number + 1, va_arg(args, unsigned), width);
            w.put(number);
            break;
        case 'r': case 'R':
            put_value(w, va_arg(args, const Value*), true);
            break;
        case 'v': case 'V':
            put_value(w, va_arg(args, const Value*), false);
            break;
        case 0:
            // A "%" that ends the format stands as it is.
            w.put(start, static_cast<size_t>(f - start));
            // Steps back so that the loop's f++ lands on the NUL again instead of beyond it.
            f--;
            break;
        default:
            // No argument is consumed, and "%%" writes a single "%".
            w.put(*f);
            break;
        }
    }
    buffer[w.written] = 0;
    return w.written;
}

size_t format_text(char* buffer, size_t size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const size_t n = format_va(buffer, size, format, args);
    va_end(args);
    return n;
}

size_t str_length(const char* text) { return text ? std::strlen(text) : 0; }

uint32_t count_values(const Value* values) {
    // The array must hold an end marker, since nothing else stops the scan.
    uint32_t n = 0;
    while (!is_end(values[n])) n++;
    return n;
}
