/*
 * Breaks a face's text into lines, measures and paints them, and converts between points and byte
 * positions in the text. The public functions other than face_text_value build a LaidOut, which
 * runs prepare (visibility, font, text, para values) and then Layout::layout; after that they read
 * the finished lines. Long texts leave their lines, the inputs these depend on and a copy of the
 * text in the face's line-list, so a later layout can reuse them or redo just the part around an
 * edit. Widths are summed in font pixels and then scaled to logical units, with a scale of 1 when
 * there is no record.
 */
#include "graphics/text_layout.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#include "boot_index.h"
#include "graphics/compositor.h"
#include "graphics/face.h"
#include "graphics/face_font.h"
#include "platform/text_chars.h"
#include "runtime/context.h"
#include "runtime/datatypes.h"
#include "runtime/image_pixels.h"
#include "runtime/memory.h"
#include "runtime/mold.h"
#include "platform/tty.h"

namespace {

// Compared by `>` with the length in bytes: a text of 200 bytes is laid out anew each time, one of
// 201 goes through the cache.
constexpr uint32_t CACHE_FROM = 200;  // texts longer than this keep their lines in line-list
// A distance from the pen, not a grid: a tab that falls back to this moves 40 font pixels on from
// wherever it stands.
constexpr int32_t DEFAULT_TAB = 40;

// Copied to and from the cache as raw bytes, so it must stay trivially copyable. A hard line's
// count includes its newline; a line broken at a blank ends before that blank. x is relative to
// the left of the text area, and y is the extra gap above the line, not its position.
struct Line {
    uint32_t start, count;  // characters, from the text's position
    int32_t x, y, w, h;
    uint32_t reach;  // one past the last character its breaking read
};

// What a text's lines were computed from besides the text itself. The
// cache (in line-list) is this key, the lines and a copy of the text.
struct CacheKey {
    // The fields before `length` are compared with memcmp. A new setting that changes how lines
    // break or where they sit horizontally must be added above `length` and filled in cache_key,
    // or stale lines would be reused.
    double sx, sy;
    int32_t avail, indent_x, indent_y, space_x, space_y, line_h;
    uint32_t font_name, font_size, font_style, tabs, align, flags;
    uint32_t length, lines;  // of the cached text, not compared
};
constexpr uint32_t KEY_WRAP = 1, KEY_INDENT = 2, KEY_UTF8 = 4;
constexpr uint32_t NO_REACH = UINT32_MAX;  // the empty line after a final newline

// One FNV-1a step, fed a whole 32-bit value instead of a single byte.
uint32_t fnv(uint32_t hash, uint32_t v) { return (hash ^ v) * 16777619u; }

// Compares canonical symbols, so spellings that share one are equal. A value that is not a word
// matches nothing, which leaves the alignment at left or top.
bool word_is(const Value& v, uint32_t bw) {
    return is_word_type(v.type) && canonical_symbol(word_symbol(v)) == canonical_symbol(boot_word_symbols[bw]);
}

// Null or a non-pair counts as 0, so an absent origin, margin, scroll or spacing shifts nothing.
int32_t pair_part(const Value* v, bool y) { return is_pair(v) ? (y ? pair_y(*v) : pair_x(*v)) : 0; }

// The working state of one layout. prepare fills the inputs, layout fills lines, width and
// total_h, and only then do first_top and the line readers give meaningful results.
struct Layout {
    Value face;
    Record r = nullptr;
    const FontCacheEntry* font = nullptr;
    // Logical units per font pixel: a width of 100 pixels at 1.5 is 150 logical units.
    double sx = 1, sy = 1;
    Value text;  // a string
    uint32_t length = 0;  // bytes; lines count bytes, laid out by characters
    bool utf8 = false;
    // ex and ey are the edge; left and top are where the text area begins inside the face, edge
    // included. All of these are logical units, unlike the pen positions in advance and
    // run_pixels.
    int32_t ex = 0, ey = 0, left = 0, top = 0, avail_w = 0, avail_h = 0;
    int32_t space_x = 0, space_y = 0;
    Value tabs, para;
    bool wrap = true;
    int32_t indent_x = 0, indent_y = 0;
    bool has_indent = false;
    Value align, valign;
    std::vector<Line> lines;
    int32_t width = 0, total_h = 0;

    // Fetched from the series at each call rather than stored, since the string's data may move
    // when something is allocated.
    const uint8_t* chars() const { return bytes_at(series_of(text), index_of(text)); }
    // The character at byte i and its length in bytes.
    text_chars::TextChar char_at(uint32_t i) const { return text_chars::char_at(chars() + i, length - i, utf8); }
    const GlyphCell& glyph(uint32_t code) const { return strip_glyph(font->strip, code); }

