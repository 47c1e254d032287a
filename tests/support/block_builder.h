// Builds blocks for tests from a small text form, before the real scanner
// exists, and shows values in the language's own notation.
//
// Understood: integers (-3), pairs (1x2), "strings", words, set-words (a:),
// get-words (:a), lit-words ('a), refinements (/a), [blocks], (parens), and
// paths of words, integers, get-words and parens (a/b, a/1, a/:i, a/(i),
// set-paths a/b: and lit-paths 'a/b). Words come out unbound.
#pragma once
#include <cctype>
#include <cstring>
#include <stdexcept>
#include <string>

#include "runtime/memory.h"
#include "runtime/symbols.h"

namespace test_support {

// A recursive parser over one moving cursor, p_. It points into the caller's text without copying
// it, so the text must outlive the builder. Brackets and parens recurse through items, and
// anything else is cut out as a token and classified by token_value.
class BlockBuilder {
public:
    explicit BlockBuilder(const char* text) : p_(text) {}

    Series* build() {
        // Half-built blocks are referenced just from C++ locals while parsing goes on, so the hold
        // spans the whole parse. The nested calls take none of their own and rely on this one.
        GcHold hold;
        Series* s = items(0);
        if (*p_) throw std::runtime_error(std::string("unexpected text: ") + p_);
        return s;
    }

private:
    const char* p_;

    // The terminating zero counts as a delimiter, which stops the token loops at the end of the
    // text. A slash does not, so a/b arrives as one token and is split later by path.
    static bool is_delimiter(char c) {
        return c == 0 || std::isspace(static_cast<unsigned char>(c)) || c == '[' || c == ']' || c == '(' ||
               c == ')' || c == '"';
    }

    void skip_space() {
        while (*p_ && std::isspace(static_cast<unsigned char>(*p_))) p_++;
    }

    // Reads values up to closer and steps over it. A closer of 0 means the top level, where the
    // end of the text is the normal way out; inside a bracket or paren the same end is an error.
    Series* items(char closer) {
        Series* s = make_block(nullptr, 0);
        for (;;) {
            skip_space();
            if (*p_ == 0) {
                if (closer) throw std::runtime_error("missing closer");
                return s;
            }
            if (*p_ == closer) {
                p_++;
                return s;
            }
            Value v = item();
            append_value(s, v);
        }
    }

    Value item() {
        Value v;
        if (*p_ == '[' || *p_ == '(') {
            const uint8_t type = *p_ == '[' ? T_BLOCK : T_PAREN;
            const char closer = *p_ == '[' ? ']' : ')';
            // The opener is skipped here and the closer is consumed by items, so the cursor ends
            // up just after the whole group.
            p_++;
            set_series(v, type, series_id(items(closer)));
            return v;
        }
        if (*p_ == '"') {
            const char* start = ++p_;
            while (*p_ && *p_ != '"') p_++;
            set_string(&v, start, static_cast<uint32_t>(p_ - start));
            // Steps over the closing quote, but stays on the terminator if the text ended first.
            if (*p_) p_++;
            return v;
        }
        const char* start = p_;
        while (!is_delimiter(*p_)) p_++;
        std::string token(start, p_);
        // A paren ends a token, so a/(i) stops with the token "a/". The trailing slash tells this
        // apart from a(i), which is a word followed by a separate paren.
        if (*p_ == '(' && !token.empty() && token.back() == '/') return path_with_parens(token);
        return token_value(token);
    }

    // A path such as a/(i) continues after its paren.
    Value path_with_parens(std::string token) {
        // Puts the full path text back together before it is classified. For a/(i)/b the token
        // starts as "a/", gains "(i)", then "/b". For a/(i)/(j) the part after the first paren is
        // just "/", so the loop goes round again for the second.
        for (;;) {
            const char* open = p_;
            int depth = 0;
            // Counting depth lets a paren hold further parens, as in a/((i)), without stopping at
            // the first closer.
            do {
                if (*p_ == '(') depth++;
                if (*p_ == ')') depth--;
                p_++;
            } while (*p_ && depth > 0);
            token.append(open, p_);
            const char* rest = p_;
            while (!is_delimiter(*p_)) p_++;
            token.append(rest, p_);
            if (!(*p_ == '(' && token.back() == '/')) break;
        }
        return token_value(token);
    }

    static bool is_integer(const std::string& t) {
        size_t i = (t[0] == '-' || t[0] == '+') ? 1 : 0;
        // Covers the empty token and a lone sign, so + and - stay words and can name operators.
        if (i == t.size()) return false;
        for (; i < t.size(); i++)
            if (!std::isdigit(static_cast<unsigned char>(t[i]))) return false;
        return true;
    }

    static Value word(uint8_t type, const std::string& name) {
        Value v;
        set_unbound_word(v, type, intern_symbol(name.c_str(), static_cast<uint32_t>(name.size())));
        return v;
    }

