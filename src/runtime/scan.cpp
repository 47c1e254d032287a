// The tokenizer and the block builder. Values are built on the shared scan
// stack, which is a root, so everything scanned so far is safe from the
// collector; a level refers to its cells by stack index only, because an
// inner level may reallocate the stack.
#include "runtime/scan.h"

#include <cstdio>
#include <cstring>

#include "runtime/construct.h"
#include "runtime/context.h"
#include "runtime/errors.h"
#include "runtime/gc.h"
#include "runtime/memory.h"
#include "runtime/scan_values.h"
#include "runtime/stack.h"
#include "runtime/symbols.h"

namespace {

using Text = const uint8_t*;

// One byte holds both facts about a character: the class in the top three bits, the sub-code in
// the low five. Sub-codes must therefore stay below 32 and classes below 8. make_token_bits takes
// the byte apart the same way, with a shift by 5 and the mask 0x1F.
constexpr uint8_t lex(uint8_t cls, uint8_t code) { return static_cast<uint8_t>(cls << 5 | code); }

// The passes overwrite each other, so their order counts. Every byte begins as a word character,
// which is what bytes above 0x7F stay, except 0xA0. Then 1 to 0x20 become spaces, and only after
// that do line feed and return get codes of their own.
constexpr std::array<uint8_t, 256> make_lex_class_table() {
    std::array<uint8_t, 256> t{};
    for (int c = 0; c < 256; ++c) t[c] = lex(LEX_CLASS_WORD, 0);
    for (int c = 1; c <= 0x20; ++c) t[c] = lex(LEX_CLASS_DELIMITER, LEX_DELIMIT_SPACE);
    t[0x7F] = t[0xA0] = lex(LEX_CLASS_DELIMITER, LEX_DELIMIT_SPACE);
    // The list begins with a NUL, so it is walked by count and not to its terminator. Characters
    // and codes pair up by position: a new delimiter needs an entry in both and a higher loop
    // bound.
    const char* delimiters = "\0\n\r()[]{}\"/;";
    const uint8_t delimiter_codes[] = {LEX_DELIMIT_END, LEX_DELIMIT_LINE_FEED, LEX_DELIMIT_RETURN,
                                       LEX_DELIMIT_LEFT_PAREN, LEX_DELIMIT_RIGHT_PAREN, LEX_DELIMIT_LEFT_BRACKET,
                                       LEX_DELIMIT_RIGHT_BRACKET, LEX_DELIMIT_LEFT_BRACE, LEX_DELIMIT_RIGHT_BRACE,
                                       LEX_DELIMIT_QUOTE, LEX_DELIMIT_SLASH, LEX_DELIMIT_SEMICOLON};
    for (int i = 0; i < 12; ++i) t[static_cast<uint8_t>(delimiters[i])] = lex(LEX_CLASS_DELIMITER, delimiter_codes[i]);
    const char* specials = "@%\\:'<>+-.,#$";
    const uint8_t special_codes[] = {LEX_SPECIAL_AT, LEX_SPECIAL_PERCENT, LEX_SPECIAL_BACKSLASH, LEX_SPECIAL_COLON,
                                     LEX_SPECIAL_TICK, LEX_SPECIAL_LESSER, LEX_SPECIAL_GREATER, LEX_SPECIAL_PLUS,
                                     LEX_SPECIAL_MINUS, LEX_SPECIAL_PERIOD, LEX_SPECIAL_COMMA, LEX_SPECIAL_POUND,
                                     LEX_SPECIAL_DOLLAR};
    for (int i = 0; i < 13; ++i) t[static_cast<uint8_t>(specials[i])] = lex(LEX_CLASS_SPECIAL, special_codes[i]);
    for (int c = '0'; c <= '9'; ++c) t[c] = lex(LEX_CLASS_DIGIT, static_cast<uint8_t>(c - '0'));
    // The letters a to f stay word characters but carry their hex value, 10 to 15, as sub-code;
    // digits carry 0 to 9.
    for (int c = 0; c < 6; ++c) {
        t['A' + c] = lex(LEX_CLASS_WORD, static_cast<uint8_t>(10 + c));
        t['a' + c] = lex(LEX_CLASS_WORD, static_cast<uint8_t>(10 + c));
    }
    return t;
}

struct NamedChar {
    const char* name;
    uint8_t code;
};
// The first name that matches the text decides, so `escape` must stand before `esc`. The other way
// round, `^(escape)` would match `esc`, find an `a` where the `)` has to be, and be taken as plain
// text.
constexpr NamedChar named_char_table[] = {
    {"line", 0x0A}, {"tab", 0x09}, {"page", 0x0C}, {"escape", 0x1B},
    {"esc", 0x1B},  {"back", 0x08}, {"del", 0x7F},  {"null", 0x00},
};

// Special sub-codes must stay below 30, because bits 30 and 31 of the same mask are TOKEN_LETTER
// and TOKEN_ENDS.
constexpr uint32_t bit(uint8_t special) { return 1u << special; }

// The characters that end a run of plain bytes inside "..." and inside {...}.
constexpr uint8_t STOPS_QUOTED = 1;
constexpr uint8_t STOPS_BRACED = 2;
// Braces do not stop a quoted run and a double quote does not stop a braced one. So scan_quoted
// meets a brace at a stop only in braced text, and its depth count needs no test for the kind of
// text.
constexpr std::array<uint8_t, 256> make_quote_stops() {
    std::array<uint8_t, 256> t{};
    for (uint8_t c : {'\0', '\n', '\r', '^'}) t[c] = STOPS_QUOTED | STOPS_BRACED;
    t['"'] |= STOPS_QUOTED;
    t['{'] |= STOPS_BRACED;
    t['}'] |= STOPS_BRACED;
    return t;
}
constexpr std::array<uint8_t, 256> quote_stops = make_quote_stops();

// The character at p, NUL past the end of the text.
uint8_t at(const ScanState& s, Text p) { return p < s.end ? *p : 0; }

// Answers the line break itself, not the place after it, or the NUL or the end of the text. The
// result can equal s.end, so callers look at it through `at` before they read it directly.
Text end_of_line(const ScanState& s, Text p) {
    while (p < s.end && *p && *p != '\n' && *p != '\r') ++p;
    return p;
}

Text next_delimiter(const ScanState& s, Text p) {
    while (p < s.end && !is_lex_delimiter(*p)) ++p;
    return p;
}

// Over `/` characters up to the next other delimiter (files and urls).
Text extend_over_slashes(const ScanState& s, Text p) {
    while (p < s.end && (!is_lex_delimiter(*p) || *p == '/')) ++p;
    return p;
}

// Looks only between s.begin and s.cursor, so its answer changes once a rule has moved the cursor.
// It gives null when the character is absent; callers that use the result unchecked first make
// sure that the character's bit is set in the specials mask.
Text find_in_token(const ScanState& s, uint8_t c) {
    for (Text p = s.begin; p < s.cursor; ++p)
        if (*p == c) return p;
    return nullptr;
}

// A negative code means a token meant as this kind but badly formed. scan_block turns the sign
// back to name the kind in the error.
TokenCode malformed(TokenCode t) { return static_cast<TokenCode>(-t); }

// What scan_classes learned about the token.
struct TokenClasses {
    uint32_t specials;  // one bit per special sub-code met after the first character
    bool letters;       // a word character occurs
};

// One lookup per character while a token is extended: a delimiter ends it,
// a special character sets its sub-code's bit, a word character the letter bit.
constexpr uint32_t TOKEN_ENDS = 1u << 31;
constexpr uint32_t TOKEN_LETTER = 1u << 30;

// Digits map to 0 and so leave no trace in the mask: `123` ends with an empty mask and no letters,
// which number_rules takes as a plain integer without looking at the text again.
constexpr std::array<uint32_t, 256> make_token_bits(const std::array<uint8_t, 256>& classes) {
    std::array<uint32_t, 256> t{};
    for (int c = 0; c < 256; ++c) {
        const uint8_t cls = classes[c] >> 5;
        t[c] = cls == LEX_CLASS_DELIMITER ? TOKEN_ENDS
               : cls == LEX_CLASS_SPECIAL ? bit(classes[c] & 0x1F)
               : cls == LEX_CLASS_WORD    ? TOKEN_LETTER
                                          : 0;
    }
    return t;
}
constexpr std::array<uint32_t, 256> token_bits = make_token_bits(make_lex_class_table());

// Sets s.begin to the first character that is not a space and s.cursor to the next delimiter. The
// first character is kept out of the specials mask, because the rules are chosen by it: `:a` gives
// an empty mask, `a:b` gives the colon bit. Rules that care about a leading special must add its
// bit themselves.
TokenClasses scan_classes(ScanState& s) {
    Text cp = s.cursor;
    while (cp < s.end && is_lex_space(*cp)) ++cp;
    s.begin = cp;
    if (cp >= s.end || is_lex_delimiter(*cp)) {
        // A delimiter is a token of one character at first; delimiter_rules moves the cursor on
        // for strings, comments, refinements and a two-byte line break. At the end of the text the
        // cursor stays put.
        s.cursor = cp < s.end ? cp + 1 : cp;
        return TokenClasses{0, false};
    }
    const bool first_letter = is_lex_word(*cp);
    uint32_t seen = 0;
    for (++cp; cp < s.end; ++cp) {
        const uint32_t b = token_bits[*cp];
        if (b & TOKEN_ENDS) break;
        seen |= b;
    }
    s.cursor = cp;
    return TokenClasses{seen & ~TOKEN_LETTER, first_letter || (seen & TOKEN_LETTER)};
}

// `hash` need not be the token's start: number_rules passes the `#` inside `2#{...}`. The run
// found by scan_classes stopped at the quote or brace, so scan_quoted finds the real end from
// there. The state goes along for braces only, since quoted text cannot contain a line break to
// count.
TokenCode hash_rules(ScanState& s, Text hash) {
    const uint8_t n = at(s, hash + 1);
    if (n == '[') {
        s.cursor = hash + 2;
        return TOKEN_CONSTRUCT;
    }
    if (n == '"' || n == '{') {
        Text after = scan_quoted(hash + 1, s.end, nullptr, nullptr, n == '{' ? &s : nullptr);
        const TokenCode t = n == '"' ? TOKEN_CHAR : TOKEN_BINARY;
        if (!after) {
            // With no closing mark there is no token end, so the error shows the rest of the line.
            s.cursor = end_of_line(s, hash + 1);
            return malformed(t);
        }
        s.cursor = after;
        return t;
    }
    return TOKEN_ISSUE;
}

// `kind` is what the first character suggested: a word, get-word or lit-word. Without a colon the
// tests run by precedence, so an `@` makes an email whatever else the token contains, and `$`
// comes next. With a colon, only a plain word can turn into a set-word or a url.
TokenCode word_rules(ScanState& s, uint32_t specials, TokenCode kind) {
    if (!(specials & bit(LEX_SPECIAL_COLON))) {
        if (specials & bit(LEX_SPECIAL_AT)) return TOKEN_EMAIL;
        if (specials & bit(LEX_SPECIAL_DOLLAR)) return TOKEN_MONEY;
        if (specials & (bit(LEX_SPECIAL_PERCENT) | bit(LEX_SPECIAL_BACKSLASH) | bit(LEX_SPECIAL_COMMA) |
                        bit(LEX_SPECIAL_POUND)))
            return malformed(kind);
        if (specials & bit(LEX_SPECIAL_LESSER)) {
            Text lesser = find_in_token(s, '<');
            for (Text p = s.begin; p < lesser; ++p)
                if (*p == '>') return malformed(kind);
            // A `<` inside a word ends it there, so `a<b>` is the word `a` followed by the tag
            // `<b>`, which the next call reads. A `>` before the `<` makes the word malformed.
            s.cursor = lesser;
            return kind;
        }
        if (specials & bit(LEX_SPECIAL_GREATER)) return malformed(kind);
        return kind;
    }
    if (kind != TOKEN_WORD) return kind;
    const uint8_t after = at(s, find_in_token(s, ':') + 1);
    if (is_lex_delimiter(after) && after != '/') {
        if (specials & (bit(LEX_SPECIAL_AT) | bit(LEX_SPECIAL_PERCENT) | bit(LEX_SPECIAL_BACKSLASH) |
                        bit(LEX_SPECIAL_COMMA) | bit(LEX_SPECIAL_POUND) | bit(LEX_SPECIAL_DOLLAR)))
            return malformed(TOKEN_WORD_SET);
        return TOKEN_WORD_SET;
    }
    // scan_classes stopped at the first slash, so the url is lengthened over its slashes up to
    // another delimiter.
    s.cursor = extend_over_slashes(s, s.cursor);
    return TOKEN_URL;
}

// Only the kind is settled here; scan_block later runs that kind's value scanner, which may still
// refuse the text. The tests go from the most telling character down: `12:30` is a time, `1,5` a
// decimal, `1.2.3` a tuple and `1.2` a decimal.
TokenCode number_rules(ScanState& s, uint32_t specials, bool letters) {
    if (!specials && !letters) return TOKEN_INTEGER;
    if (specials & bit(LEX_SPECIAL_AT)) return TOKEN_EMAIL;
    if (specials & bit(LEX_SPECIAL_POUND)) return hash_rules(s, find_in_token(s, '#'));
    if (specials & bit(LEX_SPECIAL_COLON)) return TOKEN_TIME;
    if (!(specials & bit(LEX_SPECIAL_PERIOD))) {
        if (specials & bit(LEX_SPECIAL_COMMA)) return TOKEN_DECIMAL;
        // From the second character, so that a leading sign is not taken for a date.
        for (Text p = s.begin + 1; p < s.cursor; ++p) {
            // The first telling character wins. `1e-5` meets the `e` before the minus and is a
            // decimal, while `3-Dec-2000` meets the minus first and is a date; `10x20` is a pair.
            if (*p == '-') return TOKEN_DATE;
            if (*p == 'e' || *p == 'E') return TOKEN_DECIMAL;
            if (*p == 'x' || *p == 'X') return TOKEN_PAIR;
        }
        // Ticks may group digits, as in `1'000`; anything else left over, such as `12ab`, is
        // malformed.
        return specials & bit(LEX_SPECIAL_TICK) ? TOKEN_INTEGER : malformed(TOKEN_INTEGER);
    }
    if (specials & bit(LEX_SPECIAL_COMMA)) return TOKEN_DECIMAL;
    Text period = find_in_token(s, '.');
    // A second period makes a tuple, even when letters or other specials are present.
    for (Text p = period + 1; p < s.cursor; ++p)
        if (*p == '.') return TOKEN_TUPLE;
    return TOKEN_DECIMAL;
}

// Tells the comparison words from tags. A tag reaches beyond the run scan_classes found, since it
// may contain spaces and slashes, so each successful way out sets the cursor itself.
TokenCode angle_rules(ScanState& s, Text cp) {
    const uint8_t c = *cp;
    const uint8_t n = at(s, cp + 1);
    // The comparison relies on the numeric order of the delimiter sub-codes: those up to
    // LEX_DELIMIT_RETURN let a lone `<` be a word.
    if (is_lex_delimiter(n) && lex_code(n) <= LEX_DELIMIT_RETURN) {
        s.cursor = cp + 1;
        return TOKEN_WORD;
    }
    // `<<`, `<=`, `<>` and `>=` are words only when a delimiter follows them. `<=a` is malformed
    // and is not tried as a tag.
    if ((c == '<' && n == '<') || n == '=' || n == '>') {
        if (!is_lex_delimiter(at(s, cp + 2))) return malformed(TOKEN_WORD);
        s.cursor = cp + 2;
        return TOKEN_WORD;
    }
    if (c == '>') return malformed(TOKEN_WORD);
    // A `>` between double quotes does not close the tag, so `<a b=">">` is one token. A quote
    // left open therefore hides every later `>` until another quote comes.
    bool quoted = false;
    for (Text p = cp + 1; p < s.end && *p; ++p) {
        if (*p == '"') {
            quoted = !quoted;
        } else if (*p == '>' && !quoted) {
            s.cursor = p + 1;
            return TOKEN_TAG;
        }
    }
    return malformed(TOKEN_TAG);
}

// Declared ahead because the two call each other: a leading sign goes to sign_rules, which passes
// `-.5` back with `cp` on the period.
TokenCode special_rules(ScanState& s, uint32_t specials, bool letters, Text cp);

TokenCode sign_rules(ScanState& s, uint32_t specials, bool letters) {
    if (specials & bit(LEX_SPECIAL_AT)) return TOKEN_EMAIL;
    if (specials & bit(LEX_SPECIAL_DOLLAR)) return TOKEN_MONEY;
    if (specials & bit(LEX_SPECIAL_COLON)) {
        // The colon must have something after it to make a time, as in `-1:30`. In `-a:` it is the
        // last character, so the token goes on to word_rules and becomes a set-word.
        if (find_in_token(s, ':') + 1 < s.cursor) return TOKEN_TIME;
    }
    // The character after the sign chooses the rules, but s.begin stays on the sign, so the value
    // scanner later reads the sign as part of the token.
    Text second = s.begin + 1;
    const uint8_t n = at(s, second);
    if (is_lex_digit(n)) return number_rules(s, specials, letters);
    if (is_lex_word(n) || is_lex_delimiter(n)) return word_rules(s, specials, TOKEN_WORD);
    if (n == '+' || n == '-') return word_rules(s, specials, TOKEN_WORD);
    if (n == '.' || n == ',' || n == '#' || n == '$') return special_rules(s, specials, letters, second);
    return malformed(TOKEN_WORD);
}

TokenCode special_rules(ScanState& s, uint32_t specials, bool letters, Text cp) {
    const uint8_t c = *cp;
    const uint8_t n = at(s, cp + 1);
    // `<` is excepted because a tag may contain an `@`, as in `<a@b>`.
    if ((specials & bit(LEX_SPECIAL_AT)) && c != '<') return TOKEN_EMAIL;
    switch (lex_code(c)) {
    case LEX_SPECIAL_AT:
        return malformed(TOKEN_EMAIL);
    case LEX_SPECIAL_PERCENT:
        if (n == '"') {
            // A quoted file name cannot span lines, so no state is passed and there are no line
            // breaks to count.
            Text after = scan_quoted(cp + 1, s.end, nullptr, nullptr, nullptr);
            if (!after) {
                s.cursor = end_of_line(s, cp + 1);
                return malformed(TOKEN_FILE);
            }
            s.cursor = after;
            return TOKEN_FILE;
        }
        s.cursor = extend_over_slashes(s, s.cursor);
        return TOKEN_FILE;
    case LEX_SPECIAL_COLON:
        if (is_lex_digit(n)) return TOKEN_TIME;
        // The mask leaves out the leading colon, so an empty one means a plain `:name`. With
        // further specials word_rules checks them, keeping the get-word kind.
        if (!specials) return TOKEN_WORD_GET;
        if (n == '\'') return malformed(TOKEN_WORD_GET);
        return word_rules(s, specials, TOKEN_WORD_GET);
    case LEX_SPECIAL_TICK:
        if (is_lex_digit(n)) return malformed(TOKEN_WORD_LIT);
        if (!specials) return TOKEN_WORD_LIT;
        // A lit-word may begin with a sign, but not with a signed number: `'+a` passes and `'+1`
        // is malformed.
        if (n == '\'' || ((n == '+' || n == '-') && is_lex_digit(at(s, cp + 2)))) return malformed(TOKEN_WORD_LIT);
        return word_rules(s, specials, TOKEN_WORD_LIT);
    case LEX_SPECIAL_LESSER:
        return angle_rules(s, cp);
    case LEX_SPECIAL_GREATER:
        if (is_lex_delimiter(n)) return TOKEN_WORD;
        if (n == '>') return is_lex_delimiter(at(s, cp + 2)) ? TOKEN_WORD : malformed(TOKEN_WORD);
        return angle_rules(s, cp);
    case LEX_SPECIAL_PLUS:
    case LEX_SPECIAL_MINUS:
        return sign_rules(s, specials, letters);
    case LEX_SPECIAL_PERIOD:
    case LEX_SPECIAL_COMMA:
        // The mask lacks the first character, so its bit is added here. Without it `.5` would
        // reach number_rules with an empty mask and be called an integer.
        specials |= bit(lex_code(c));
        if (is_lex_digit(n)) return number_rules(s, specials, letters);
        if (c == ',') return malformed(TOKEN_WORD);
        return word_rules(s, specials, TOKEN_WORD);
    case LEX_SPECIAL_POUND:
        return hash_rules(s, cp);
    case LEX_SPECIAL_DOLLAR:
        return specials & bit(LEX_SPECIAL_AT) ? TOKEN_EMAIL : TOKEN_MONEY;
    default:
        return malformed(TOKEN_WORD);
    }
}

// Line breaks inside the text are counted here or, for strings, in scan_quoted through the state.
// scan_classes has already moved the cursor one past the delimiter, so the single-character tokens
// return at once.
TokenCode delimiter_rules(ScanState& s, uint8_t c) {
    Text cp = s.begin;
    switch (lex_code(c)) {
    case LEX_DELIMIT_END:
        // The cursor is put back on the NUL, so asking again gives the end of the script again.
        s.cursor = cp;
        return TOKEN_END_OF_SCRIPT;
    case LEX_DELIMIT_RETURN:
        if (at(s, cp + 1) == '\n') s.cursor = cp + 2;
        ++s.line;
        return TOKEN_LINE;
    case LEX_DELIMIT_LINE_FEED:
        ++s.line;
        return TOKEN_LINE;
    case LEX_DELIMIT_SEMICOLON: {
        // A comment counts as the line break that ends it. One that runs to the end of the text
        // has no such break and ends the script instead.
        Text p = end_of_line(s, cp);
        if (at(s, p) == 0) {
            s.cursor = p;
            return TOKEN_END_OF_SCRIPT;
        }
        if (*p == '\r' && at(s, p + 1) == '\n') ++p;
        s.cursor = p + 1;
        ++s.line;
        return TOKEN_LINE;
    }
    case LEX_DELIMIT_LEFT_PAREN: return TOKEN_PAREN;
    case LEX_DELIMIT_RIGHT_PAREN: return TOKEN_END_OF_PAREN;
    case LEX_DELIMIT_LEFT_BRACKET: return TOKEN_BLOCK;
    case LEX_DELIMIT_RIGHT_BRACKET: return TOKEN_END_OF_BLOCK;
    case LEX_DELIMIT_QUOTE:
    case LEX_DELIMIT_LEFT_BRACE: {
        // The state is passed so that line breaks in a braced text are counted and text_as_is is
        // set, which scan_block reads when it makes the string.
        Text after = scan_quoted(cp, s.end, nullptr, nullptr, &s);
        if (!after) {
            s.cursor = end_of_line(s, cp + 1);
            return malformed(TOKEN_STRING);
        }
        s.cursor = after;
        return TOKEN_STRING;
    }
    case LEX_DELIMIT_RIGHT_BRACE:
        return malformed(TOKEN_STRING);
    // A run of slashes with a delimiter or special after it is a word, such as `/` or `//`.
    // Otherwise it begins a refinement: `/only` runs to the next delimiter, and scan_block drops
    // the first slash from the name.
    case LEX_DELIMIT_SLASH: {
        Text p = cp;
        while (at(s, p) == '/') ++p;
        const uint8_t n = at(s, p);
        if (is_lex_delimiter(n) || is_lex_special(n)) {
            s.cursor = p;
            return TOKEN_WORD;
        }
        s.cursor = next_delimiter(s, p);
        return TOKEN_REFINE;
    }
    default:
        return malformed(TOKEN_WORD);
    }
}

inline TokenCode next_token(ScanState& s) {
    const TokenClasses k = scan_classes(s);
    Text cp = s.begin;
    const uint8_t c = at(s, cp);
    switch (lex_class(c)) {
    case LEX_CLASS_DELIMITER: return delimiter_rules(s, c);
    case LEX_CLASS_WORD: return k.specials ? word_rules(s, k.specials, TOKEN_WORD) : TOKEN_WORD;
    case LEX_CLASS_DIGIT: return number_rules(s, k.specials, k.letters);
    default: return special_rules(s, k.specials, k.letters, cp);
    }
}

// ---- the block builder --------------------------------------------------------

constexpr uint32_t SCAN_STACK_CELLS = 256;
constexpr uint32_t SCAN_STACK_GROWTH = 1024;

// A fresh cell at the stack's tail; its index, never its address, outlives
// anything that may grow the stack.
uint32_t push_cell() {
    // Room is needed for the new cell and for the end marker behind it, hence 2: with a tail of
    // 10, cells 10 and 11 are written, so 12 must fit. The sum is made in 64 bits and compared in
    // bytes.
    if ((uint64_t{scan_stack->tail} + 2) * sizeof(Value) > scan_stack->rest)
        extend_series(scan_stack, SCAN_STACK_GROWTH);
    const uint32_t i = scan_stack->tail++;
    *block_at(scan_stack, i) = Value{};
    set_end(*block_at(scan_stack, scan_stack->tail));
    return i;
}

// The address is looked up only now, when the value is finished, because building it may have
// moved the stack. The mark is added after the copy, which replaces the whole cell, marks
// included.
void store(uint32_t i, const Value& v, bool line_mark) {
    Value* cell = block_at(scan_stack, i);
    *cell = v;
    if (line_mark) cell->marks |= MARK_NEW_LINE;
}

uint32_t length_of(Text begin, Text end) { return static_cast<uint32_t>(end - begin); }

uint64_t load_8(Text p) {
    uint64_t x;
    // memcpy is used because the text may start at any address; reading through a cast pointer
    // would need alignment.
    std::memcpy(&x, p, 8);
    return x;
}

// White space, line breaks and comments up to the next token, each line break
// counted and marked as scan_token's line token would be, without a token each.
void skip_line_breaks(ScanState& s, bool& line_mark) {
    for (;;) {
        Text cp = s.cursor;
        while (cp < s.end && is_lex_space(*cp)) ++cp;
        s.cursor = cp;
        if (cp >= s.end) return;
        if (*cp == '\n') {
            ++cp;
        } else if (*cp == '\r') {
            // Return and line feed together are one break, so the line count rises by one.
            cp += at(s, cp + 1) == '\n' ? 2 : 1;
        } else if (*cp == ';') {
            cp = end_of_line(s, cp);
            if (at(s, cp) == 0) return;  // scan_token ends the script there
            cp += *cp == '\r' && at(s, cp + 1) == '\n' ? 2 : 1;
        } else {
            return;
        }
        // Noted before the indentation is skipped, so that line_start is the true start of the
        // line for error messages.
        s.cursor = s.line_start = cp;
        ++s.line;
        line_mark = true;
        // Indentation, eight spaces at a time.
        constexpr uint64_t SPACES = 0x2020202020202020ull;
        while (s.end - cp >= 8 && load_8(cp) == SPACES) cp += 8;
        s.cursor = cp;
    }
}

[[noreturn]] void raise_token_error(const ScanState& s, int token, Text begin) {
    raise_syntax_error(200, s, token, begin, length_of(begin, s.cursor));
}

// Moves the state back to where the block with the missing bracket began. The error then shows the
// line that opened it and not the place, perhaps far below, where the scan gave up.
[[noreturn]] void raise_missing(ScanState& s, int token, uint8_t closer, uint32_t line, Text line_start) {
    s.line = line;
    s.line_start = line_start;
    raise_syntax_error(201, s, token, &closer, 1);
}

uint8_t closer_of(int token) { return token == TOKEN_END_OF_BLOCK ? ']' : ')'; }
uint8_t opener_of(int token) { return token == TOKEN_END_OF_BLOCK ? '[' : '('; }

// A value scanner run over the token; it must read the whole token.
using ValueScanner = const uint8_t* (*)(const uint8_t*, uint32_t, Value&);
// Success means three things together: the scanner did not answer null, it stopped exactly at the
// token's end, and it set a type. A number followed by leftover characters thus becomes a syntax
// error for the whole token.
Value scan_whole(const ScanState& s, int token, Text begin, ValueScanner scanner) {
    Value v{};
    Text after = scanner(begin, length_of(begin, s.cursor), v);
    if (!after || after != s.cursor || v.type == T_END) raise_token_error(s, token, begin);
    return v;
}

Value make_word(const ScanState& s, int token, Text begin, Text name, Text name_end, uint8_t type) {
    // A lone `:` or `'` gets this far as a get-word or lit-word token with nothing after its mark,
    // and is refused here.
    if (name_end <= name) raise_token_error(s, token, begin);
    Value v;
    set_unbound_word(v, type, intern_symbol(reinterpret_cast<const char*>(name), length_of(name, name_end)));
    return v;
}

// The value of one word token, or a path starting with it.
void build_word(ScanState& s, int token, Text begin, uint32_t cell, bool line_mark, bool in_path) {
    Text name = begin;
    Text name_end = s.cursor;
    uint8_t type = token == TOKEN_WORD ? T_WORD : token == TOKEN_WORD_SET ? T_SET_WORD
                   : token == TOKEN_WORD_GET                          ? T_GET_WORD
                                                                      : T_LIT_WORD;
    if (token == TOKEN_WORD_SET) {
        --name_end;
        if (in_path) {
            // The `:` is left for the path, which then becomes a set-path.
            s.cursor = name_end;
            type = T_WORD;
        }
    } else if (token == TOKEN_WORD_GET || token == TOKEN_WORD_LIT) {
        ++name;
        // A get-word or lit-word can have a colon at its end as well, as in `'a:`; it is not part
        // of the name and is given back to the text.
        if (name_end > name && name_end[-1] == ':') s.cursor = --name_end;
    }
    // A slash right after the word makes it the first element of a path. The cursor goes back to
    // the word, and scan_block reads it a second time with in_path set; that flag is what keeps
    // this branch from being taken again without end.
    if (!in_path && token != TOKEN_WORD_SET && at(s, s.cursor) == '/') {
        s.cursor = begin;
        Series* path = scan_block(s, '/');
        uint8_t path_type = T_PATH;
        Value* first = block_at(path, 0);
        // `'a/b` is scanned as a lit-word followed by `b`. The tick belongs to the path as a
        // whole, so the first element becomes a plain word and the path a lit-path.
        if (first->type == T_LIT_WORD) {
            first->type = T_WORD;
            path_type = T_LIT_PATH;
        }
        // The colon left behind by the last element, as in `a/b:`, is consumed here. It overrides
        // the lit-path type set above.
        if (at(s, s.cursor) == ':') {
            ++s.cursor;
            path_type = T_SET_PATH;
        }
        Value v;
        set_series(v, path_type, series_id(path));
        store(cell, v, line_mark);
        return;
    }
    store(cell, make_word(s, token, begin, name, name_end, type), line_mark);
}

// Called with the cursor just past `#[`, so the body is read like an ordinary block up to its `]`.
// Its words are bound to the global context before construct_serialized reads them, and the caller
// then overwrites the parked block with the finished value.
Value build_construct(ScanState& s, Text begin, uint32_t cell) {
    Series* body = scan_block(s, ']');
    Value block;
    set_series(block, T_BLOCK, series_id(body));
    store(cell, block, false);  // keeps the body from the collector while it is read
    bind_global(block_data(body));
    Value v{};
    if (!construct_serialized(v, body)) raise_token_error(s, TOKEN_CONSTRUCT, begin);
    return v;
}

// A text token's bytes as a value (issue and tag).
Value text_value(Text text, Text end, uint8_t type) {
    Value v;
    make_text_value(text, length_of(text, end), v, type);
    return v;
}

}  // namespace