    // How far the pen moves for character c when it stands at x, in font pixels. x must count from
    // the strip's start with the left overhang included, as run_pixels, break_line and draw_run
    // all do; otherwise tabs would measure and draw differently.
    int32_t advance(uint32_t c, int32_t x) const {
        if (c != '\t') {
            const GlyphCell& g = glyph(c);
            return g.a + g.b + g.c + space_x;
        }
        if (para.type != T_OBJECT) return DEFAULT_TAB;
        if (tabs.type == T_INTEGER && as_integer(tabs) != 0) {
            const int32_t t = as_integer(tabs);
            // The next multiple of t strictly after x: with t = 50, x = 70 gives 30, and x = 100,
            // already on a stop, gives a full 50.
            return (x / t + 1) * t - x;
        }
        // Takes the first integer beyond x in block order, not the nearest, so stops are expected
        // in ascending order. With stops 40 and 120, x = 60 moves 60; x = 130 is past both and
        // uses the default.
        if (tabs.type == T_BLOCK) {
            const Series* s = series_of(tabs);
            for (uint32_t i = index_of(tabs); i < s->tail; i++) {
                const Value* v = block_at(s, i);
                if (v->type == T_INTEGER && as_integer(*v) > x) return as_integer(*v) - x;
            }
        }
        return DEFAULT_TAB;
    }

    // Font pixels from the strip's start to the end of the run.
    int32_t run_pixels(uint32_t start, uint32_t count) const {
        int32_t p = font->left_overhang;
        for (uint32_t i = start; i < start + count;) {
            const text_chars::TextChar ch = char_at(i);
            p += advance(ch.code, p);
            i += ch.length;
        }
        // Spacing belongs between characters, so the one added after the last is taken back. An
        // empty run has had none added and is just the two overhangs.
        if (count) p -= space_x;
        return p + font->right_overhang;
    }
    // Truncates toward zero, so a sum is converted once as a whole; converting each character
    // would lose a fraction every time.
    int32_t to_logical_x(int32_t pixels) const { return static_cast<int32_t>(pixels * sx); }
    int32_t run_width(uint32_t start, uint32_t count) const { return to_logical_x(run_pixels(start, count)); }
    int32_t line_height() const { return static_cast<int32_t>(font->height * sy); }

    // Finds the line that starts at pos in up to two passes: the first reads to the newline or
    // until the line is too wide, the second, for a line that is too wide, counts what fits and
    // backs up to a blank.
    Line break_line(uint32_t pos, bool para_start) const {
        const uint8_t* t = chars();
        int32_t avail = avail_w;
        const bool indented = para_start && has_indent;
        if (indented) avail -= indent_x;
        // A wrapped line is measured only until it is too wide: with no
        // negative spacing no advance is negative, so the rest of a long
        // paragraph cannot bring it back (else every line of a paragraph
        // measured the whole paragraph after it).
        const bool stop_early = wrap && space_x >= 0;
        // Tracks how far the text has been read, not where the line ends; it becomes the line's
        // reach, on which reuse after an edit depends.
        uint32_t end = pos;
        int32_t p = font->left_overhang;
        bool too_wide = false;
        while (end < length && t[end] != '\n') {
            const text_chars::TextChar ch = char_at(end);
            p += advance(ch.code, p);
            end += ch.length;
            // Leaves out the trailing spacing and adds the right overhang, the same sum as
            // run_pixels, so stopping early gives the same verdict as measuring the whole line.
            if (stop_early && to_logical_x(p - space_x + font->right_overhang) > avail) {
                too_wide = true;
                break;
            }
        }
        // A newline belongs to the line it ends. If the line is too wide this count is replaced
        // below.
        uint32_t count = end - pos + (end < length && t[end] == '\n' ? 1 : 0);
        int32_t w = 0;
        if (!too_wide) {
            w = run_width(pos, count);
            too_wide = w > avail && wrap;
        }
        if (too_wide) {
            uint32_t k = 0;  // the bytes of the characters that fit
            p = font->left_overhang;
            auto visible = [&](uint32_t n) { return pos + n < length && t[pos + n] != '\n'; };
            while (visible(k)) {
                const text_chars::TextChar ch = char_at(pos + k);
                const int32_t next = p + advance(ch.code, p);
                if (to_logical_x(next - space_x) > avail) break;
                p = next;
                k += ch.length;
            }
            // At least one character a line; `more`: one follows it in the paragraph.
            const uint32_t first = visible(0) ? char_at(pos).length : 1;
            // Whether the paragraph goes on after what fitted; with nothing fitting, the forced
            // first character takes that role.
            const bool more = k ? visible(k) : visible(0) && visible(first);
            // Guarantees progress in a very narrow or negative width. If pos is at a newline,
            // `first` is 1 and the newline itself is taken.
            if (k < 1) k = first;
            // The second pass leaves out the right overhang, so it can accept characters beyond
            // where the first one stopped.
            end = std::max(end, pos + k);
            // Starts at the character after those that fit, since that may be the blank to break
            // at. In "hello world" with 7 bytes fitting, j walks from 7 back to 5 and the line is
            // "hello"; with 5 fitting, j is at the space at once. Without a blank after pos the
            // line is cut at k.
            uint32_t j = pos + (more ? k : k - 1);
            while (j > pos && t[j] != ' ' && t[j] != '\t') j--;
            count = j > pos ? j - pos : k;
            w = run_width(pos, count);
        }
        // The byte at `end` was examined too, as a newline, as the next character or as the end of
        // the text, hence end + 1.
        Line line{pos, count, 0, 0, w, line_height(), end + 1};
        // With wrap off, w may exceed avail and x turn negative: avail 100 and w 140 centre the
        // line at -20, overflowing equally on both sides.
        if (word_is(align, BW_CENTER))
            line.x = (avail - w) / 2;
        else if (word_is(align, BW_RIGHT))
            line.x = avail - w;
        // Only a paragraph's first line is indented. avail was already reduced by indent_x, so
        // alignment works within what remains and the result is then shifted.
        if (indented) {
            line.x += indent_x;
            line.y = indent_y;
        }
        line.y += space_y;
        return line;
    }

