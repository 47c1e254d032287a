// The EFFECT interpreter: the word table, argument matching by kind, the
// work-image rules of each word, the dispatch with its defaults and the
// composition of the result into the window's backing image.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "boot_index.h"
#include "graphics/compositor.h"
#include "graphics/draw/dialect.h"
#include "graphics/edges.h"
#include "graphics/effect/effect.h"
#include "graphics/effect/effect_ops.h"
#include "runtime/context.h"
#include "runtime/datatypes.h"
#include "runtime/image_pixels.h"
#include "runtime/memory.h"
#include "runtime/symbols.h"

namespace {

// Runs a list of effect words over a face's image and paints the outcome. Each word is looked up
// in a table that gives its argument format and image rules; the arguments are collected,
// prepare() sets up a work image and a destination, dispatch() calls the pixel routine, and the
// destination becomes the next word's work image. While there is no image, some words change the
// face colour instead. The work and destination cells are shared by all runs, so a guard sets them
// aside for a nested run and restores them. A colour key is only noted at first and applied by a
// later word or by the final painting.
enum EffectCase : int16_t {
    E_CLIP, E_TILE, E_TILE_LUMO, E_FIT, E_CROSS, E_OVAL, E_ARROW, E_ASPECT, E_FLIP, E_BLUR, E_CROP, E_SHARPEN,
    E_LUMA, E_TINT, E_CONTRAST, E_GRAYSCALE, E_EMBOSS, E_INVERT, E_REFLECT, E_ROTATE, E_COLORIZE, E_GRADIENT,
    E_GRADMUL, E_GRADCOL, E_DIFFERENCE, E_MULTIPLY, E_ADD, E_MIX, E_KEY, E_SHADOW, E_CHISEL, E_GRID, E_ROUND,
    // E_SMOOTH lies outside the sequence; run() returns on it before any image rule is applied, so
    // the word has no effect of its own.
    E_EXTEND, E_HSV, E_DRAW, E_MERGE, E_ANTI_ALIAS, E_ALPHAMUL, E_CONVOLVE, E_SMOOTH = 255,
};

// Work-image rules, applied before the operation runs.
constexpr uint32_t F_CANVAS = 0x01;       // no work image: a canvas in the face colour
// Words without this flag leave the key pending for a later word or for compose().
constexpr uint32_t F_KEY = 0x02;          // apply a pending key first
// The face's own image must not be changed, so in-place drawing needs a copy. An image that is
// already private is used as it is.
constexpr uint32_t F_PRIVATE = 0x04;      // draw into a private copy
// Asked for even when the work image is private, because filters that read neighbouring pixels
// cannot write over their source.
constexpr uint32_t F_NEW = 0x08;          // write a new destination
// For operations that can write over their source: a private image is changed in place, while a
// shared one is left untouched.
constexpr uint32_t F_NEW_SHARED = 0x10;   // a new destination unless the work image is private
constexpr uint32_t F_FACE_SIZE = 0x20;    // that destination has the face size
constexpr uint32_t F_BLANK = 0x40;        // not private: start from a blank of the face size
constexpr uint32_t F_NEEDS_IMAGE = 0x80;  // skipped without a work image
// Not looked at by prepare(); effects_opaque() uses it to find words that may let the background
// show.
constexpr uint32_t F_SHOWS_BEHIND = 0x100;

struct EffectWord {
    const char* format;
    uint32_t word;
    int16_t op;
    // A sum of the F_ values. 0x8A is 0x80 + 0x08 + 0x02: it needs an image, writes a new
    // destination and applies a pending key first.
    uint32_t flags;
};

// Format letters: b block, d decimal, i integer, l logic, m image, n number,
// p pair, t tuple, w<keyword>/ that word; `!` makes the letter required.
const EffectWord effect_word_table[] = {
    {"", BW_CLIP, E_CLIP, 0xA8},
    {"", BW_TILE, E_TILE, 0xA8},
    {"", BW_TILE_LUMO, E_TILE_LUMO, 0xA8},
    {"", BW_FIT, E_FIT, 0x80},
    {"t", BW_CROSS, E_CROSS, 0x07},
    {"t", BW_OVAL, E_OVAL, 0x07},
    {"td", BW_ARROW, E_ARROW, 0x07},
    {"", BW_ASPECT, E_ASPECT, 0x80},
    {"p", BW_FLIP, E_FLIP, 0x90},
    {"", BW_BLUR, E_BLUR, 0x8A},
    {"pp", BW_CROP, E_CROP, 0x80},
    {"", BW_SHARPEN, E_SHARPEN, 0x8A},
    {"i", BW_LUMA, E_LUMA, 0x12},
    {"i", BW_TINT, E_TINT, 0x12},
    {"i", BW_CONTRAST, E_CONTRAST, 0x92},
    {"", BW_GRAYSCALE, E_GRAYSCALE, 0x12},
    {"", BW_EMBOSS, E_EMBOSS, 0x0B},
    {"b!nnl", BW_CONVOLVE, E_CONVOLVE, 0x0B},
    {"", BW_INVERT, E_INVERT, 0x12},
    {"p!", BW_REFLECT, E_REFLECT, 0x90},
    {"i!", BW_ROTATE, E_ROTATE, 0x80},
    {"ti", BW_COLORIZE, E_COLORIZE, 0x12},
    {"ptt", BW_GRADIENT, E_GRADIENT, 0x40},
    {"ptt", BW_GRADMUL, E_GRADMUL, 0x13},
    {"ptt", BW_GRADCOL, E_GRADCOL, 0x13},
    {"mti", BW_DIFFERENCE, E_DIFFERENCE, 0x13},
    {"mti", BW_MULTIPLY, E_MULTIPLY, 0x13},
    {"pm!", BW_ADD, E_ADD, 0x13},
    {"t!", BW_HSV, E_HSV, 0x13},
    {"pm!", BW_MIX, E_MIX, 0x13},
    {"it", BW_KEY, E_KEY, 0x03},
    {"wsmooth/", BW_SHADOW, E_SHADOW, 0x82},
    {"", BW_CHISEL, E_CHISEL, 0x40},
    {"", BW_SMOOTH, E_SMOOTH, 0x40},
    {"pptip", BW_GRID, E_GRID, 0x07},
    {"ptii", BW_ROUND, E_ROUND, 0x107},
    {"pp", BW_EXTEND, E_EXTEND, 0x82},
    {"b!", BW_DRAW, E_DRAW, 0x07},
    {"", BW_MERGE, E_MERGE, 0x102},
    {"", BW_ANTI_ALIAS, E_ANTI_ALIAS, 0x8A},
    {"i!", BW_ALPHAMUL, E_ALPHAMUL, 0x92},
};
constexpr uint32_t EFFECT_WORDS = sizeof effect_word_table / sizeof effect_word_table[0];
// Rows are stored as bytes in word_map, where 255 means none, so the table must stay below 256
// rows and row 255 cannot be used.
static_assert(EFFECT_WORDS == 41);

std::vector<uint8_t> word_map;  // canonical symbol -> table row, 255 for none
// Holds the image the next word works on; dest_cell holds the one being written. Both may name the
// same image during an in-place operation, so freeing has to check for that.
Value* work_cell = nullptr;
Value* dest_cell = nullptr;
// Runs in progress. Above 0, a new run has to save the two cells of the run around it.
int nesting = 0;

const EffectWord* effect_word(const Value& v) {
    // Values that are not words, and words outside the table, give null. Callers rely on this to
    // find where an effect's arguments end.
    if (v.type != T_WORD) return nullptr;
    const uint32_t c = canonical_symbol(word_symbol(v));
    if (c >= word_map.size() || word_map[c] == 255) return nullptr;
    return &effect_word_table[word_map[c]];
}

// Slots per effect. The longest format in the table uses five, and match_args() reads no letters
// beyond this limit.
constexpr int MAX_ARGS = 6;
// Slots follow the letters of the format, not the order of values found. For "ti" with only an
// integer given, slot 0 is unset and slot 1 holds the integer. The getters return the fallback for
// an unset slot.
struct Args {
    Value v[MAX_ARGS];
    bool set[MAX_ARGS] = {};
    bool has(int i) const { return set[i]; }
    int32_t integer(int i, int32_t otherwise) const { return set[i] ? as_integer(v[i]) : otherwise; }
    int32_t colour(int i, int32_t otherwise) const { return set[i] ? color_to_rgb(v[i]) : otherwise; }
    int32_t px(int i, int32_t otherwise) const { return set[i] ? pair_x(v[i]) : otherwise; }
    int32_t py(int i, int32_t otherwise) const { return set[i] ? pair_y(v[i]) : otherwise; }
    double number(int i, double otherwise) const {
        if (!set[i]) return otherwise;
        return v[i].type == T_DECIMAL ? as_decimal(v[i]) : as_integer(v[i]);
    }
};

// The letter w is not handled here; match_args() compares keywords itself.
bool of_kind(char letter, const Value& v) {
    switch (letter) {
    case 'b': return v.type == T_BLOCK;
    case 'd': return v.type == T_DECIMAL;
    case 'i': return v.type == T_INTEGER;
    case 'l': return v.type == T_LOGIC;
    case 'm': return v.type == T_IMAGE;
    case 'n': return v.type == T_INTEGER || v.type == T_DECIMAL;
    case 'p': return v.type == T_PAIR;
    case 't': return v.type == T_TUPLE;
    default: return false;
    }
}

// The values of one effect's arguments, matched by kind in format order
// from `*at`; false when a required one is missing. `*at` ends on the first
// value not taken.
bool match_args(const char* format, const Series* s, uint32_t* at, uint32_t end, Args& a) {
    int slot = 0;
    // Position whose value is held in looked. Several letters may be tried on one value, and a
    // word there is then evaluated only once.
    uint32_t looked_at = UINT32_MAX;
    Value looked;
    for (const char* f = format; *f && slot < MAX_ARGS; slot++) {
        const char letter = *f++;
        char keyword[16] = {};
        if (letter == 'w') {
            size_t n = 0;
            while (*f && *f != '/') {
                // Keeps room for the closing zero; characters beyond 15 are skipped.
                if (n + 1 < sizeof keyword) keyword[n++] = *f;
                f++;
            }
            if (*f == '/') f++;
        }
        const bool required = *f == '!';
        if (required) f++;
        // Checked before the series is touched, so a null series with an end of 0 is allowed.
        // run_effects() uses that for a single word.
        if (*at < end) {
            const Value& raw = *block_at(s, *at);
            bool taken = false;
            if (letter == 'w') {
                // A keyword is compared as written; the word is not evaluated.
                taken = raw.type == T_WORD && symbol_is(word_symbol(raw), keyword);
                if (taken) a.v[slot] = raw;
            } else {
                if (looked_at != *at) {
                    // Other words stand for their values, but an effect word stays a word. No
                    // other letter accepts one, so it ends the arguments and starts the next
                    // effect.
                    looked = raw.type == T_WORD && !effect_word(raw) ? *get_word_value(raw) : raw;
                    looked_at = *at;
                }
                taken = of_kind(letter, looked);
                if (taken) a.v[slot] = looked;
            }
            if (taken) {
                a.set[slot] = true;
                ++*at;
                continue;
            }
        }
        // An optional letter that does not fit leaves its slot unset and the same value is offered
        // to the next letter. With "mti" and only a tuple, m is passed over and t takes it.
        if (required) return false;
    }
    return true;
}

ConvolveKernel read_convolve_kernel(const Value& block) {
    ConvolveKernel k{};
    const Series* s = series_of(block);
    // Reads up to nine values from the block's current position. Missing ones, and values that are
    // neither integer nor decimal, leave their weight at 0; words are not evaluated.
    for (uint32_t i = 0; i < 9 && index_of(block) + i < s->tail; i++) {
        const Value& v = *block_at(s, index_of(block) + i);
        if (v.type == T_INTEGER) k.k[i] = as_integer(v);
        if (v.type == T_DECIMAL) k.k[i] = as_decimal(v);
    }
    return k;
}

int32_t saturate(double v) {
    // Only a value that is not a number differs from itself. It becomes 0, and larger values are
    // limited because casting them out of range is undefined.
    if (!(v == v)) return 0;
    return v >= INT32_MAX ? INT32_MAX : v <= INT32_MIN ? INT32_MIN : static_cast<int32_t>(v);
}

int32_t clamp32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

ImageView view_of(const Value& image) {
    const auto w = static_cast<int32_t>(image_width(image));
    auto h = static_cast<int32_t>(image_height(image));
    // A shortened pixel series holds fewer rows than its info says.
    if (w > 0 && int64_t{w} * h > image_pixel_count(image)) h = static_cast<int32_t>(image_pixel_count(image) / w);
    return ImageView{image_pixels(image), w, h};
}

// A new image of a pixel size; none when it could not be held.
Value new_pixels(int64_t w, int64_t h) {
    w = std::max<int64_t>(w, 0);
    h = std::max<int64_t>(h, 0);
    Value out;
    // The sides are tested first, so that their product fits in 64 bits before it is compared with
    // the limit.
    if (w > INT32_MAX || h > INT32_MAX || static_cast<uint64_t>(w * h) > IMAGE_MAX_PIXELS) {
        set_none(out);
        return out;
    }
    out = *make_image(w, h);
    set_none(*result_value);
    return out;
}

void free_image(const Value& image) {
    // Releases both the info series and the pixels, so it may be used only on images the run made
    // itself. Other values are ignored.
    if (image.type != T_IMAGE) return;
    free_series(series_at(image_info_id(image)));
    free_series(series_of(image));
}

// One call of the interpreter: the face, the work image and the key.
struct EffectRun {
    Record r;
    int32_t x, y, w, h;
    // A face colour of -1 means there is none. Effects may change it during the run, and compose()
    // uses the final value.
    int32_t face_colour, edge_colour;
    // The caller's cell. When it holds an image, that is the saved background behind the face.
    Value* saved_area;
    // present says that work_cell holds an image. is_private says that this run made it, so it may
    // write to it and must free it.
    bool present = false, is_private = false;
    // The work image's size in face units, meaning pixels times scale. Until there is an image,
    // run_effects() sets the face size here, which then sizes a canvas.
    int32_t ww = 0, wh = 0;
    bool key_pending = false;
    // With key_mode 1 this is the integer given to the key word, with mode 0 a colour. It is also
    // read by the clip word when there is no face colour.
    int32_t key_value = -1;
    int key_mode = 0;