const std::array<uint8_t, 256> lex_class_table = make_lex_class_table();

// Indexed by token code, so the order must match TokenCode. A malformed token's negative code has
// to be negated before it is used here.
const char* const token_name_table[TOKEN_COUNT] = {
    "end-of-script", "line", "end-of-block", "end-of-paren", "word", "word-set", "word-get", "word-lit",
    "none", "logic", "integer", "decimal", "money", "time", "date", "char", "block", "paren", "string",
    "binary", "pair", "tuple", "file", "email", "url", "issue", "tag", "path", "refine", "construct",
};

// Shared by all levels of a scan: each owns the cells from its own base upward and cuts the stack
// back to that base when it is done.
Series* scan_stack;
Value* load_result;

// The state points into the caller's text without copying it, so the text must outlive the scan.
// The end is explicit, so no terminator is needed, but a NUL before it also ends the script.
void init_scan_state(ScanState& s, const uint8_t* text, uint32_t length) {
    s.begin = s.cursor = s.line_start = text;
    s.end = text + length;
    s.mode = 0;
    s.line = 1;
    s.text_as_is = false;
    s.near_is_line = false;
}

TokenCode scan_token(ScanState& s) { return next_token(s); }

// Works in two ways. With `out` null it only finds the end and checks the text, as the tokenizer
// needs; with `out` it also writes the decoded bytes and a NUL, and then out_length must be given.
// Decoding never lengthens the text, so a buffer as large as the quoted source is enough. The
// answer is the place after the closing mark, or null.
const uint8_t* scan_quoted(const uint8_t* text, const uint8_t* end, uint8_t* out, uint32_t* out_length,
                           ScanState* state) {
    const bool braces = *text == '{';
    const uint8_t close = braces ? '}' : '"';
    const uint8_t stops = braces ? STOPS_BRACED : STOPS_QUOTED;
    const uint32_t saved_line = state ? state->line : 0;
    Text saved_line_start = state ? state->line_start : nullptr;
    uint32_t depth = 0;
    uint32_t n = 0;
    bool as_is = true;
    auto emit = [&](uint8_t c) {
        if (out) out[n] = c;
        ++n;
    };
    // Line breaks may already have been counted when the text turns out to have no end, so the
    // state's line goes back to what it was at the opening mark.
    auto fail = [&]() -> const uint8_t* {
        if (state) {
            state->line = saved_line;
            state->line_start = saved_line_start;
        }
        return nullptr;
    };
    Text cp = text + 1;
    for (;;) {
        // The run up to the next character that needs a look of its own.
        Text run = cp;
        while (cp < end && !(quote_stops[*cp] & stops)) ++cp;
        if (out && cp > run) std::memcpy(out + n, run, length_of(run, cp));
        n += length_of(run, cp);
        if (cp >= end || *cp == 0) return fail();
        uint8_t c = *cp;
        // Tested before the brace count, so a `}` that reaches the count has an open `{` to match
        // and depth cannot fall below 0. `{a{b}c}` closes at its last brace and gives `a{b}c`.
        if (c == close && depth == 0) {
            ++cp;
            break;
        }
        if (c == '{' || c == '}') {
            depth += c == '{' ? 1 : -1;
            emit(c);
            ++cp;
            continue;
        }
        if (c == '\r' || c == '\n') {
            if (!braces) return fail();
            if (c == '\r') {
                // Either form of return is stored as a single line feed, so the result differs
                // from the source bytes and cannot simply be copied.
                as_is = false;
                if (cp + 1 < end && cp[1] == '\n') ++cp;
            }
            ++cp;
            if (state) {
                ++state->line;
                state->line_start = cp;
            }
            emit('\n');
            continue;
        }
        // Only `^` can get here: every other character that stops the run has been dealt with
        // above. An escaped brace is therefore not counted, and `{a^}b}` gives `a}b`.
        as_is = false;
        ++cp;
        if (cp >= end || *cp == 0) return fail();
        c = *cp++;
        switch (c) {
        case '/': emit('\n'); break;
        case '-': emit('\t'); break;
        case '^': emit('^'); break;
        case '!': emit(0x1E); break;
        case '~': emit(0x7F); break;
        case '(': {
            // A name or one to four hex digits, then `)`; otherwise `(` stands for itself.
            bool named = false;
            for (const NamedChar& nc : named_char_table) {
                Text after = match_prefix_i(cp, end, nc.name);
                if (!after) continue;
                named = true;
                if (after < end && *after == ')') {
                    emit(nc.code);
                    cp = after + 1;
                } else {
                    emit('(');
                }
                break;
            }
            // A name that matched settles the case even without its `)`, and hex is not tried.
            // `^(tabx)` gives `(tabx)`: only the `(` has been emitted, and the rest is read as
            // plain text.
            if (named) break;
            uint32_t code = 0;
            Text after = scan_hex(cp, end, code, 1, 4);
            if (after && after < end && *after == ')') {
                // Up to four digits are accepted but only the low byte is kept: `^(41)` and
                // `^(0141)` both give 0x41.
                emit(static_cast<uint8_t>(code));
                cp = after + 1;
            } else {
                emit('(');
            }
            break;
        }
        default: {
            // The characters from `@` to `_`, with letters in either case, give control codes:
            // `^A` and `^a` are 0x41 - 0x40 = 1, and `^[` is 0x1B. Any other character stands for
            // itself, which is how a quote is escaped.
            const uint8_t upper = upper_case_table[c];
            emit(upper >= 0x40 && upper <= 0x5F ? static_cast<uint8_t>(upper - 0x40) : c);
            break;
        }
        }
    }
    if (out) {
        out[n] = 0;
        *out_length = n;
    }
    // Set only on success, and it describes this text alone; the next text scanned with the same
    // state overwrites it.
    if (state) state->text_as_is = as_is;
    return cp;
}