    // Where the next line starts after this one: spaces and tabs after a
    // soft break are skipped.
    uint32_t next_start(const Line& line) const {
        const uint8_t* t = chars();
        uint32_t pos = line.start + line.count;
        // A newline as the line's last byte marks a hard break. Blanks after it open the next
        // paragraph and are kept, while "hello world" broken after 5 bytes continues at 6.
        const bool hard = line.count && t[pos - 1] == '\n';
        if (!hard)
            while (pos < length && (t[pos] == ' ' || t[pos] == '\t')) pos++;
        return pos;
    }

    // Gathers what the breaking and the horizontal placing depend on. Position, scroll, height and
    // vertical alignment are left out because they are applied to finished lines, so scrolling a
    // long text reuses its cache.
    CacheKey cache_key() const {
        CacheKey key;
        // Clears any padding as well, because keys are compared byte by byte.
        std::memset(&key, 0, sizeof key);
        key.sx = sx;
        key.sy = sy;
        key.avail = avail_w;
        key.indent_x = indent_x;
        key.indent_y = indent_y;
        key.space_x = space_x;
        key.space_y = space_y;
        key.line_h = line_height();
        uint32_t name = 2166136261u;
        for (const char c : font->name) name = fnv(name, static_cast<uint8_t>(c));
        key.font_name = name;
        key.font_size = static_cast<uint32_t>(font->size);
        key.font_style = font->style;
        // Follows the cases of advance: 0 without a para, 1 for a para without usable tabs, a hash
        // for an integer or a block. Non-integers in a block share one marker, since advance skips
        // them.
        uint32_t stops = para.type == T_OBJECT ? 1 : 0;
        if (para.type == T_OBJECT && tabs.type == T_INTEGER) stops = fnv(2, static_cast<uint32_t>(as_integer(tabs)));
        if (para.type == T_OBJECT && tabs.type == T_BLOCK) {
            stops = 3;
            const Series* b = series_of(tabs);
            for (uint32_t i = index_of(tabs); i < b->tail; i++) {
                const Value* v = block_at(b, i);
                stops = fnv(stops, v->type == T_INTEGER ? static_cast<uint32_t>(as_integer(*v)) : 0x80000000u);
            }
        }
        key.tabs = stops;
        key.align = word_is(align, BW_CENTER) ? 1 : word_is(align, BW_RIGHT) ? 2 : 0;
        key.flags = (wrap ? KEY_WRAP : 0) | (has_indent ? KEY_INDENT : 0) | (utf8 ? KEY_UTF8 : 0);
        return key;
    }

    // The lines of the text the cache was made from, when it was made with
    // this key; `old` points at that text in the cache.
    bool load_cache(const CacheKey& key, std::vector<Line>& old, const uint8_t*& old_text, uint32_t& old_length) {
        // On success old_text points into the cached binary itself, so it has to be read before
        // store_cache replaces that binary.
        const Value* cached = face_field(face, FACE_LINE_LIST);
        if (cached->type != T_BINARY) return false;
        const Series* s = series_of(*cached);
        if (s->tail < sizeof(CacheKey)) return false;
        CacheKey stored;
        std::memcpy(&stored, s->data, sizeof stored);
        // The size is summed in 64 bits so that large counts cannot wrap around and match by
        // chance. A key or size that does not match drops the cache, and the whole text is laid
        // out again.
        if (std::memcmp(&stored, &key, offsetof(CacheKey, length)) != 0 ||
            s->tail != sizeof(CacheKey) + uint64_t{stored.lines} * sizeof(Line) + stored.length) {
            set_none(*face_field(face, FACE_LINE_LIST));
            return false;
        }
        old.resize(stored.lines);
        std::memcpy(old.data(), s->data + sizeof(CacheKey), old.size() * sizeof(Line));
        old_text = s->data + sizeof(CacheKey) + old.size() * sizeof(Line);
        old_length = stored.length;
        return true;
    }