    // The order of the tests matters. Integers and pairs come first, and paths come before
    // set-words and lit-words, because a/b: ends in a colon and 'a/b starts with a quote, yet both
    // must become paths.
    static Value token_value(const std::string& t) {
        Value v;
        if (is_integer(t)) {
            set_integer(v, std::stoi(t));
            return v;
        }
        const size_t x = t.find('x');
        // Both sides of the first x must be integers: 10x-5 splits into 10 and -5, while max fails
        // on "ma" and remains a word. A leading x is ruled out by x > 0.
        if (x != std::string::npos && x > 0 && is_integer(t.substr(0, x)) && is_integer(t.substr(x + 1))) {
            set_pair(v, std::stoi(t.substr(0, x)), std::stoi(t.substr(x + 1)));
            return v;
        }
        // Words made only of slashes are the operators / and //.
        const bool slashes = t.find_first_not_of('/') == std::string::npos;
        if (!slashes && t.size() > 1 && t[0] == '/') return word(T_REFINEMENT, t.substr(1));
        if (!slashes && t.find('/', 1) != std::string::npos) return path(t);
        // The size tests keep a lone colon or quote from becoming a word with an empty name.
        if (t.size() > 1 && t.back() == ':') return word(T_SET_WORD, t.substr(0, t.size() - 1));
        if (t.size() > 1 && t[0] == ':') return word(T_GET_WORD, t.substr(1));
        if (t.size() > 1 && t[0] == '\'') return word(T_LIT_WORD, t.substr(1));
        return word(T_WORD, t);
    }

    static Value path(std::string t) {
        uint8_t type = T_PATH;
        if (t[0] == '\'') {
            type = T_LIT_PATH;
            t = t.substr(1);
        } else if (t.back() == ':') {
            type = T_SET_PATH;
            t.pop_back();
        }
        Series* s = make_block(nullptr, 0);
        size_t start = 0;
        // start moves one past the slash after each part. For a/b the parts begin at 0 and 2, then
        // start becomes 4, beyond the size of 3, and the loop ends.
        while (start <= t.size()) {
            size_t end = start;
            // A paren part is measured by depth and not by the next slash, so a slash inside it,
            // as in a/(b/c), does not split the outer path.
            if (t[start] == '(') {
                int depth = 0;
                do {
                    if (t[end] == '(') depth++;
                    if (t[end] == ')') depth--;
                    end++;
                } while (end < t.size() && depth > 0);
            } else {
                end = t.find('/', start);
                if (end == std::string::npos) end = t.size();
            }
            const std::string part = t.substr(start, end - start);
            if (part[0] == '(') {
                // The paren's text gets a builder of its own, which is done before part goes out
                // of scope at the end of this pass.
                append_value(s, BlockBuilder(part.c_str()).item_of_paren());
            } else {
                append_value(s, token_value(part));
            }
            start = end + 1;
        }
        Value v;
        set_series(v, type, series_id(s));
        return v;
    }

    Value item_of_paren() {
        skip_space();
        return item();
    }
};

inline Series* build_block(const char* text) { return BlockBuilder(text).build(); }

// Declared early because show calls show_series and show_path, which call it back for their
// elements.
inline std::string show(const Value& v);

inline std::string show_series(const Value& v, const char* open, const char* close) {
    std::string out = open;
    const Series* s = series_of(v);
    // Starts at the value's own index, so a block positioned at its second element shows from
    // there on and the values before it are left out.
    for (uint32_t i = index_of(v); i < s->tail; i++) {
        if (i > index_of(v)) out += ' ';
        out += show(*block_at(s, i));
    }
    return out + close;
}

inline std::string show_path(const Value& v) {
    std::string out;
    const Series* s = series_of(v);
    for (uint32_t i = index_of(v); i < s->tail; i++) {
        if (i > index_of(v)) out += '/';
        // Elements keep their own notation, so get-words and parens come out as a/:i and a/(i).
        out += show(*block_at(s, i));
    }
    return out;
}

inline std::string name_text(uint32_t symbol) {
    const Series* n = symbol_name(symbol);
    // The length comes from the series tail, so the name need not end in a zero byte.
    return std::string(reinterpret_cast<const char*>(n->data), n->tail);
}

// The text is meant for comparing with expected strings and can be ambiguous: the word none and
// the none value both give "none". Strings are quoted but their content is not escaped.
inline std::string show(const Value& v) {
    switch (v.type) {
    case T_UNSET:
        return "unset";
    case T_NONE:
        return "none";
    case T_LOGIC:
        return as_logic(v) ? "true" : "false";
    case T_INTEGER:
        return std::to_string(as_integer(v));
    case T_PAIR:
        return std::to_string(pair_x(v)) + "x" + std::to_string(pair_y(v));
    case T_WORD:
        return name_text(word_symbol(v));
    case T_SET_WORD:
        return name_text(word_symbol(v)) + ":";
    case T_GET_WORD:
        return ":" + name_text(word_symbol(v));
    case T_LIT_WORD:
        return "'" + name_text(word_symbol(v));
    case T_REFINEMENT:
        return "/" + name_text(word_symbol(v));
    case T_STRING: {
        const Series* s = series_of(v);
        return "\"" + std::string(reinterpret_cast<const char*>(s->data) + index_of(v), s->tail - index_of(v)) + "\"";
    }
    case T_BLOCK:
        return show_series(v, "[", "]");
    case T_PAREN:
        return show_series(v, "(", ")");
    case T_PATH:
        return show_path(v);
    case T_SET_PATH:
        return show_path(v) + ":";
    case T_LIT_PATH:
        return "'" + show_path(v);
    case T_ERROR:
        // Reads the code held in the value cell, so the error's object is not looked at.
        return "error " + std::to_string(static_cast<int32_t>(v.w3));
    case T_DATATYPE:
        return "datatype " + std::to_string(datatype_of(v));
    case T_OBJECT:
        return "object";
    case T_FUNCTION:
        return "function";
    case T_NATIVE:
        return "native";
    case T_ACTION:
        return "action";
    case T_OP:
        return "op";
    default:
        return "#type" + std::to_string(v.type);
    }
}

}  // namespace test_support