// Runs once and then does nothing, so scan_source can call it each time. Stack and result cell are
// both made roots, which keeps their contents from the collector.
void init_scan_stack() {
    if (scan_stack) return;
    scan_stack = make_block(nullptr, SCAN_STACK_CELLS);
    root_block_value(scan_stack);
    load_result = alloc_root_value();
    set_none(*load_result);
}

// Collects values on the scan stack until `closer`: `]`, `)`, `/` for a path, or 0 for a whole
// text. It then copies them into a new block. In `[a [b c] d]` the inner level puts `b` and `c`
// above the outer `a` and its waiting cell, cuts them off again, and the outer level stores the
// inner block in that cell.
Series* scan_block(ScanState& s, uint8_t closer) {
    // Nesting in the text is recursion here, so deeply nested input is checked against the machine
    // stack at every level.
    check_stack();
    const uint32_t saved_line = s.line;
    Text saved_line_start = s.line_start;
    const int32_t saved_mode = s.mode;
    const bool one_value = s.mode == SCAN_ONE_VALUE;
    // One-value mode holds for this level only. It is cleared so that a nested block is read in
    // full, and put back before returning.
    s.mode = 0;
    const bool in_path = closer == '/';
    const uint32_t base = scan_stack->tail;
    bool line_mark = false;
    for (;;) {
        // From the second element on, a path goes on only if a slash follows directly. After that
        // slash only `(` is allowed among the delimiters, so `a/(b)` is read while `a/ b`, `a//b`
        // and a final `a/` are errors.
        if (in_path && scan_stack->tail > base) {
            if (at(s, s.cursor) != '/') break;
            const uint8_t n = at(s, s.cursor + 1);
            if (n != '(' && is_lex_delimiter(n)) {
                s.begin = s.cursor++;
                raise_token_error(s, TOKEN_PATH, s.begin);
            }
            ++s.cursor;
        }
        skip_line_breaks(s, line_mark);
        const int token = next_token(s);
        Text begin = s.begin;
        if (token < 0) raise_token_error(s, -token, begin);
        if (token == TOKEN_END_OF_SCRIPT) {
            if (closer == ']' || closer == ')') raise_missing(s, token, closer, saved_line, saved_line_start);
            break;
        }
        if (token == TOKEN_LINE) {
            line_mark = true;
            s.line_start = s.cursor;
            continue;
        }
        if (token == TOKEN_END_OF_BLOCK || token == TOKEN_END_OF_PAREN) {
            // A closer of the wrong kind is reported as what is missing: in `[a)` that is the `]`,
            // and for a stray `)` at the top level it is the `(`.
            if (closer_of(token) == closer) break;
            const uint8_t missing = closer == ']' || closer == ')' ? closer : opener_of(token);
            raise_missing(s, token, missing, saved_line, saved_line_start);
        }
        // The cell is taken before the value is built, so whatever a nested scan pushes lies above
        // it and is gone again when the value is stored.
        const uint32_t cell = push_cell();
        // The line break met before this token belongs to this value, so it is taken over and the
        // flag cleared for the next one.
        const bool mark = line_mark;
        line_mark = false;
        switch (token) {
        case TOKEN_WORD:
        case TOKEN_WORD_SET:
        case TOKEN_WORD_GET:
        case TOKEN_WORD_LIT:
            build_word(s, token, begin, cell, mark, in_path);
            break;
        case TOKEN_REFINE:
            store(cell, make_word(s, token, begin, begin + 1, s.cursor, T_REFINEMENT), mark);
            break;
        case TOKEN_BLOCK:
        case TOKEN_PAREN: {
            Series* inner = scan_block(s, token == TOKEN_BLOCK ? ']' : ')');
            Value v;
            set_series(v, token == TOKEN_BLOCK ? T_BLOCK : T_PAREN, series_id(inner));
            store(cell, v, mark);
            break;
        }
        case TOKEN_INTEGER:
            // Outside a path, an integer with a slash after it begins a date such as `1/2/2000`,
            // so the token is extended over the slashes. Inside a path the slash separates
            // elements, and `a/1/2` keeps its integers.
            if (!in_path && at(s, s.cursor) == '/') {
                s.cursor = extend_over_slashes(s, s.cursor);
                store(cell, scan_whole(s, TOKEN_DATE, begin, scan_date), mark);
            } else {
                store(cell, scan_whole(s, token, begin, scan_integer), mark);
            }
            break;
        case TOKEN_DATE:
            // A slash after the date brings in the time, as in `1-Jan-2000/12:30`; the token runs
            // on to the next delimiter.
            if (!in_path && at(s, s.cursor) == '/') s.cursor = next_delimiter(s, s.cursor + 1);
            store(cell, scan_whole(s, token, begin, scan_date), mark);
            break;
        case TOKEN_TIME:
            // In `a/1:` the last element looks like a time. Its colon is given back, the element
            // is read as an integer, and build_word finds the colon and makes a set-path.
            if (in_path && s.cursor[-1] == ':') {
                --s.cursor;
                store(cell, scan_whole(s, TOKEN_INTEGER, begin, scan_integer), mark);
            } else {
                store(cell, scan_whole(s, token, begin, scan_time), mark);
            }
            break;
        case TOKEN_DECIMAL: store(cell, scan_whole(s, token, begin, scan_decimal), mark); break;
        case TOKEN_MONEY: store(cell, scan_whole(s, token, begin, scan_money), mark); break;
        case TOKEN_CHAR: store(cell, scan_whole(s, token, begin, scan_char), mark); break;
        case TOKEN_STRING:
            // Most texts hold no escape: their bytes are copied once, without decoding them again.
            store(cell, s.text_as_is ? text_value(begin + 1, s.cursor - 1, T_STRING) : scan_whole(s, token, begin, scan_string), mark);
            break;
        case TOKEN_BINARY: store(cell, scan_whole(s, token, begin, scan_binary), mark); break;
        case TOKEN_PAIR: store(cell, scan_whole(s, token, begin, scan_pair), mark); break;
        case TOKEN_TUPLE: store(cell, scan_whole(s, token, begin, scan_tuple), mark); break;
        case TOKEN_FILE: store(cell, scan_whole(s, token, begin, scan_file), mark); break;
        case TOKEN_EMAIL: store(cell, scan_whole(s, token, begin, scan_email), mark); break;
        case TOKEN_URL: store(cell, scan_whole(s, token, begin, scan_url), mark); break;
        case TOKEN_ISSUE: store(cell, text_value(find_in_token(s, '#') + 1, s.cursor, T_ISSUE), mark); break;
        case TOKEN_TAG: store(cell, text_value(begin + 1, s.cursor - 1, T_TAG), mark); break;
        case TOKEN_CONSTRUCT: store(cell, build_construct(s, begin, cell), mark); break;
        default: raise_token_error(s, token, begin);
        }
        // In one-value mode the level ends after its first value without looking for a closer, and
        // the cursor stays right behind that value.
        if (one_value) break;
    }
    const uint32_t n = scan_stack->tail - base;
    Series* block = make_block(block_at(scan_stack, base), n);
    // A line break before the closing bracket has no value to mark, so the mark goes on the
    // block's end cell.
    if (line_mark) block_at(block, n)->marks |= MARK_NEW_LINE;
    // Lowered only after the copy: making the block allocates, and until it is filled the values
    // are kept from the collector by lying on the stack.
    scan_stack->tail = base;
    set_end(*block_at(scan_stack, base));
    s.mode = saved_mode;
    return block;
}