    // Writes key, lines and text one after another, the order load_cache reads. With the usual
    // sizes of 72 bytes for the key and 28 for a line, 6 lines of a 300-byte text take 72 + 168 +
    // 300 = 540 bytes.
    void store_cache(CacheKey key) {
        key.length = length;
        key.lines = static_cast<uint32_t>(lines.size());
        const size_t at_text = sizeof key + lines.size() * sizeof(Line);
        // Everything is gathered outside the runtime's memory first, so no pointer into the text
        // is in use while make_bytes allocates.
        std::vector<uint8_t> bytes_out(at_text + length);
        std::memcpy(bytes_out.data(), &key, sizeof key);
        std::memcpy(bytes_out.data() + sizeof key, lines.data(), lines.size() * sizeof(Line));
        std::memcpy(bytes_out.data() + at_text, chars(), length);
        Series* s = make_bytes(bytes_out.data(), static_cast<uint32_t>(bytes_out.size()));
        set_series(*face_field(face, FACE_LINE_LIST), T_BINARY, series_id(s));
    }

    // Lays out lines from `pos` to the end. With an old layout, the lines
    // once more start where old ones did in the unchanged tail of the text
    // (the same characters before and after them): the rest is the old
    // lines moved by the change in length.
    void lay_lines(uint32_t pos, const std::vector<Line>* old, const uint8_t* old_text, uint32_t old_length,
                   uint32_t tail_same) {
        // Signed, as an edit may shorten the text. After inserting 3 bytes into 300, shift is 3
        // and position 150 corresponds to old position 147.
        const int64_t shift = int64_t{length} - old_length;
        size_t j = 0;  // old lines before this are behind the new position
        while (pos < length) {
            Line line = break_line(pos, pos == 0 || chars()[pos - 1] == '\n');
            const uint32_t next = next_start(line);
            // A line that met the text's end read it too: reach is then length + 1.
            line.reach = std::max(line.reach, next + 1);
            lines.push_back(line);
            // A line that does not advance would repeat forever, so the layout ends here instead.
            if (next <= pos) return;
            pos = next;
            // Old lines are considered only once pos lies in the unchanged tail; before that the
            // text under them differs.
            if (!old || pos < length - tail_same) continue;
            const int64_t at = int64_t{pos} - shift;
            while (j < old->size() && (*old)[j].start < at) j++;
            // Joining needs an old line starting at exactly the matching place. The empty final
            // line does not qualify, because layout adds it afresh.
            if (j == old->size() || (*old)[j].start != at || (*old)[j].reach == NO_REACH) continue;
            const bool was_para = at == 0 || old_text[at - 1] == '\n';
            // Indentation depends on whether a line opens a paragraph, so both texts must agree on
            // that, even where the bytes after this point are the same.
            if (was_para != (chars()[pos - 1] == '\n')) continue;
            // Only start and reach are positions in the text; x, y, w and h carry over unchanged.
            for (; j < old->size() && (*old)[j].reach != NO_REACH; j++) {
                Line moved = (*old)[j];
                moved.start = static_cast<uint32_t>(moved.start + shift);
                moved.reach = static_cast<uint32_t>(moved.reach + shift);
                lines.push_back(moved);
            }
            return;
        }
    }

    // An empty text is one line high and 0 wide. When not measuring it also gets an empty line, so
    // that there is one to hold the caret.
    void layout(bool measuring) {
        lines.clear();
        width = 0;
        total_h = 0;
        if (length == 0) {
            total_h = line_height();
            if (!measuring) lines.push_back(Line{0, 0, 0, 0, 0, total_h, 0});
            return;
        }
        // From here on `cached` means that a new cache has to be stored at the end; an exact hit
        // clears it.
        bool cached = length > CACHE_FROM;
        CacheKey key{};
        std::vector<Line> old;
        const uint8_t* old_text = nullptr;
        uint32_t old_length = 0;
        if (cached) key = cache_key();
        if (!cached || !load_cache(key, old, old_text, old_length)) {
            lay_lines(0, nullptr, nullptr, 0, 0);
        } else if (old_length == length && std::memcmp(old_text, chars(), length) == 0) {
            lines.swap(old);
            cached = false;
        } else {
            // Lines whose breaking read only the unchanged head are kept.
            const uint8_t* t = chars();
            const uint32_t common = std::min(length, old_length);
            // The tail may not overlap the head. Going from "aaa" to "aaaa", the head takes 3
            // bytes and leaves 0 for the tail, so no byte is counted as both.
            uint32_t head = 0, tail = 0;
            while (head < common && t[head] == old_text[head]) head++;
            while (tail < common - head && t[length - 1 - tail] == old_text[old_length - 1 - tail]) tail++;
            // Comparing reach, not the line's end, matters: a line ending at 70 that read up to 80
            // is redone for an edit at 75, since a shorter word there might now fit on it.
            size_t kept = 0;
            while (kept < old.size() && old[kept].reach != NO_REACH && old[kept].reach <= head) kept++;
            lines.assign(old.begin(), old.begin() + static_cast<std::ptrdiff_t>(kept));
            // A kept line's reach covers where the next line starts, so an old line starts there.
            lay_lines(kept ? old[kept].start : 0, &old, old_text, old_length, tail);
        }
        if (cached) {
            // A final newline opens one more, empty line, which gives an index at the end of the
            // text its place. It is added before storing, so the cache holds it as well.
            if (chars()[length - 1] == '\n' && !lines.empty())
                lines.push_back(Line{length, 0, 0, 0, 0, lines.back().h, NO_REACH});
            // The text may move while the binary is made.
            store_cache(key);
        } else if (!lines.empty() && lines.back().reach != NO_REACH && chars()[length - 1] == '\n') {
            // After an exact hit the stored lines already end with the empty line, recognised by
            // NO_REACH, and it must not be added twice.
            lines.push_back(Line{length, 0, 0, 0, 0, lines.back().h, NO_REACH});
        }
        // Each line adds its gap and its height: three lines of 15 with a gap of 2 make 51. The
        // width is the widest line alone, without its indent or alignment offset.
        for (const Line& l : lines) {
            total_h += l.y + l.h;
            width = std::max(width, l.w);
        }
    }