    double sx() const { return rec_scale_x(r); }
    double sy() const { return rec_scale_y(r); }
    ImageView work() const { return view_of(*work_cell); }
    ImageView dest() const { return view_of(*dest_cell); }
    // True for an operation in place. The destination must then not be freed on its own.
    bool dest_is_work() const { return dest_cell->type == T_IMAGE && same_cell(*dest_cell, *work_cell); }

    void work_size_from_pixels() {
        ww = saturate(image_width(*work_cell) * sx() + 0.5);
        wh = saturate(image_height(*work_cell) * sy() + 0.5);
    }
    void set_dest(const Value& image) {
        // The previous destination belongs to the run and is freed here, unless it is the work
        // image under its second name.
        if (dest_cell->type == T_IMAGE && !dest_is_work()) free_image(*dest_cell);
        *dest_cell = image;
    }
    // The destination becomes the private work image.
    void adopt_dest() {
        if (dest_cell->type != T_IMAGE || dest_is_work()) return;
        // Only an image of the run's own is freed. One that came from the caller is merely let go.
        if (is_private) free_image(*work_cell);
        *work_cell = *dest_cell;
        // From here the image has one name only, so a later set_dest() cannot free it.
        set_none(*dest_cell);
        present = is_private = true;
        work_size_from_pixels();
    }
    bool new_dest(int64_t pw, int64_t ph) {
        // When the image cannot be held, the destination becomes none and the work image stays as
        // it was.
        const Value image = new_pixels(pw, ph);
        set_dest(image);
        return image.type == T_IMAGE;
    }
    void make_private() {
        // A second call does nothing, so callers need not check. The shared image is not freed,
        // since it is not the run's own.
        if (is_private) return;
        const Value copy = *grab_face_background(r, *work_cell);
        set_none(*result_value);
        *work_cell = copy;
        is_private = true;
    }
    int32_t pen(const Args& a, int i) const {
        if (a.has(i)) return color_to_rgb(a.v[i]);
        // Without an argument the edge colour is used, and without that the opposite of the face
        // colour: 0x102030 gives 0xEFDFCF. A face colour of -1 gives black.
        return edge_colour != -1 ? edge_colour : ~face_colour & 0xFFFFFF;
    }