Value* scan_to_result(ScanState& s, uint8_t closer) {
    set_none(*load_result);
    // Empties the stack completely, which also drops the cells left by an earlier scan that ended
    // in an error. For the same reason this must not be called while another scan is still in
    // progress.
    scan_stack->tail = 0;
    set_end(*block_at(scan_stack, 0));
    // Everything the scan makes stays reachable from the scan stack, so a
    // collection in the middle would mark it all and free nothing; the
    // collection waits for the end, when the result is held by its root cell.
    {
        GcHold hold;
        Series* block = scan_block(s, closer);
        set_series(*load_result, T_BLOCK, series_id(block));
    }
    // Must come after the hold's scope has closed. If a caller has a hold of its own, the count is
    // not zero and the collection stays pending.
    if (mem.gc_pending && mem.gc_hold == 0) recycle_memory();
    return load_result;
}

// The answer is the shared result cell, which the next scan overwrites, so a caller that needs the
// block for longer copies the value out and protects it.
Value* scan_source(const uint8_t* text, uint32_t length) {
    check_stack();
    init_scan_stack();
    ScanState s;
    init_scan_state(s, text, length);
    return scan_to_result(s, 0);
}

Value* scan_source(const char* text) {
    return scan_source(reinterpret_cast<const uint8_t*>(text), static_cast<uint32_t>(std::strlen(text)));
}