    // The top of the first line, after vertical alignment.
    int32_t first_top() const {
        // With 100 available and 60 of text the first line starts 20 lower. Text that is too tall
        // gives a negative offset and sticks out equally above and below.
        if (word_is(valign, BW_MIDDLE)) return top + (avail_h - total_h) / 2;
        if (word_is(valign, BW_BOTTOM)) return top + avail_h - total_h;
        return top;
    }
};

// Collects everything layout needs from the face. On false L may be only partly filled and must
// not be used.
bool prepare(Layout& L, const Value& face_value, Record r) {
    Value face;
    if (!face_check(face_value, &face) || !face_shown(face)) return false;
    const Value font = *face_field(face, FACE_FONT);
    if (font.type != T_OBJECT || face_field(face, FACE_TEXT)->type == T_NONE) return false;
    L.face = face;
    L.r = r;
    if (r) {
        L.sx = rec_scale_x(r);
        L.sy = rec_scale_y(r);
    }
    // The font may form its name; the text, when it is formed, comes after.
    L.font = get_font(r, font);
    if (!face_text_value(face, L.text)) return false;
    // Counted from the string's current index, so position 0 in the lines is that index and not
    // the head of the series.
    L.length = units_left(series_of(L.text), index_of(L.text));
    L.utf8 = locale_is_utf8();
    int32_t w, h;
    face_window_size(r, face, w, h);
    face_edge_size(face, L.ex, L.ey);
    L.para = *face_field(face, FACE_PARA);
    const Value* origin = sub_field(face, FACE_PARA, PARA_ORIGIN);
    const Value* margin = sub_field(face, FACE_PARA, PARA_MARGIN);
    const Value* scroll = sub_field(face, FACE_PARA, PARA_SCROLL);
    const Value* indent = sub_field(face, FACE_PARA, PARA_INDENT);
    const Value* wrap = sub_field(face, FACE_PARA, PARA_WRAP);
    const Value* tabs = sub_field(face, FACE_PARA, PARA_TABS);
    // Scroll moves the text but does not change the room for it. In a face 200 wide with edge 2,
    // origin 5 and margin 5, avail_w is 186 whatever the scroll; a scroll of -30 puts left at -23.
    L.left = L.ex + pair_part(origin, false) + pair_part(scroll, false);
    L.top = L.ey + pair_part(origin, true) + pair_part(scroll, true);
    L.avail_w = w - 2 * L.ex - pair_part(origin, false) - pair_part(margin, false);
    L.avail_h = h - 2 * L.ey - pair_part(origin, true) - pair_part(margin, true);
    // Without a wrap field to read, text wraps.
    L.wrap = wrap ? is_truthy(*wrap) : true;
    L.tabs = tabs ? *tabs : *none_value;
    L.has_indent = is_pair(indent);
    L.indent_x = pair_part(indent, false);
    L.indent_y = pair_part(indent, true);
    L.space_x = pair_part(field(font, FONT_SPACE), false);
    L.space_y = pair_part(field(font, FONT_SPACE), true);
    L.align = *field(font, FONT_ALIGN);
    L.valign = *field(font, FONT_VALIGN);
    return true;
}

// Text colour: a tuple, the first value of a block; -1 (halving) for anything else.
int32_t text_colour(const Value& font) {
    Value c = *field(font, FONT_COLOR);
    if (c.type == T_BLOCK) c = units_left(series_of(c), index_of(c)) ? *value_at(c) : *none_value;
    return c.type == T_TUPLE ? color_to_rgb(c) : -1;
}

// Halves each channel in one shift; the mask removes the bit that slides in from the channel
// above: 0xFF8040 becomes 0x7F4020. Painting a pixel twice this way darkens it twice.
inline void put(uint32_t& pixel, int32_t colour) {
    pixel = colour < 0 ? (pixel >> 1) & 0x7F7F7F : static_cast<uint32_t>(colour);
}

struct PixelRect {
    int32_t x1, y1, x2, y2;  // exclusive ends
};

// Draws one line's characters in pixels from (X0, Y0); clip rectangles in pixels.
void draw_run(const Layout& L, const Value& image, const std::vector<PixelRect>& clips, const Line& line, int32_t X0,
              int32_t Y0, int32_t colour, uint32_t sel_s, uint32_t sel_e, bool underline) {
    const auto iw = static_cast<int32_t>(image_width(image));
    const GlyphStrip& strip = L.font->strip;
    const int32_t lh = static_cast<int32_t>(L.font->height);
    // Fills a rectangle within the clips. Given a glyph in `open`, it leaves the glyph's ink
    // pixels untouched, so a selected character shows as the background seen through a coloured
    // block.
    auto fill = [&](int32_t x1, int32_t y1, int32_t x2, int32_t y2, const GlyphCell* open, int32_t gx) {
        for (const PixelRect& c : clips) {
            const int32_t ax = std::max(x1, c.x1), ay = std::max(y1, c.y1);
            const int32_t bx = std::min(x2, c.x2), by = std::min(y2, c.y2);
            for (int32_t y = ay; y < by; y++) {
                uint32_t* row = image_pixels(image) + int64_t{y} * iw;
                for (int32_t x = ax; x < bx; x++) {
                    if (open) {
                        // Row and column within the glyph's cell. Pixels outside the cell have no
                        // ink and are filled, which keeps the selection block unbroken between
                        // characters.
                        const int32_t gr = y - (Y0 + open->top), gc = x - gx;
                        if (gr >= 0 && gc >= 0 && static_cast<uint32_t>(gr) < open->rows && gc < open->b &&
                            glyph_ink(strip, *open, static_cast<uint32_t>(gr), static_cast<uint32_t>(gc)))
                            continue;
                    }
                    put(row[x], colour);
                }
            }
        }
    };
    // Starts at the overhang as run_pixels does, so tabs reach the stops they were measured with.
    int32_t p = L.font->left_overhang;
    const uint32_t line_end = line.start + line.count;
    for (uint32_t index = line.start, step = 0; index < line_end; index += step) {
        const text_chars::TextChar ch = L.char_at(index);
        step = ch.length;
        const uint32_t c = ch.code;
        const int32_t adv = L.advance(c, p);
        const bool selected = index >= sel_s && index < sel_e;
        // The newline that ends the line is neither drawn nor shown as selected.
        if (c == '\n' && index + 1 == line_end) break;
        const GlyphCell& g = L.glyph(c);
        // Tabs and carriage returns have no ink drawn but still take up their advance, so a
        // selection covers that space.
        if (c == '\t' || c == '\r') {
            if (selected) fill(X0 + p, Y0, X0 + p + adv, Y0 + lh, nullptr, 0);
        } else if (selected) {
            fill(X0 + p, Y0, X0 + p + adv, Y0 + lh, &g, X0 + p + g.a);
        } else if (g.b > 0) {
            // a is the space before the ink and b the width of the ink. The glyph's box is cut to
            // each clip first, so only pixels inside are tested for ink.
            const int32_t gx = X0 + p + g.a, gy = Y0 + g.top;
            for (const PixelRect& cr : clips) {
                const int32_t ay = std::max(gy, cr.y1), by = std::min(gy + static_cast<int32_t>(g.rows), cr.y2);
                const int32_t ax = std::max(gx, cr.x1), bx = std::min(gx + g.b, cr.x2);
                for (int32_t y = ay; y < by; y++) {
                    uint32_t* row = image_pixels(image) + int64_t{y} * iw;
                    for (int32_t x = ax; x < bx; x++)
                        if (glyph_ink(strip, g, static_cast<uint32_t>(y - gy), static_cast<uint32_t>(x - gx)))
                            put(row[x], colour);
                }
            }
        }
        p += adv;
    }
    if (underline && (L.font->style & FONT_UNDERLINE)) {
        // Half the descent above the bottom of the line: with a height of 16 and a descent of 4,
        // the one-pixel rule lies in row 14.
        const int32_t row = Y0 + lh - L.font->descent / 2;
        fill(X0 + L.font->left_overhang, row, X0 + p, row + 1, nullptr, 0);
    }
}

std::vector<PixelRect> pixel_clips(Record r, const Region* clip, int32_t iw, int32_t ih) {
    std::vector<PixelRect> out;
    const double sx = rec_scale_x(r), sy = rec_scale_y(r);
    region_each(clip, [&](int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
        // Region ends are inclusive, pixel ends exclusive. Converting x2 + 1 makes neighbours meet
        // without a gap: at scale 1.5, 0..29 and 30..59 become 0..20 and 20..40.
        PixelRect p{std::max(0, div_round(x1, sx)), std::max(0, div_round(y1, sy)),
                    std::min(iw, div_round(x2 + 1, sx)), std::min(ih, div_round(y2 + 1, sy))};
        if (p.x2 > p.x1 && p.y2 > p.y1) out.push_back(p);
    });
    return out;
}

// The position of v relative to the start of the text, or -1 if v is not a string on the same
// series. A v before that start also gives a negative number, so callers test for >= 0. Text at
// index 3 and v at 8 give 5.
int32_t string_index(const Value* v, const Value& text) {
    if (!v || !is_string_type(v->type) || series_id_of(*v) != series_id_of(text)) return -1;
    return static_cast<int32_t>(index_of(*v)) - static_cast<int32_t>(index_of(text));
}

// A face's text laid out, its text kept from the collector for the scope's
// life (drawing allocates regions while it walks the lines); `shown` is false
// when the face shows no text. The measures pass no record: they measure in
// logical units.
struct LaidOut {
    // Members are initialised in this order, and it matters: prepare, called to set `shown`,
    // writes into L, so L must already be constructed.
    Layout L;
    // Taken before save_value, so the destructor releases exactly what this scope protected.
    const uint32_t depth = protect_depth();
    bool shown;
    LaidOut(const Value& face, Record r, bool measuring) : shown(prepare(L, face, r)) {
        if (!shown) return;
        // Must come before layout, which may allocate a new cache binary while it still needs the
        // text.
        save_value(L.text);
        L.layout(measuring);
    }
    ~LaidOut() { restore_protect_depth(depth); }
    LaidOut(const LaidOut&) = delete;
    LaidOut& operator=(const LaidOut&) = delete;
};

}  // namespace

