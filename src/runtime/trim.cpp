// trim: white space off the head, the tail, every line, or everywhere; line
// joining; re-indentation relative to the first line.
#include <cstring>
#include <string>
#include <string_view>

#include "runtime/datatypes.h"
#include "runtime/errors.h"
#include "runtime/series_edit.h"
#include "runtime/symbols.h"

namespace {

bool is_white(uint8_t c) { return c == '\n' || c == ' ' || c == '\r' || c == '\t'; }
// Blanks are the white space of one line; NUL counts among them.
bool is_blank(uint8_t c) { return c == ' ' || c == '\r' || c == '\t' || c == 0; }
bool is_white_or_nul(uint8_t c) { return is_white(c) || c == 0; }

using Text = std::string;

Text trim_head(const Text& t) {
    size_t i = 0;
    while (i < t.size() && is_white_or_nul(static_cast<uint8_t>(t[i]))) i++;
    return t.substr(i);
}

Text trim_tail(const Text& t) {
    size_t n = t.size();
    while (n > 0 && is_white_or_nul(static_cast<uint8_t>(t[n - 1]))) n--;
    return t.substr(0, n);
}

// Every character of `set` removed wherever it stands, in place (a message of
// megabytes loses its CRs this way): the length kept.
uint32_t trim_all(uint8_t* text, uint32_t length, std::string_view set) {
    if (set.size() == 1) {
        // One character (a CR) is found by memchr and the runs between move whole.
        const int c = static_cast<uint8_t>(set[0]);
        uint8_t* const end = text + length;
        auto* out = static_cast<uint8_t*>(std::memchr(text, c, length));
        if (!out) return length;
        for (uint8_t* from = out + 1; from < end;) {
            auto* next = static_cast<uint8_t*>(std::memchr(from, c, static_cast<size_t>(end - from)));
            if (!next) next = end;
            std::memmove(out, from, static_cast<size_t>(next - from));
            out += next - from;
            from = next + 1;
        }
        return static_cast<uint32_t>(out - text);
    }
    bool drop[256] = {};
    for (char c : set) drop[static_cast<uint8_t>(c)] = true;
    uint32_t kept = 0;
    for (uint32_t i = 0; i < length; i++)
        if (!drop[text[i]]) text[kept++] = text[i];
    return kept;
}

// Runs of white space and control characters become one space; none at the ends.
Text trim_lines(const Text& t) {
    Text out;
    bool gap = false;
    for (char ch : t) {
        const auto c = static_cast<uint8_t>(ch);
        if (c < ' ' || c == ' ') {
            gap = true;
            continue;
        }
        if (gap && !out.empty()) out += ' ';
        gap = false;
        out += ch;
    }
    return out;
}

// Head, then each line's blanks at both ends, then the tail, keeping one line
// break when the trailing white space held one.
Text trim_default(const Text& t) {
    const Text body = trim_head(t);
    Text out;
    size_t line = 0;
    while (line <= body.size()) {
        size_t stop = body.find('\n', line);
        if (stop == Text::npos) stop = body.size();
        size_t a = line, b = stop;
        while (a < b && is_blank(static_cast<uint8_t>(body[a]))) a++;
        while (b > a && is_blank(static_cast<uint8_t>(body[b - 1]))) b--;
        out.append(body, a, b - a);
        if (stop < body.size()) out += '\n';
        line = stop + 1;
    }
    const Text kept = trim_tail(out);
    const bool had_break = out.find('\n', kept.size()) != Text::npos;
    return had_break ? kept + '\n' : kept;
}

uint32_t next_column(uint32_t column, uint8_t c) { return c == ' ' || c == 0 ? column + 1 : (column / 4 + 1) * 4; }

// The first line's indent is taken off every line; a TAB that passes it leaves
// the excess columns as spaces.
Text trim_auto(const Text& t) {
    size_t start = 0;
    for (size_t i = 0; i < t.size(); i++) {
        const auto c = static_cast<uint8_t>(t[i]);
        if (c == '\n') {
            start = i + 1;
        } else if (!is_blank(c)) {
            break;
        }
    }
    if (start >= t.size()) return Text();
    uint32_t indent = 0;
    size_t i = start;
    for (; i < t.size() && is_blank(static_cast<uint8_t>(t[i])); i++) indent = next_column(indent, static_cast<uint8_t>(t[i]));
    Text out;
    while (i < t.size()) {
        size_t stop = t.find('\n', i);
        if (stop == Text::npos) stop = t.size();
        out.append(t, i, stop - i);
        if (stop == t.size()) break;
        out += '\n';
        i = stop + 1;
        uint32_t column = 0;
        while (i < t.size() && column < indent && is_blank(static_cast<uint8_t>(t[i]))) {
            column = next_column(column, static_cast<uint8_t>(t[i]));
            i++;
        }
        if (column > indent) out.append(column - indent, ' ');
    }
    return out;
}

[[noreturn]] void raise_conflict(const char* refinement) {
    Value word;
    set_unbound_word(word, T_WORD, intern_symbol(refinement));
    raise_error_arg(ERR_INVALID_PATH, word);
}

}  // namespace

Value* series_trim(Value* args) {
    Value& v = args[0];
    if (!is_string_type(v.type)) raise_cannot_use(v.type, A_TRIM);
    const bool head = is_truthy(args[1]), tail = is_truthy(args[2]), auto_indent = is_truthy(args[3]);
    const bool lines = is_truthy(args[4]), all = is_truthy(args[5]), with = is_truthy(args[6]);
    const char* other = head ? "head" : tail ? "tail" : auto_indent ? "auto" : lines ? "lines" : nullptr;
    if ((all || with) && other) raise_conflict(other);
    if (auto_indent && (head || tail || lines)) raise_conflict(head ? "head" : tail ? "tail" : "lines");

    Series* s = series_of(v);
    if (index_of(v) > s->tail) set_index(v, s->tail);
    const uint32_t index = index_of(v);
    if (all || with) {
        std::string_view set = " \t\r\n";
        char one = 0;
        if (with && args[7].type == T_CHAR) {
            one = static_cast<char>(as_char(args[7]) & 0xFF);
            set = as_char(args[7]) > 0xFF ? std::string_view() : std::string_view(&one, 1);
        } else if (with && is_string_type(args[7].type)) {
            const Series* w = series_of(args[7]);
            const uint32_t n = units_left(w, index_of(args[7]));
            set = n ? std::string_view(reinterpret_cast<const char*>(bytes_at(w, index_of(args[7]))), n) : std::string_view();
        }
        s->tail = index + trim_all(bytes_at(s, index), s->tail - index, set);
        term_series(s);
        return &v;
    }
    const Text part(reinterpret_cast<const char*>(bytes_at(s, index)), s->tail - index);

    Text out;
    if (auto_indent) {
        out = trim_auto(part);
    } else if (lines) {
        out = trim_lines(part);
    } else if (head || tail) {
        out = head ? trim_head(part) : part;
        if (tail) out = trim_tail(out);
    } else {
        out = trim_default(part);
    }

    // Re-indenting may lengthen a line (a TAB becomes spaces), so the part
    // grows when it must.
    const uint32_t length = static_cast<uint32_t>(out.size());
    if (length > part.size()) expand_series(s, s->tail, length - part.size());
    std::memcpy(bytes_at(s, index), out.data(), length);
    s->tail = index + length;
    term_series(s);
    return &v;
}