void syntax_error_args(const ScanState& s, int token, const uint8_t* text, uint32_t length, Value args[3]) {
    set_series(args[0], T_STRING, series_id(make_cstr(token_name_table[token])));
    set_series(args[1], T_STRING, series_id(make_bytes(text, length)));
    char prefix[32];
    std::snprintf(prefix, sizeof prefix, "(line %u) ", s.line);
    Series* where = make_cstr(prefix);
    Text line = s.line_start;
    while (line < s.end && is_lex_space(*line)) ++line;
    append_series(where, line, length_of(line, end_of_line(s, line)));
    set_series(args[2], T_STRING, series_id(where));
}

void raise_syntax_error(int code, const ScanState& s, int token, const uint8_t* text, uint32_t length) {
    GcHold hold;  // the argument strings are referenced from nowhere else until the error holds them
    Value args[3];
    syntax_error_args(s, token, text, length, args);
    Value* error = build_error(code, &args[0], &args[1], nullptr);
    *error_field(*error, ERROR_ARG3) = args[2];
    // Where the evaluation stands says nothing of where the text is wrong.
    if (s.near_is_line) *error_field(*error, ERROR_NEAR) = args[2];
    throw_error(*error);
}

// ---- script headers ---------------------------------------------------------------

namespace {

// The header's start (the `[` of an embedded script, else the header word), or null.
// Without a header the state's line count is left as it was: the scan that
// follows starts from the same place.
Text find_header(ScanState& s, bool& embedded) {
    const uint32_t saved_line = s.line;
    Text saved_line_start = s.line_start;
    Text cp = s.cursor;
    // Each round looks at one line. The header word must be the first thing on it, after blanks
    // and perhaps a `[`; a line that starts with `;` is passed over.
    while (at(s, cp)) {
        Text line = cp;
        while (cp < s.end && is_lex_space(*cp)) ++cp;
        if (at(s, cp) != ';') {
            Text start = cp;
            embedded = at(s, cp) == '[';
            if (embedded) ++cp;
            if (Text after = match_prefix_i(cp, s.end, "VANTO")) {
                uint32_t lines = 0;
                Text p = after;
                Text line_start = line;
                while (p < s.end && (is_lex_space(*p) || *p == '\n' || *p == '\r')) {
                    // A return followed by a line feed is not counted here, because the line feed
                    // is counted in the next step; the pair adds one line.
                    if (*p == '\n' || (*p == '\r' && at(s, p + 1) != '\n')) {
                        ++lines;
                        line_start = p + 1;
                    }
                    ++p;
                }
                // The word alone is not enough: a `[` must follow, with nothing but blanks and
                // line breaks between. The cursor is left behind that bracket, so the caller can
                // go on to scan the header block's contents.
                if (at(s, p) == '[') {
                    s.cursor = p + 1;
                    s.line += lines;
                    s.line_start = line_start;
                    return start;
                }
            }
        }
        cp = end_of_line(s, cp);
        if (at(s, cp) == 0) break;
        if (*cp == '\r' && at(s, cp + 1) == '\n') ++cp;
        ++cp;
        ++s.line;
        s.line_start = cp;
    }
    s.line = saved_line;
    s.line_start = saved_line_start;
    return nullptr;
}

}  // namespace