bool face_text_value(const Value& face, Value& out) {
    const Value text = *face_field(face, FACE_TEXT);
    if (text.type == T_NONE) return false;
    if (is_string_type(text.type)) {
        // The same series is handed out, not a copy, which lets string_index match the caret and
        // highlight with this text.
        out = text;
        return true;
    }
    // The new string is not referred to by any value until set_series, so a collection in the
    // meantime could take it.
    GcHold hold;
    Series* s;
    if (text.type == T_BLOCK) {
        s = make_series(16, 1);
        const Series* b = series_of(text);
        for (uint32_t i = index_of(text); i < b->tail; i++) form_value(*block_at(b, i), s);
    } else {
        s = form_value(text);
    }
    set_series(out, T_STRING, series_id(s));
    return true;
}

bool text_size(const Value& face, int32_t& w, int32_t& h) {
    const LaidOut text(face, nullptr, true);
    if (!text.shown) return false;
    const Layout& L = text.L;
    w = L.width;
    h = L.total_h;
    return true;
}

void draw_face_text(Record r, const Value& face, int32_t fx, int32_t fy, const Region* region) {
    const LaidOut text(face, r, false);
    if (!text.shown) return;
    const Layout& L = text.L;
    const Value image = *rec(r, REC_IMAGE);
    if (image.type != T_IMAGE || !image_width(image) || !image_height(image)) return;
    const auto iw = static_cast<int32_t>(image_width(image)), ih = static_cast<int32_t>(image_height(image));
    const Value font = *face_field(L.face, FACE_FONT);
    const int32_t colour = text_colour(font);
    const Value* shadow = field(font, FONT_SHADOW);
    int32_t caret = -1;
    // An empty range by default: no index is both at least 1 and below 0.
    uint32_t sel_s = 1, sel_e = 0;
    const Value* focal = lumo_field(LUMO_FOCAL_FACE);
    if (focal && same_face(*focal, L.face)) {
        caret = string_index(lumo_field(LUMO_CARET), L.text);
        const int32_t a = string_index(lumo_field(LUMO_HIGHLIGHT_START), L.text);
        const int32_t b = string_index(lumo_field(LUMO_HIGHLIGHT_END), L.text);
        // The highlight may have been made in either direction, so the ends are sorted; equal ends
        // select nothing.
        if (a >= 0 && b >= 0 && a != b) {
            sel_s = static_cast<uint32_t>(std::min(a, b));
            sel_e = static_cast<uint32_t>(std::max(a, b));
        }
    }
    const bool ends_in_lf = L.length && L.chars()[L.length - 1] == '\n';
    int32_t line_top = L.first_top();
    for (size_t n = 0; n < L.lines.size(); n++) {
        const Line& line = L.lines[n];
        const int32_t lx = fx + L.left + line.x, ly = fy + line_top + line.y;
        line_top += line.y + line.h;
        const bool last = n + 1 == L.lines.size();
        auto draw = [&](int32_t dx, int32_t dy, int32_t c, bool underline) {
            // At least 1 wide, with room for the right overhang, so slanted ends of glyphs are not
            // clipped off.
            const int32_t w = std::max(line.w, 1) + L.font->right_overhang;
            if (region && !region_overlaps_rect(region, lx + dx, ly + dy, w, line.h)) return;
            RegionHold clip;
            region_copy(clip, region);
            region_clip_rect(clip, lx + dx, ly + dy, w, line.h);
            if (region_empty(clip)) return;
            const std::vector<PixelRect> clips = pixel_clips(r, clip, iw, ih);
            draw_run(L, image, clips, line, div_round(lx + dx, L.sx), div_round(ly + dy, L.sy), c, sel_s, sel_e,
                     underline);
        };
        // Drawn before the text so that the text covers it. Its colour of -1 darkens what lies
        // below instead of painting a fixed colour.
        if (is_pair(shadow)) draw(pair_x(*shadow), pair_y(*shadow), -1, false);
        draw(0, 0, colour, true);
        if (caret >= 0) {
            const auto c = static_cast<uint32_t>(caret);
            const bool in_line = c >= line.start && (c < line.start + line.count ||
                                                     (last && !ends_in_lf && c == line.start + line.count));
            if (in_line) {
                // The caret is the two units that end where the text before it ends: with lx at 10
                // and 30 units of text, it covers 38 and 39.
                const int32_t right = lx + L.run_width(line.start, c - line.start);
                set_window_clip(r, region, right - 2, ly, 2, line.h);
                fill_rect(r, nullptr, right - 2, ly, 2, line.h, colour < 0 ? 0 : colour, true);
            }
        }
    }
}