    void run(const EffectWord& e, const Args& a);
    bool prepare(const EffectWord& e);
    void dispatch(const EffectWord& e, const Args& a);
    void colour_form(const EffectWord& e, const Args& a);
    void compose(const Region* region);
};

bool EffectRun::prepare(const EffectWord& e) {
    set_none(*dest_cell);
    // The face colour, or wholly transparent black without one. Adopting the canvas makes it
    // present and private, so the later steps neither copy it nor skip the word.
    if ((e.flags & F_CANVAS) && !present) {
        if (!new_dest(div_round(ww, sx()), div_round(wh, sy()))) return false;
        const ImageView c = dest();
        std::fill(c.pixels, c.pixels + c.count(), face_colour == -1 ? 0xFF000000u : static_cast<uint32_t>(face_colour));
        adopt_dest();
    }
    // These words paint the whole image, so a shared one is replaced by a blank instead of being
    // copied first.
    if ((e.flags & F_BLANK) && !is_private) {
        if (!new_dest(div_round(w, sx()), div_round(h, sy()))) return false;
        adopt_dest();
    }
    // Without an image, a word that does not need one still goes on, and run() sends it to
    // colour_form().
    if (!present) return !(e.flags & F_NEEDS_IMAGE);
    if ((e.flags & F_KEY) && key_pending) {
        // Keying writes pixels: never into the face's own image.
        make_private();
        key_color(*work_cell, key_value, key_mode);
        key_pending = false;
    }
    const ImageView wv = work();
    // An empty image stops the word here, so the pixel routines get at least one row and column.
    if (wv.w < 1 || wv.h < 1) return false;
    // The order matters: a private copy serves as both source and destination, so no second image
    // is made for it.
    if ((e.flags & F_PRIVATE) && !is_private) {
        make_private();
    } else if ((e.flags & F_NEW) || ((e.flags & F_NEW_SHARED) && !is_private)) {
        const bool ok = (e.flags & F_FACE_SIZE) ? new_dest(div_round(w, sx()), div_round(h, sy())) : new_dest(wv.w, wv.h);
        if (!ok) return false;
    }
    // No new destination was asked for, so the operation works in place.
    if (dest_cell->type != T_IMAGE) *dest_cell = *work_cell;
    return true;
}

void EffectRun::run(const EffectWord& e, const Args& a) {
    if (e.op == E_SMOOTH) return;
    const uint32_t depth = protect_depth();
    if (!prepare(e)) {
        // Frees a destination that was already made and leaves the work image for the next word.
        set_dest(*none_value);
        return;
    }
    if (present)
        dispatch(e, a);
    else
        colour_form(e, a);
    // Does nothing after an operation in place or a failed allocation, which leaves the work image
    // current. The destination cell is then emptied so that it does not keep naming that image.
    adopt_dest();
    set_none(*dest_cell);
    restore_protect_depth(depth);
}

void EffectRun::colour_form(const EffectWord& e, const Args& a) {
    // The words that arrive here have neither a canvas, a blank nor a needed image in their flags.
    // They recolour the face instead; merge goes to dispatch() because it builds an image of its
    // own.
    switch (e.op) {
    case E_LUMA: face_colour = luma_colour(face_colour, a.integer(0, 2)); break;
    case E_TINT: face_colour = tint_colour(face_colour, a.integer(0, 2)); break;
    case E_GRAYSCALE: face_colour = grayscale_colour(face_colour); break;
    case E_INVERT: face_colour = invert_colour(face_colour); break;
    case E_COLORIZE: face_colour = colorize_colour(face_colour, a.colour(0, face_colour)); break;
    case E_MERGE: dispatch(e, a); break;
    default: break;
    }
}

// trunc(v / scale + 0.5), away from zero for negative v: a logical argument
// in pixels, saturated since arguments may be any integer.
int32_t to_pixels(int32_t v, double scale) {
    // With a scale of 2, 5 gives trunc(2.5 + 0.5) = 3 and -5 gives -3. Working in double also
    // copes with the lowest integer, whose absolute value has no 32-bit form.
    const double d = std::trunc(std::fabs(static_cast<double>(v)) / scale + 0.5);
    return saturate(v >= 0 ? d : -d);
}

void chisel(Record r, Value* image, int32_t w, int32_t h, int32_t colour) {
    int32_t light, dark;
    bevel_colors(colour, light, dark);
    fill_rect(r, image, 0, 0, w, h, light, false);
    // The longer side decides where the dark half lies: on top of a wide face, at the left of a
    // tall one.
    if (w >= h)
        fill_rect(r, image, 0, 0, w, h / 2, dark, false);
    else
        fill_rect(r, image, 0, 0, w / 2, h, dark, false);
    const int32_t m = std::min(w, h);
    // A light triangle over the bottom right corner, one row shorter with each step up. In a 4 by
    // 4 face it covers 4, 3, 2 and 1 columns from the bottom row upwards, which gives the dark
    // part a slanted end.
    for (int32_t i = 0; i < m; i++) fill_rect(r, image, w - m + i, h - 1 - i, m - i, 1, light, false);
}

void arrow(Record r, Value* image, int32_t w, int32_t h, int32_t colour, double s) {
    // Margins of a tenth on the left and right and three tenths above and below are taken off
    // before scaling. A face of 100 by 100 with s = 1 leaves 80 by 40. Larger arrows are limited
    // to the face.
    const int64_t aw = std::min<int64_t>(saturate((w - 2 * (w * 10 / 100)) * s), w);
    const int64_t ah = std::min<int64_t>(saturate((h - 2 * (h * 30 / 100)) * s), h);
    if (aw < 1 || ah < 1) return;
    // In that example the offset is 60 * 23 / 2 / 30 = 23.
    const int64_t oy = (h - ah) * 23 / 2 / 30;
    const double sy = rec_scale_y(r);
    // One band for each row of pixels, so that the slanted sides are not stepped more coarsely
    // than the image allows.
    const int64_t rows = saturate(ah / sy + 0.5);
    const int32_t band = saturate(sy + 0.5);
    for (int64_t i = 0; i < rows; i++) {
        const int64_t yi = saturate(sy * static_cast<double>(i) + 0.5);
        // Bands are laid from the base upwards, getting narrower. At yi = 20 in the 80 by 40 arrow
        // half is 20, which leaves 40 columns starting at 30.
        const int64_t half = yi * aw / (2 * ah);
        fill_rect(r, image, clamp32(half + (w - aw) / 2), clamp32(ah - yi + oy), clamp32(aw - 2 * half), band, colour,
                  false);
    }
}

void EffectRun::dispatch(const EffectWord& e, const Args& a) {
    // Taken once, before the operation. It stays valid while new destinations are made, but not
    // after adopt_dest(), which may free the pixels behind it.
    const ImageView wv = present ? work() : ImageView{nullptr, 0, 0};
    switch (e.op) {
    case E_CLIP: {
        const ImageView d = dest();
        // Without a face colour the margin takes the key value; its initial -1 is masked to white.
        const int32_t fill = face_colour != -1 ? face_colour : key_value;
        std::fill(d.pixels, d.pixels + d.count(), static_cast<uint32_t>(fill) & 0xFFFFFF);
        const int32_t cw = std::min(d.w, wv.w), ch = std::min(d.h, wv.h);
        for (int32_t j = 0; j < ch; j++) std::memcpy(d.row(j), wv.row(j), sizeof(uint32_t) * static_cast<size_t>(cw));
        break;
    }
    case E_TILE: effect_tile(dest(), wv, 0, 0); break;
    // Starting the pattern from the face's position lets it run on from one face to the next.
    case E_TILE_LUMO: effect_tile(dest(), wv, to_pixels(x, sx()), to_pixels(y, sy())); break;
    case E_FIT:
        // At equal sizes the destination is still the work image and nothing needs to be done.
        if (ww != w || wh != h) {
            if (new_dest(div_round(w, sx()), div_round(h, sy()))) effect_fit(dest(), wv);
        }
        break;
    case E_ASPECT: {
        // The width that fits the face's height, and the height that fits its width. An image of
        // 200 by 100 in a face of 100 by 100 gives w2 = 200, which is too wide, so the result is
        // 100 by 50.
        int64_t w2 = int64_t{ww} * h / wh, h2 = int64_t{wh} * w / ww;
        if (w2 > w)
            w2 = w;
        else
            h2 = h;
        if (new_dest(div_round(clamp32(w2), sx()), div_round(clamp32(h2), sy()))) effect_fit(dest(), wv);
        break;
    }
    case E_CROSS: {
        const int32_t t = cross_thickness(std::max(ww, wh));
        // The ends lie one pixel outside the image, where drawing is clipped, so the strokes run
        // right into the corners.
        effect_cross(wv, -1, -1, wv.w, wv.h, t, pen(a, 0));
        effect_cross(wv, -1, wv.h, wv.w, -1, t, pen(a, 0));
        break;
    }
    case E_OVAL: effect_oval(wv, pen(a, 0)); break;
    case E_ARROW: arrow(r, work_cell, ww, wh, pen(a, 0), a.number(1, 1.0)); break;
    case E_FLIP: effect_flip(dest(), wv, a.has(0), a.px(0, 0), a.py(0, 0)); break;
    case E_BLUR: effect_blur(dest(), wv); break;
    case E_SHARPEN: effect_sharpen(dest(), wv); break;
    case E_EMBOSS: effect_emboss(dest(), wv); break;
    case E_ANTI_ALIAS: effect_anti_alias(dest(), wv); break;
    case E_GRAYSCALE: effect_grayscale(dest(), wv); break;
    case E_INVERT: effect_invert(dest(), wv); break;
    case E_CROP: {
        const int32_t ox = to_pixels(a.px(0, 0), sx()), oy = to_pixels(a.py(0, 0), sy());
        // Without a size the crop is as large as the face.
        const int32_t cw = to_pixels(a.px(1, w), sx()), ch = to_pixels(a.py(1, h), sy());
        if (!new_dest(cw, ch)) break;
        const ImageView d = dest();
        // Parts of the crop that lie outside the image stay wholly transparent.
        std::fill(d.pixels, d.pixels + d.count(), 0xFFFFFFFFu);
        for (int32_t j = 0; j < d.h; j++) {
            const int64_t sy0 = int64_t{oy} + j;
            if (sy0 < 0 || sy0 >= wv.h) continue;
            // Only columns that exist in the source are copied. An offset of -3 starts at i = 3,
            // which reads source column 0.
            const int64_t from = std::max<int64_t>(0, -int64_t{ox}), to = std::min<int64_t>(d.w, int64_t{wv.w} - ox);
            for (int64_t i = from; i < to; i++) d.row(j)[i] = wv.row(static_cast<int32_t>(sy0))[ox + i];
        }
        break;
    }
    case E_LUMA: effect_luma(dest(), wv, a.integer(0, 2)); break;
    case E_TINT: effect_tint(dest(), wv, a.integer(0, 2)); break;
    case E_CONTRAST: effect_contrast(dest(), wv, a.integer(0, 10)); break;
    case E_CONVOLVE:
        // A missing divisor is passed as 0, which makes effect_convolve() use the sum of the
        // kernel.
        effect_convolve(dest(), wv, read_convolve_kernel(a.v[0]), a.number(1, 0), saturate(a.number(2, 0)),
                        a.has(3) && as_logic(a.v[3]));
        break;
    case E_REFLECT: effect_reflect(dest(), wv, a.px(0, 0), a.py(0, 0)); break;
    case E_ROTATE: {
        const int32_t angle = a.integer(0, 0);
        // Quarter turns need the sides swapped. A half turn can be done in place on a private
        // image, and any other angle leaves the image as it was.
        if (angle == 90 || angle == 270) {
            if (new_dest(wv.h, wv.w)) effect_rotate(dest(), wv, angle);
        } else if (angle == 180) {
            if (is_private || new_dest(wv.w, wv.h)) effect_rotate(dest(), wv, angle);
        }
        break;
    }
    case E_COLORIZE:
        effect_colorize(dest(), wv, a.colour(0, face_colour), std::clamp(a.integer(1, 255), 0, 255));
        break;
    case E_GRADIENT:
    case E_GRADMUL:
    case E_GRADCOL: {
        const int32_t c1 = a.colour(1, face_colour);
        // With no colours the gradient runs from the face colour to its opposite; with one it runs
        // from that colour to the face colour.
        const int32_t c2 = a.colour(2, a.has(1) ? face_colour : ~face_colour & 0xFFFFFF);
        if (e.op == E_GRADIENT) {
            effect_gradient(wv, a.has(0), a.px(0, 0), a.py(0, 0), c1, c2);
            // The gradient has replaced all the pixels the key was meant for.
            key_pending = false;
            break;
        }
        // The gradient goes into an image of its own, freed below. When it cannot be made, the
        // work image stays unchanged.
        const Value temp = new_pixels(wv.w, wv.h);
        if (temp.type != T_IMAGE) break;
        const ImageView t = view_of(temp);
        effect_gradient(t, a.has(0), a.px(0, 0), a.py(0, 0), c1, c2);
        // The two routines take the gradient and the picture in opposite order.
        if (e.op == E_GRADMUL)
            effect_gradmul(dest(), t, work());
        else
            effect_gradcol(dest(), work(), t);
        free_image(temp);
        break;
    }
    case E_DIFFERENCE:
    case E_MULTIPLY: {
        // An image argument wins over a colour, a colour over an integer, and without any of them
        // the face colour is used.
        if (a.has(0)) {
            if (e.op == E_MULTIPLY)
                effect_gradmul(dest(), view_of(a.v[0]), wv);
            else
                effect_difference_image(dest(), view_of(a.v[0]), wv);
            break;
        }
        // The integer becomes a grey: 128 gives 0x808080.
        const int32_t colour = a.has(1)   ? color_to_rgb(a.v[1])
                               : a.has(2) ? static_cast<int32_t>(0x010101u * static_cast<uint32_t>(std::clamp(a.integer(2, 0), 0, 255)))
                                          : face_colour;
        if (e.op == E_MULTIPLY)
            effect_multiply(dest(), wv, colour);
        else
            effect_difference(dest(), wv, colour);
        break;
    }
    case E_ADD: effect_add(dest(), wv, view_of(a.v[1]), a.px(0, 0), a.py(0, 0)); break;
    case E_MIX: effect_mix(dest(), wv, view_of(a.v[1]), a.px(0, 0), a.py(0, 0)); break;
    case E_HSV: effect_hsv(dest(), wv, color_to_rgb(a.v[0])); break;
    case E_ALPHAMUL: effect_alphamul(dest(), wv, a.integer(0, 0)); break;
    case E_KEY:
        // The key word only records its value. A key that was still pending has already been
        // applied by prepare(), so two keys in a row both take effect.
        if (a.has(0)) {
            key_value = a.integer(0, 0);
            key_mode = 1;
        } else {
            key_value = a.colour(1, 0);
            key_mode = 0;
        }
        key_pending = true;
        break;
    case E_SHADOW: {
        const bool smooth = a.has(0);
        // The shadow falls four pixels away, and blurring spreads it by one more.
        const int32_t n = smooth ? 5 : 4;
        if (!new_dest(int64_t{wv.w} + n, int64_t{wv.h} + n)) break;
        shadow_margin(dest(), wv);
        // The enlarged picture becomes the work image and the old one may be freed, so wv must not
        // be used from here on.
        adopt_dest();
        // The hard shadow can be cast in place, as effect_shadow() walks from the bottom up. The
        // blurred one needs an untouched source.
        if (!smooth) {
            effect_shadow(work(), work(), false);
            *dest_cell = *work_cell;
        } else if (new_dest(work().w, work().h)) {
            effect_shadow(dest(), work(), true);
        }
        break;
    }
    case E_CHISEL: chisel(r, work_cell, ww, wh, face_colour); break;
    case E_GRID: {
        const auto positive = [](int32_t v) { return clamp32(std::abs(int64_t{v})); };
        const int32_t gx = positive(a.px(0, 8)), gy = positive(a.py(0, 8));
        int32_t ox = a.px(1, 8), oy = a.py(1, 8);
        // An offset that was given but lies outside one spacing is set to 0.
        if (a.has(1) && (ox < 0 || ox > gx - 1)) ox = 0;
        if (a.has(1) && (oy < 0 || oy > gy - 1)) oy = 0;
        int32_t tx = 1, ty = 1;
        // A single integer sets both thicknesses, a pair sets them apart, and both are raised to
        // at least 1 in the call.
        if (a.has(3)) {
            tx = ty = a.integer(3, 1);
        } else if (a.has(4)) {
            tx = a.px(4, 1);
            ty = a.py(4, 1);
        }
        effect_grid(wv, gx, gy, ox, oy, pen(a, 2), std::max(tx, 1), std::max(ty, 1));
        break;
    }
    case E_ROUND:
        // Without a pair the direction is 0x1, which rounds the top. The first integer is the
        // radius and the second the thickness, passed in reverse order.
        effect_round(wv, a.px(0, 0), a.py(0, 1), pen(a, 1), face_colour, std::max(a.integer(3, 1), 1),
                     std::max(a.integer(2, 0), 0));
        // The face colour is already inside the shape. Were it kept, compose() could paint it
        // behind the transparent corners.
        face_colour = -1;
        break;
    case E_EXTEND: {
        // By default the image is split at its middle and grown to the face size. An image 20
        // pixels wide in a face of 50 gets dx = 30 at column 10.
        const int32_t px = a.has(0) ? to_pixels(a.px(0, 0), sx()) : wv.w / 2;
        const int32_t py = a.has(0) ? to_pixels(a.py(0, 0), sy()) : wv.h / 2;
        const int32_t dx = a.has(1) ? to_pixels(a.px(1, 0), sx()) : clamp32(int64_t{div_round(w, sx())} - wv.w);
        const int32_t dy = a.has(1) ? to_pixels(a.py(1, 0), sy()) : clamp32(int64_t{div_round(h, sy())} - wv.h);
        // effect_extend() needs a point inside the image, and at least one direction has to grow.
        if (px < 0 || py < 0 || px >= wv.w || py >= wv.h || (dx <= 0 && dy <= 0)) break;
        const int64_t nw = int64_t{wv.w} + dx, nh = int64_t{wv.h} + dy;
        if (nw < 1 || nh < 1 || !new_dest(nw, nh)) break;
        effect_extend(dest(), wv, px, py, dx, dy);
        break;
    }
    case E_DRAW: {
        // A copy of the handle, because a run nested in this one empties work_cell until it ends.
        const Value target = *work_cell;
        draw::run_draw(target, face_colour, a.v[0]);
        break;
    }
    case E_MERGE: {
        if (!new_dest(div_round(w, sx()), div_round(h, sy()))) break;
        const ImageView d = dest();
        // The saved background is preferred; otherwise the area under the face is copied from the
        // image in REC_IMAGE.
        if (saved_area->type == T_IMAGE) {
            const ImageView s = view_of(*saved_area);
            for (int32_t j = 0; j < std::min(d.h, s.h); j++)
                std::memcpy(d.row(j), s.row(j), sizeof(uint32_t) * static_cast<size_t>(std::min(d.w, s.w)));
        } else {
            copy_image_rect(r, dest_cell, 0, 0, w, h, *rec(r, REC_IMAGE), x, y, false);
        }
        // Without a work image the background alone becomes the result, so later words then work
        // on it.
        if (!present) break;
        const bool alpha = image_has_alpha(*work_cell, false);
        const int32_t cw = std::min(d.w, wv.w), ch = std::min(d.h, wv.h);
        for (int32_t j = 0; j < ch; j++) {
            uint32_t* out = d.row(j);
            const uint32_t* in = wv.row(j);
            // Blending is used only if some transparency was found; otherwise the pixels simply
            // replace the background.
            for (int32_t i = 0; i < cw; i++) out[i] = alpha ? blend_pixel(out[i], in[i]) : in[i];
        }
        break;
    }
    default: break;
    }
}

void EffectRun::compose(const Region* region) {
    set_window_clip(r, region, x, y, w, h);
    if (!present) {
        if (face_colour != -1) fill_rect(r, nullptr, x, y, w, h, face_colour, true);
        return;
    }
    const Value work_image = *work_cell;
    const bool alpha = image_has_alpha(work_image, false);
    // The background is needed when the image does not cover the face or may be seen through. A
    // saved background goes before the face colour.
    if (ww < w || wh < h || key_pending || alpha) {
        if (saved_area->type == T_IMAGE)
            copy_image_rect(r, nullptr, x, y, w, h, *saved_area, 0, 0, true);
        else if (face_colour != -1)
            fill_rect(r, nullptr, x, y, w, h, face_colour, true);
    }
    const int32_t dw = std::min(ww, w), dh = std::min(wh, h);
    // Narrows the clip from the face to the part that the image covers.
    set_window_clip(r, region, x, y, dw, dh);
    if (!key_pending && !alpha) {
        copy_image_rect(r, nullptr, x, y, dw, dh, work_image, 0, 0, true);
    } else if (key_pending && !alpha) {
        blit_scaled_to_window(r, x, y, dw, dh, work_image, 0, 0, key_value, key_mode, true);
    } else {
        // The image has transparency of its own, so a key is first written into the pixels and
        // both are then blended in one blit.
        if (key_pending) {
            make_private();
            // make_private() has worked with r in the meantime, so the clip is set once more
            // before drawing.
            set_window_clip(r, region, x, y, dw, dh);
            key_color(*work_cell, key_value, key_mode);
        }
        blit_scaled_to_window(r, x, y, dw, dh, *work_cell, 0, 0, 0, 2, true);
    }
}

// Puts the image cells back however the call ends, freeing what it made,
// so that an error in an argument or in `draw` leaves the next run clean.
struct NestingGuard {
    EffectRun& run;
    Value outer_work, outer_dest;
    uint32_t depth;
    NestingGuard(EffectRun& r) : run(r), outer_work(*work_cell), outer_dest(*dest_cell), depth(protect_depth()) {
        // Only a nested run has outer images to keep from being collected while the cells are in
        // use for its own.
        if (nesting > 0) {
            save_value(outer_work);
            save_value(outer_dest);
        }
        nesting++;
        set_none(*work_cell);
        set_none(*dest_cell);
    }
    ~NestingGuard() {
        // The destination goes first, because set_dest() compares it with the work image to avoid
        // freeing the same pixels twice.
        run.set_dest(*none_value);
        // An image passed in by the caller is not private and survives.
        if (run.is_private) free_image(*work_cell);
        // Counted down before the tests below, so they see the same depth as the constructor did
        // and restore the cells only for a run still in progress.
        nesting--;
        *work_cell = nesting > 0 ? outer_work : *none_value;
        *dest_cell = nesting > 0 ? outer_dest : *none_value;
        restore_protect_depth(depth);
    }
    NestingGuard(const NestingGuard&) = delete;
    NestingGuard& operator=(const NestingGuard&) = delete;
};

void save_background(Record r, Value* saved_area, const Region* region, int32_t x, int32_t y, int32_t w, int32_t h) {
    // None means no background is to be kept, and an image means it was already saved. Any other
    // value asks for one.
    if (saved_area->type == T_NONE || saved_area->type == T_IMAGE) return;
    RegionHold rest;
    region_add_rect(rest, x, y, w, h);
    // What remains of the face after taking away the region being drawn. If anything is left, only
    // part of the face is being redrawn and no background is saved.
    region_subtract(rest, region);
    if (!region_empty(rest)) return;
    *saved_area = *make_image(div_round(w, rec_scale_x(r)), div_round(h, rec_scale_y(r)));
    const Value backing = *rec(r, REC_IMAGE);
    copy_image_rect(r, saved_area, 0, 0, w, h, backing, x, y, false);
}

}  // namespace