// Answers 0 for no header, 1 for a plain one and -1 for one embedded in brackets. When one is
// found, the state stands just inside the header block.
int find_script_header(ScanState& s) {
    bool embedded = false;
    if (!find_header(s, embedded)) return 0;
    return embedded ? -1 : 1;
}

// Uses a state of its own, so it only looks: the answer is the offset of the header's start, or
// -1. For an embedded script that is the offset of its `[`.
int64_t find_header_pos(const uint8_t* text, uint32_t length) {
    ScanState s;
    init_scan_state(s, text, length);
    bool embedded = false;
    Text start = find_header(s, embedded);
    return start ? start - text : -1;
}

// ---- text routines ------------------------------------------------------------------

int str_icmp(const char* a, const char* b) {
    // Ends at the first difference or when both texts end together. If one is shorter, its NUL is
    // compared with a character of the other and gives the difference.
    for (;; ++a, ++b) {
        const int d = lower_case_table[static_cast<uint8_t>(*a)] - lower_case_table[static_cast<uint8_t>(*b)];
        if (d || !*a) return d;
    }
}

int str_nicmp(const char* a, const char* b, uint32_t n) {
    // Compares at most n characters and stops early at a shared NUL; with n = 0 the texts count as
    // equal.
    for (; n; --n, ++a, ++b) {
        const int d = lower_case_table[static_cast<uint8_t>(*a)] - lower_case_table[static_cast<uint8_t>(*b)];
        if (d || !*a) return d;
    }
    return 0;
}