bool offset_to_caret(const Value& face, int32_t x, int32_t y, uint32_t& index) {
    const LaidOut text(face, nullptr, false);
    if (!text.shown) return false;
    const Layout& L = text.L;
    // Points are given relative to the inner edge while first_top includes the edge, so the edge
    // is taken off here and again in start_x.
    int32_t line_top = L.first_top() - L.ey;
    if (y < line_top) {
        index = 0;
        return true;
    }
    const uint8_t* t = L.chars();
    for (const Line& line : L.lines) {
        const int32_t top = line_top + line.y;
        line_top = top + line.h;
        if (y < top || y >= top + line.h) continue;
        const int32_t start_x = L.left - L.ex + line.x;
        if (x <= start_x) {
            index = line.start;
            return true;
        }
        if (x >= start_x + line.w) {
            // Right of the line, the result goes before its trailing blanks and newline, so the
            // caret stays on the line that was pointed at.
            uint32_t end = line.start + line.count;
            while (end > line.start && (t[end - 1] == ' ' || t[end - 1] == '\t' || t[end - 1] == '\n')) end--;
            index = end;
            return true;
        }
        int32_t p = L.font->left_overhang, prev = start_x;
        for (uint32_t i = line.start; i < line.start + line.count;) {
            const text_chars::TextChar ch = L.char_at(i);
            p += L.advance(ch.code, p);
            // The pen started with the left overhang, so it is removed to get the character's
            // right side measured from start_x.
            const int32_t at = start_x + L.to_logical_x(p - L.font->left_overhang);
            if (at >= x) {
                // The nearer side of the character wins: for one reaching from 20 to 30, x = 24
                // gives the position before it and x = 25 the one after it.
                index = x < prev + (at - prev) / 2 ? i : i + ch.length;
                return true;
            }
            prev = at;
            i += ch.length;
        }
        // Reached when x lies within the line's width but past its last advance, since that width
        // also counts the overhangs.
        index = line.start + line.count;
        return true;
    }
    index = L.length;
    return true;
}