void init_effect_words() {
    // The cells are allocated once, while the map below is rebuilt on every call.
    if (!work_cell) {
        work_cell = alloc_root_value();
        dest_cell = alloc_root_value();
        set_none(*work_cell);
        set_none(*dest_cell);
    }
    uint32_t largest = 0;
    for (const EffectWord& e : effect_word_table)
        largest = std::max(largest, canonical_symbol(boot_word_symbols[e.word]));
    // Sized by the highest symbol in the table; effect_word() treats larger symbols as unknown.
    word_map.assign(largest + 1, 255);
    for (uint32_t i = 0; i < EFFECT_WORDS; i++)
        word_map[canonical_symbol(boot_word_symbols[effect_word_table[i].word])] = static_cast<uint8_t>(i);
}

bool effects_opaque(const Value* values, uint32_t count) {
    // May be called before any run, so the table is set up on demand.
    if (word_map.empty()) init_effect_words();
    for (uint32_t i = 0; i < count && values[i].type != T_END; i++) {
        const EffectWord* e = effect_word(values[i]);
        // A listed word counts wherever it stands, even if its arguments would not match.
        if (e && (e->flags & F_SHOWS_BEHIND)) return false;
    }
    return true;
}

Value* make_effect_image(Record r, int32_t w, int32_t h) {
    *dest_cell = new_pixels(div_round(w, rec_scale_x(r)), div_round(h, rec_scale_y(r)));
    // This is the shared cell, which the next run sets to none, so the image must be used or
    // copied before then. init_effect_words() must have created the cell beforehand.
    return dest_cell;
}