// Answers the place after the match, or null. It does not check what comes next, so a longer word
// with this beginning matches too, and callers test the following character themselves.
const uint8_t* match_prefix_i(const uint8_t* text, const uint8_t* end, const char* prefix) {
    for (; *prefix; ++prefix, ++text)
        if (text >= end || lower_case_table[*text] != lower_case_table[static_cast<uint8_t>(*prefix)]) return nullptr;
    return text;
}

// Does not stop at a NUL, so both texts must have at least n bytes.
bool match_text_n_i(const uint8_t* a, const uint8_t* b, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i)
        if (lower_case_table[a[i]] != lower_case_table[b[i]]) return false;
    return true;
}

const uint8_t* scan_hex(const uint8_t* text, const uint8_t* end, uint32_t& out, uint32_t min, uint32_t max) {
    // Eight hex digits fill the 32 bits; a ninth would push the first one out.
    if (max > 8) max = 8;
    uint32_t value = 0;
    uint32_t count = 0;
    for (; text < end && is_lex_hex(*text); ++text) {
        // Too many digits are a failure, not a place to stop: with a maximum of 4, `00041` gives
        // null. `out` is written only on success. For `1F` the value goes from 1 to 1 * 16 + 15 =
        // 31.
        if (++count > max) return nullptr;
        value = value << 4 | lex_hex_value(*text);
    }
    if (count < min) return nullptr;
    out = value;
    return text;
}