bool caret_to_offset(const Value& face, uint32_t index, int32_t& x, int32_t& y) {
    const LaidOut text(face, nullptr, false);
    if (!text.shown) return false;
    const Layout& L = text.L;
    int32_t line_top = L.first_top();
    const bool ends_in_lf = L.length && L.chars()[L.length - 1] == '\n';
    for (size_t n = 0; n < L.lines.size(); n++) {
        const Line& line = L.lines[n];
        const int32_t top = line_top + line.y;
        line_top = top + line.h;
        const bool last = n + 1 == L.lines.size();
        // A position on the boundary between two lines belongs to the later one; only the last
        // line also accepts the position after its end.
        if (index < line.start || (index >= line.start + line.count &&
                                   !(last && (!ends_in_lf || line.count == 0) && index == line.start + line.count)))
            continue;
        // run_width includes both overhangs even for an empty run, so they are subtracted; index =
        // line.start then gives exactly the line's left side.
        x = L.left + line.x + L.run_width(line.start, index - line.start) -
            L.to_logical_x(L.font->left_overhang + L.font->right_overhang) - L.ex;
        y = top - L.ey;
        return true;
    }
    // No line holds the index: it is beyond the text, or on a blank dropped at a soft break.
    return false;
}

bool text_line_info(const Value& face, bool by_index, uint32_t n, LineInfo& out) {
    const LaidOut text(face, nullptr, false);
    if (!text.shown) return false;
    const Layout& L = text.L;
    int32_t line_top = L.first_top();
    for (size_t i = 0; i < L.lines.size(); i++) {
        const Line& line = L.lines[i];
        const int32_t top = line_top + line.y;
        line_top = top + line.h;
        const bool last = i + 1 == L.lines.size();
        // By index, the last line also answers for the position just after it. By number, 0 and
        // numbers beyond the last line find nothing, and `out` stays untouched.
        const bool hit = by_index ? (n >= line.start && (n < line.start + line.count ||
                                                         (last && n == line.start + line.count)))
                                  : n == i + 1;
        if (!hit) continue;
        out = LineInfo{line.start, line.count, L.left + line.x - L.ex, top - L.ey, line.w, line.h};
        return true;
    }
    return false;
}