void run_effects(Record r, const Value& colour, const Value& image, const Value& effect, Value* saved_area,
                 const Region* region, int32_t x, int32_t y, int32_t w, int32_t h, int32_t edge_colour) {
    if (region_empty(region)) return;
    if (word_map.empty()) init_effect_words();
    EffectRun run{r, x, y, w, h, color_to_rgb(colour), edge_colour, saved_area};
    // Declared after run, so it is destroyed first and can still reach the images it has to free.
    NestingGuard guard(run);
    // A copy, protected from collection for the whole run; the guard's destructor releases it by
    // restoring the depth.
    const Value list = effect;
    save_value(list);
    save_background(r, saved_area, region, x, y, w, h);
    // The face size stands in until an image gives its own.
    run.ww = w;
    run.wh = h;
    // The caller's image is present but not private, so words that write get a copy or a new
    // destination.
    if (image.type == T_IMAGE) {
        *work_cell = image;
        run.present = true;
        run.work_size_from_pixels();
    }
    if (list.type == T_WORD) {
        const EffectWord* e = effect_word(list);
        Args args;
        uint32_t none_left = 0;
        // With an end of 0 no value can be taken, so a word runs on its defaults and one with a
        // required argument is skipped.
        if (e && match_args(e->format, nullptr, &none_left, 0, args)) run.run(*e, args);
    } else if (list.type == T_BLOCK) {
        const Series* s = series_of(list);
        for (uint32_t i = index_of(list); i < s->tail;) {
            const Value v = *block_at(s, i++);
            const EffectWord* e = effect_word(v);
            // Values that no effect has taken are passed over.
            if (!e) continue;
            Args args;
            // Moves i past the arguments it takes, so the loop goes on with the next unused value.
            // A word lacking a required argument is skipped and the rest still run.
            if (match_args(e->format, s, &i, s->tail, args)) run.run(*e, args);
        }
    }
    // Has to come before the guard ends, since that frees the work image.
    run.compose(region);
}
