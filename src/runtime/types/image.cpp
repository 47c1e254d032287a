// image!: comparison, the logic actions, navigation, pixel access and paths,
// find, construction, copy, insert/change, remove and clear. Positions are
// counted in pixels; a pair addresses a pixel by column and row.
#include <algorithm>
#include <cstring>

#include "runtime/compare.h"
#include "runtime/datatypes.h"
#include "runtime/errors.h"
#include "runtime/image_pixels.h"
#include "runtime/memory.h"
#include "runtime/series_types.h"
#include "runtime/symbols.h"
#include "runtime/types/operand_rules.h"
#include "runtime/types/series_actions.h"

namespace {

// Argument cells of find, copy, insert/change and remove.
enum FindArg { FIND_VALUE = 1, FIND_ONLY = 4, FIND_CASE, FIND_ANY, FIND_WITH, FIND_SKIP = 9, FIND_MATCH = 11,
               // The numbers are argument cells. The ones skipped, 2, 3, 8 and 10, are not read by
               // find_in_image.
               FIND_TAIL, FIND_LAST, FIND_REVERSE };
// The range of a /part lies in the cell after its flag, and likewise the count of a /dup.
enum EditArg { EDIT_VALUE = 1, EDIT_PART, EDIT_RANGE, EDIT_ONLY, EDIT_DUP, EDIT_COUNT };

Value* index_out(Value* args, int64_t index) {
    // Takes a zero-based position in 64 bits, so a sum that went below 0 stops at the head and one
    // that went too far stops at the tail. The pixel count itself is allowed, being the tail
    // position.
    set_index(args[0], static_cast<uint32_t>(std::clamp<int64_t>(index, 0, image_pixel_count(args[0]))));
    return args;
}

// Sets the position without clamping, so the caller must already know that it lies between 0 and
// the pixel count.
Value* image_at(Value* args, uint32_t index) {
    set_index(args[0], index);
    return args;
}

// The offset that skip, at, pick, poke and the path take; a pair counts
// pixels from the position, with `bias` added (1 for pick, poke and path).
int64_t image_offset(const Value& image, const Value& n, int64_t bias) {
    // In an image 10 pixels wide, 3x2 is 3 + 2 * 10 = 23 pixels on, or 24 with a bias of 1. The
    // product is taken in 64 bits. Other numbers ignore the bias and go by index_argument.
    if (n.type == T_PAIR) return pair_x(n) + int64_t{pair_y(n)} * image_width(image) + bias;
    return index_argument(n);
}

// The pixel that pick, poke and the path name: -1 when outside the pixels.
int64_t picked_pixel(const Value& image, const Value& n) {
    const int64_t k = image_offset(image, n, 1);
    if (k == 0) return -1;
    // Counting starts at 1 on the current pixel and 0 names nothing: at position 5, 1 means pixel
    // 5 and -1 means pixel 4. A target before the head stays negative, which the callers' test for
    // k < 0 catches.
    const int64_t target = image_position(image) + (k > 0 ? k - 1 : k);
    return target < image_pixel_count(image) ? target : -1;
}

uint8_t byte_value(const Value& v, int code) {
    // Anything but a char! is read as an integer!, so the caller must have checked the type. The
    // caller also picks the error code raised for a number outside a byte.
    const int32_t n = v.type == T_CHAR ? static_cast<int32_t>(as_char(v)) : as_integer(v);
    if (n < 0 || n > 255) raise_error_arg(code, v);
    return static_cast<uint8_t>(n);
}

// poke and a path set: a tuple sets the colour (and T from a fourth part),
// an integer 0..255 or a char the T byte.
Value* store_pixel(Value* args, const Value& position, const Value& data) {
    const int64_t k = picked_pixel(args[0], position);
    if (k < 0) raise_error_arg(ERR_OUT_OF_RANGE, position);
    // Taken after picked_pixel has proved that k lies inside the pixels.
    uint32_t* p = image_pixels(args[0]) + k;
    if (data.type == T_TUPLE) {
        tuple_to_pixel(p, data);
    } else if (data.type == T_INTEGER || data.type == T_CHAR) {
        set_pixels_alpha(p, byte_value(data, ERR_INVALID_ARG), 1);
    } else {
        raise_invalid_arg(data);
    }
    // The answer is the value stored, not the image; it points at the caller's own argument cell.
    return const_cast<Value*>(&data);
}

Value* pick_pixel(Value* args, const Value& position) {
    const int64_t k = picked_pixel(args[0], position);
    if (k < 0) return none_value;
    // args[0] holds the image before this call and the tuple after it, so nothing may read the
    // image from that cell any more.
    pixel_to_tuple(image_pixels(args[0])[k], args[0]);
    return args;
}

Value* ordinal(Value* args, uint64_t position) {
    // Past the end the ordinals raise an error where pick answers none. The position is 64 bits
    // wide, so adding an ordinal to a 32-bit position cannot wrap.
    if (position >= image_pixel_count(args[0])) raise_error(ERR_PAST_END);
    pixel_to_tuple(image_pixels(args[0])[position], args[0]);
    return args;
}

Value* binary_out(Value* args, Series* bytes) {
    set_series(args[0], T_BINARY, series_id(bytes));
    return args;
}

// ---- paths ----------------------------------------------------------------------

Value* size_path(Value* args, const Value& value) {
    ImageInfo* info = image_info(args[0]);
    if (!is_setting(value)) {
        set_pair(args[0], static_cast<int32_t>(info->width), static_cast<int32_t>(info->height));
        return args;
    }
    // A width below 1 would let the pixels stand for no rows or negative ones.
    if (value.type != T_PAIR || pair_x(value) <= 0) raise_invalid_arg(value);
    const auto width = static_cast<uint32_t>(pair_x(value));
    info->width = width;
    // Setting the size reshapes the same pixels and adds none, so the height is held to the full
    // rows there are: 100 pixels set to 30x10 become 30x3. A negative height becomes 0.
    info->height = static_cast<uint32_t>(std::clamp<int64_t>(pair_y(value), 0, image_pixel_count(args[0]) / width));
    return const_cast<Value*>(&value);
}

Value* rgb_path(Value* args, const Value& value) {
    // Reading and setting both cover the pixels from the current position to the tail, not the
    // whole image.
    const uint32_t from = image_position(args[0]);
    const uint32_t n = image_pixel_count(args[0]) - from;
    if (!is_setting(value)) {
        // Three bytes for each pixel and one more for the terminator.
        Series* out = make_series(3 * n + 1, 1);
        image_pixels_to_rgb(out->data, image_pixels(args[0]) + from, n, false);
        out->tail = 3 * n;
        term_series(out);
        return binary_out(args, out);
    }
    uint32_t* p = image_pixels(args[0]) + from;
    if (value.type == T_TUPLE) {
        // Starts from 0 because a tuple of three parts does not supply the T byte. The fill is
        // told to keep the T bytes already in the image.
        uint32_t colour = 0;
        tuple_to_pixel(&colour, value);
        fill_pixels(p, colour, n, true);
    } else if (value.type == T_INTEGER) {
        const uint8_t g = byte_value(value, ERR_OUT_OF_RANGE);
        // A single number stands for a grey: 128 sets all three colour parts to 128.
        fill_pixels(p, make_pixel(g, g, g), n, true);
    } else if (value.type == T_BINARY) {
        const Series* s = series_of(value);
        const uint32_t at = std::min(index_of(value), s->tail);
        // Whole triples are used: 10 bytes colour 3 pixels, and the pixels after them keep what
        // they had.
        rgb_bytes_to_pixels(p, bytes_at(s, at), std::min(n, (s->tail - at) / 3));
    } else {
        raise_invalid_arg(value);
    }
    return const_cast<Value*>(&value);
}

Value* alpha_path(Value* args, const Value& value) {
    const uint32_t from = image_position(args[0]);
    const uint32_t n = image_pixel_count(args[0]) - from;
    // Works like rgb_path with one byte for each pixel: the T byte is read or set and the colours
    // stay.
    if (!is_setting(value)) {
        Series* out = make_series(n + 1, 1);
        pixels_alpha_to_bytes(out->data, image_pixels(args[0]) + from, n);
        out->tail = n;
        term_series(out);
        return binary_out(args, out);
    }
    uint32_t* p = image_pixels(args[0]) + from;
    if (value.type == T_INTEGER) {
        set_pixels_alpha(p, byte_value(value, ERR_OUT_OF_RANGE), n);
    } else if (value.type == T_BINARY) {
        const Series* s = series_of(value);
        const uint32_t at = std::min(index_of(value), s->tail);
        // A binary shorter than the run sets as many pixels as it has bytes; a longer one is cut
        // at the tail.
        bytes_to_pixels_alpha(p, bytes_at(s, at), std::min(n, s->tail - at));
    } else {
        raise_invalid_arg(value);
    }
    return const_cast<Value*>(&value);
}

Value* image_path(Value* args) {
    const Value& selector = args[1];
    const Value& value = args[2];
    switch (selector.type) {
    case T_WORD:
        // The three words are tried in turn, and a word that is none of them leaves the switch for
        // the invalid-path error.
        if (is_symbol_at(boot_word_symbols, selector, BW_SIZE)) return size_path(args, value);
        if (is_symbol_at(boot_word_symbols, selector, BW_RGB)) return rgb_path(args, value);
        if (is_symbol_at(boot_word_symbols, selector, BW_ALPHA)) return alpha_path(args, value);
        break;
    case T_INTEGER:
    case T_DECIMAL:
    case T_LOGIC:
    case T_PAIR:
        // A number or pair in a path behaves as in pick and poke, so reading outside the pixels
        // gives none and setting there is an error.
        return is_setting(value) ? store_pixel(args, selector, value) : pick_pixel(args, selector);
    default: break;
    }
    raise_error_arg(ERR_INVALID_PATH, selector);
}

// ---- find -----------------------------------------------------------------------

[[noreturn]] void refused_refinement(const char* name) {
    // Builds the error's two words: the refinement that was given and the name of the image
    // datatype.
    Value refinement, type_word;
    set_unbound_word(refinement, T_WORD, intern_symbol(name));
    set_unbound_word(type_word, T_WORD, datatype_symbols[T_IMAGE]);
    raise_error_args(ERR_CANNOT_USE, refinement, type_word);
}

Value* find_in_image(Value* args) {
    // These refinements are refused when their flag is set, before the searched value is looked
    // at.
    static const struct {
        int arg;
        const char* name;
    } refused[] = {{FIND_CASE, "case"}, {FIND_ANY, "any"},   {FIND_WITH, "with"},
                   {FIND_SKIP, "skip"}, {FIND_LAST, "last"}, {FIND_REVERSE, "reverse"}};
    for (const auto& r : refused)
        if (is_truthy(args[r.arg])) refused_refinement(r.name);
    const Value& value = args[FIND_VALUE];
    const uint32_t from = image_position(args[0]);
    const uint32_t n = image_pixel_count(args[0]) - from;
    const uint32_t* run = image_pixels(args[0]) + from;
    int64_t k;
    if (value.type == T_TUPLE) {
        uint32_t pixel = 0;
        tuple_to_pixel(&pixel, value);
        // A tuple of up to three parts has no T to compare, so colour alone decides; /only asks
        // for the same with a longer tuple.
        k = find_pixel_color(run, pixel, n, tuple_length(value) <= 3 || is_truthy(args[FIND_ONLY]));
    } else if (value.type == T_INTEGER) {
        // An integer! looks for a T byte of that value, whatever the colour.
        k = find_pixel_alpha(run, byte_value(value, ERR_OUT_OF_RANGE), n);
    } else if (value.type == T_IMAGE || value.type == T_BINARY) {
        // A run of pixels is not searched for: the answer is none and not an error.
        return none_value;
    } else {
        raise_invalid_arg(value);
    }
    if (k < 0) return none_value;
    // The search counts from the current position, so the start is added back to get a position in
    // the image.
    const auto found = static_cast<uint32_t>(from + k);
    // With /match a hit counts when it is the very first pixel, and the answer is the position
    // after it.
    if (is_truthy(args[FIND_MATCH])) return k == 0 ? image_at(args, found + 1) : none_value;
    return image_at(args, is_truthy(args[FIND_TAIL]) ? found + 1 : found);
}

// ---- copies and construction ------------------------------------------------------

// A new image in `out` of n pixels from `from`: rows as wide as the source
// (at least 1), or one row when n is no wider; pixels past the last whole
// row are left out. The source's flags come along.
void linear_copy(Value& out, const Value& source, uint32_t from, uint32_t n) {
    // At least 1, so the division into rows below is defined for a source of width 0.
    const uint32_t width = std::max<uint32_t>(image_width(source), 1);
    // With a source 100 wide, 250 pixels become 100x2 and the last 50 are dropped; 60 pixels
    // become 60x1, and none at all 0x0.
    const Value copy = n > width ? *make_image(width, n / width) : *make_image(n, n ? 1 : 0);
    // The length comes from the new image and not from n, since dropped pixels have no room there.
    std::memcpy(image_pixels(copy), image_pixels(source) + from, uint64_t{image_pixel_count(copy)} * 4);
    image_info(copy)->flags = image_info(source)->flags;
    out = copy;
}

void rect_copy(Value& out, const Value& source, const Value& size) {
    const ImageInfo info = *image_info(source);
    const uint32_t pos = image_position(source);
    const uint32_t c = info.width ? pos % info.width : 0;
    const uint32_t r = info.width ? pos / info.width : 0;
    // At position 23 of a 10x4 image the corner is column 3, row 2, so a size of 20x5 is cut to
    // 7x2. The inner max is needed because the row may lie at or below the last one, and clamp
    // requires an upper bound that is not below the lower.
    const int64_t w = std::clamp<int64_t>(pair_x(size), 0, std::max<int64_t>(0, int64_t{info.width} - c));
    const int64_t h = std::clamp<int64_t>(pair_y(size), 0, std::max<int64_t>(0, int64_t{info.height} - r));
    const Value copy = *make_image(w, h);
    copy_image_pixels(copy, 0, 0, static_cast<uint32_t>(w), static_cast<uint32_t>(h), source, c, r);
    image_info(copy)->flags = info.flags;
    out = copy;
}

// The count of a linear /part: an integer, or a position in the same pixels.
int64_t linear_count(const Value& image, const Value& range) {
    // The count may be negative, for instance when the range lies before the position; callers
    // clamp or test it.
    if (range.type == T_INTEGER) return as_integer(range);
    if (range.type == T_DECIMAL) return index_argument(range);
    if (range.type == T_IMAGE && series_id_of(range) == series_id_of(image))
        return int64_t{image_position(range)} - image_position(image);
    raise_invalid_arg(range);
}

Value* copy_image(Value* args) {
    // A copy of the cell, because args[0] is overwritten with the result while the source is still
    // needed.
    const Value source = args[0];
    // A pair cuts out a rectangle; other ranges, or no /part at all, give a linear run that
    // linear_copy turns into rows.
    if (is_truthy(args[1]) && args[2].type == T_PAIR) {
        rect_copy(args[0], source, args[2]);
        return args;
    }
    const uint32_t from = image_position(source);
    const uint32_t left = image_pixel_count(source) - from;
    const int64_t n = is_truthy(args[1]) ? std::clamp<int64_t>(linear_count(source, args[2]), 0, left) : left;
    linear_copy(args[0], source, from, static_cast<uint32_t>(n));
    return args;
}

// Raw 4-byte pixels; the width follows the pixel count so that a long run
// still makes a picture that fits a screen.
void binary_to_image(Value& out, const Value& bytes) {
    const Series* s = series_of(bytes);
    const uint32_t at = std::min(index_of(bytes), s->tail);
    const uint32_t n = (s->tail - at) / 4;
    // Below 100 pixels there is a single row, below 10000 the rows are 100 wide, and from there on
    // 500. An empty binary takes width 1, so that the division into rows stays defined.
    const uint32_t width = n == 0 ? 1 : n < 100 ? n : n < 10000 ? 100 : 500;
    // Rows are rounded up: 250 pixels need 3 rows of 100, and the binary fills half of the last
    // one. Up to three odd bytes at the end of the binary are not used.
    const Value image = *make_image(width, (n + width - 1) / width);
    std::memcpy(image_pixels(image), bytes_at(series_of(bytes), at), uint64_t{n} * 4);
    out = image;
}

bool empty_spec(const Value& spec) {
    return spec.type == T_NONE || (spec.type == T_BLOCK && series_length(spec) == 0);
}

Value* make_image_value(Value* args, int action) {
    const Value spec = args[1];
    GcHold hold;
    if (spec.type == T_IMAGE) {
        // Both make and to start at the position of the given image, so pixels before it are not
        // copied.
        linear_copy(args[0], spec, image_position(spec), image_pixel_count(spec) - image_position(spec));
        return args;
    }
    // With an image as the example, none or an empty block means another one like it, taken from
    // the example's own position.
    if (action == A_MAKE && args[0].type == T_IMAGE && empty_spec(spec)) {
        const Value example = args[0];
        linear_copy(args[0], example, image_position(example), image_pixel_count(example) - image_position(example));
        return args;
    }
    if (spec.type == T_OBJECT) {
        // The conversion of a face is supplied through a hook; without one the feature error is
        // raised instead of calling a null pointer.
        if (!face_to_image_hook) raise_error_arg(ERR_FEATURE_NA, spec);
        return face_to_image_hook(spec);
    }
    if (action == A_MAKE && spec.type == T_PAIR) {
        args[0] = *make_image(pair_x(spec), pair_y(spec));
        return args;
    }
    if (action == A_MAKE && spec.type == T_BLOCK) {
        if (!make_image_from_block(value_at(spec), args[0])) raise_invalid_arg(spec);
        return args;
    }
    if (action == A_TO && spec.type == T_BINARY) {
        binary_to_image(args[0], spec);
        return args;
    }
    // Reached also by pairings that the tests above leave out, such as to with a pair or make with
    // a binary.
    raise_invalid_arg(spec);
}

// ---- insert and change ------------------------------------------------------------

struct Placement {
    uint32_t cx, cy;      // column and row of the position
    uint64_t factor;      // repeats
    uint32_t dw, dh;      // the rectangle of a pair /dup; dw 0 without one
};

// What one insert or change brings, in pixels, and the w x h of an image value.
struct Piece {
    // The pixels of one repeat; an insert opens a gap of factor times this.
    uint64_t size;
    // Zero for the other kinds of value, which are written as a run or as the rectangle of a pair
    // /dup.
    uint32_t w, h;
};

Piece image_piece(Value* args, int action, const Placement& at) {
    const Value& value = args[EDIT_VALUE];
    const ImageInfo& mine = *image_info(args[0]);
    const ImageInfo& theirs = *image_info(value);
    uint64_t w = theirs.width, h = theirs.height;
    if (is_truthy(args[EDIT_PART])) {
        const Value& range = args[EDIT_RANGE];
        if (range.type == T_PAIR) {
            w = std::clamp<int64_t>(pair_x(range), 0, theirs.width);
            h = std::clamp<int64_t>(pair_y(range), 0, theirs.height);
        } else if (range.type == T_INTEGER || range.type == T_IMAGE) {
            // A value image of width 0 has no rows to count the distance in.
            if (theirs.width == 0) return Piece{0, 0, 0};
            const int64_t distance = std::max<int64_t>(0, linear_count(value, range));
            // A distance is turned into a rectangle from the value's first pixel: in an image 10
            // wide, 25 gives 10x2, with the 5 left over ignored, and 4 gives 4x1.
            w = std::min<int64_t>(distance, theirs.width);
            h = std::min<int64_t>(std::max<int64_t>(1, distance / theirs.width), theirs.height);
        } else {
            raise_invalid_arg(range);
        }
    }
    // Columns past the right edge are cut and do not wrap onto the next row. The position's column
    // is below the width, since edit_image leaves early for a width of 0.
    w = std::min<uint64_t>(w, mine.width - at.cx);
    // A change cannot add rows, so it is cut at the bottom edge; an insert makes room for them.
    if (action == A_CHANGE) h = std::min<uint64_t>(h, mine.height > at.cy ? mine.height - at.cy : 0);
    // An insert opens whole rows: a 3x2 piece in an image 10 wide needs a gap of 20 pixels, not 6.
    const uint64_t size = action == A_INSERT ? h * mine.width : w * h;
    return Piece{size, static_cast<uint32_t>(w), static_cast<uint32_t>(h)};
}

Piece binary_piece(Value* args) {
    const Value& value = args[EDIT_VALUE];
    const uint64_t pixels = series_length(value) / 4;
    if (!is_truthy(args[EDIT_PART])) return Piece{pixels, 0, 0};
    const Value& range = args[EDIT_RANGE];
    int64_t n;
    if (range.type == T_INTEGER) {
        n = as_integer(range);
    } else if (range.type == T_BINARY && series_id_of(range) == series_id_of(value)) {
        // The distance between two positions of one binary is in bytes, so it is divided by 4 to
        // give pixels.
        n = (std::min(index_of(range), series_of(range)->tail) - int64_t{std::min(index_of(value), series_of(value)->tail)}) / 4;
    } else {
        raise_invalid_arg(range);
    }
    return Piece{static_cast<uint64_t>(std::clamp<int64_t>(n, 0, pixels)), 0, 0};
}

Piece piece_of(Value* args, int action, const Placement& at) {
    const Value& value = args[EDIT_VALUE];
    switch (value.type) {
    case T_IMAGE: return image_piece(args, action, at);
    case T_BINARY: return binary_piece(args);
    case T_TUPLE:
    case T_INTEGER:
    case T_CHAR:
        // A single pixel value has no parts, so a /part with it is an error.
        if (is_truthy(args[EDIT_PART])) raise_invalid_arg(args[EDIT_RANGE]);
        return Piece{1, 0, 0};
    default: raise_invalid_arg(value);
    }
}

// The data written at the position, over the pixels from `pos` to the tail.
void write_piece(Value* args, const Placement& at, const Piece& piece, uint32_t pos, bool keep) {
    const Value& image = args[0];
    const Value& value = args[EDIT_VALUE];
    const uint32_t width = image_width(image);
    const uint32_t tail = image_pixel_count(image);
    uint32_t* p = image_pixels(image);
    if (value.type == T_IMAGE) {
        // Uses the height as it is now; after an insert it already includes the new rows.
        const uint32_t rows = image_height(image) > at.cy ? image_height(image) - at.cy : 0;
        copy_image_pixels(image, at.cx, at.cy, std::min(piece.w, width - at.cx), std::min(piece.h, rows), value, 0, 0);
        return;
    }
    if (value.type == T_BINARY) {
        const uint8_t* source = bytes_at(series_of(value), std::min(index_of(value), series_of(value)->tail));
        uint64_t to = pos;
        // An empty binary ends the loop at once, where it would otherwise turn factor times
        // without moving on. The last repeat is cut at the tail.
        for (uint64_t k = 0; k < at.factor && to < tail && piece.size; k++, to += piece.size) {
            const auto n = static_cast<uint32_t>(std::min<uint64_t>(piece.size, tail - to));
            for (uint32_t i = 0; i < n; i++) {
                uint32_t px;
                // Copied byte by byte, since the binary may start at an address that is not
                // aligned for a 32-bit read.
                std::memcpy(&px, source + uint64_t{i} * 4, 4);
                // Keeping means that the top byte of the old pixel survives: 0x80112233
                // overwritten by 0x00AABBCC becomes 0x80AABBCC.
                p[to + i] = keep ? (p[to + i] & 0xFF000000) | (px & 0x00FFFFFF) : px;
            }
        }
        return;
    }
    const uint32_t height = image_height(image);
    const uint32_t rows = std::min(at.dh, height > at.cy ? height - at.cy : 0);
    if (value.type == T_TUPLE) {
        uint32_t colour = 0;
        tuple_to_pixel(&colour, value);
        // A nonzero dw marks the pair form, which fills a rectangle from the position's column and
        // row; otherwise the colour runs on linearly over factor pixels.
        if (at.dw) {
            fill_image_rect(p + uint64_t{at.cy} * width + at.cx, colour & (keep ? 0x00FFFFFF : 0xFFFFFFFF), width, at.dw, rows, keep);
        } else {
            // The smaller count is chosen in 64 bits before narrowing, so a huge repeat is cut at
            // the tail and does not wrap.
            fill_pixels(p + pos, keep ? colour & 0x00FFFFFF : colour, static_cast<uint32_t>(std::min<uint64_t>(at.factor, tail - pos)), keep);
        }
        return;
    }
    // An integer! or char! writes the T byte alone. In pixels just inserted the colour therefore
    // stays 0.
    const uint8_t t = byte_value(value, ERR_INVALID_ARG);
    if (at.dw) {
        set_image_rect_alpha(p + uint64_t{at.cy} * width + at.cx, t, width, at.dw, rows);
    } else {
        set_pixels_alpha(p + pos, t, static_cast<uint32_t>(std::min<uint64_t>(at.factor, tail - pos)));
    }
}

Value* edit_image(Value* args, int action) {
    Value& image = args[0];
    const ImageInfo info = *image_info(image);
    // Without a width a position has no column or row, and the divisions below would be by zero;
    // the image comes back unchanged.
    if (info.width == 0) return args;
    GcHold hold;
    // An image inserted into its own pixels is read from a copy: the gap moves them.
    if (args[EDIT_VALUE].type == T_IMAGE && series_id_of(args[EDIT_VALUE]) == series_id_of(image)) {
        const Value& value = args[EDIT_VALUE];
        const Value copy = *make_image(image_width(value), image_height(value));
        std::memcpy(image_pixels(copy), image_pixels(value), uint64_t{image_pixel_count(copy)} * 4);
        // The copy takes the place of the argument, so piece_of and write_piece read from it
        // without knowing.
        args[EDIT_VALUE] = copy;
    }
    const uint32_t pos = image_position(image);
    // The default is one repeat and no rectangle.
    Placement at{pos % info.width, pos / info.width, 1, 0, 0};
    if (is_truthy(args[EDIT_DUP])) {
        const Value& count = args[EDIT_COUNT];
        if (count.type == T_PAIR) {
            at.dw = static_cast<uint32_t>(std::clamp<int64_t>(pair_x(count), 0, info.width - at.cx));
            int64_t dh = std::max<int32_t>(0, pair_y(count));
            // The rows of a change end at the bottom edge; an insert keeps the full number and
            // grows the image.
            if (action == A_CHANGE) dh = std::min<int64_t>(dh, info.height > at.cy ? info.height - at.cy : 0);
            at.dh = static_cast<uint32_t>(dh);
            if (at.dw == 0 || at.dh == 0) return args;
            // The gap takes whole rows: 4x2 in an image 10 wide opens 20 pixels, of which the
            // rectangle fills 8.
            if (action == A_INSERT) at.factor = uint64_t{at.dh} * info.width;
        } else {
            const int64_t n = index_argument(count);
            // A repeat count of 0 or less leaves the image as it was.
            if (n < 1) return args;
            at.factor = static_cast<uint64_t>(n);
        }
    }
    Piece piece = piece_of(args, action, at);
    bool keep = is_truthy(args[EDIT_ONLY]);
    if (action == A_INSERT) {
        // Counted in 64 bits: factor x size may not fit, and nothing may move before that is known.
        const uint64_t gap = at.factor * piece.size;
        // Dividing back shows whether the 64-bit product wrapped around.
        if (piece.size && gap / piece.size != at.factor) raise_error(ERR_NO_MEMORY);
        if (gap + image_pixel_count(image) > IMAGE_MAX_PIXELS) raise_error(ERR_NO_MEMORY);
        Series* s = image_series(image);
        expand_series(s, pos, static_cast<int64_t>(gap));
        // Pixels of the gap that the piece does not cover stay 0. The address is asked for again
        // because expanding may have moved the storage.
        std::memset(image_pixels(image) + pos, 0, gap * 4);
        // Must come before write_piece, which takes the rows it may fill from the height.
        image_height_from_length(image);
        // The gap holds no earlier T bytes to preserve, so the inserted values bring their own
        // even with /only.
        keep = false;
    }
    write_piece(args, at, piece, pos, keep);
    image_height_from_length(image);
    return args;
}

// ---- remove, clear, logic, complement ---------------------------------------------

Value* remove_pixels(Value* args) {
    Value& image = args[0];
    const uint32_t pos = image_position(image);
    const uint32_t tail = image_pixel_count(image);
    int64_t n = 1;
    if (is_truthy(args[1])) {
        const Value& range = args[2];
        if (range.type == T_IMAGE && image_width(range) == 0) raise_invalid_arg(range);
        n = linear_count(image, range);
    }
    // A count of 0 or less removes nothing, and one that reaches past the tail is cut there. The
    // height is brought in line with the remaining pixels afterwards.
    if (pos < tail && n > 0) remove_series(image_series(image), pos, static_cast<uint32_t>(std::min<int64_t>(n, tail - pos)));
    image_height_from_length(image);
    return args;
}

Value* clear_pixels(Value* args) {
    Series* s = image_series(args[0]);
    const uint32_t pos = image_position(args[0]);
    // Everything from the position on goes; at the tail there is nothing to remove.
    if (pos < s->tail) remove_series(s, pos, s->tail - pos);
    image_height_from_length(args[0]);
    return args;
}

Value* bitwise_images(Value* args, int action) {
    const Value a = args[0], b = args[1];
    const ImageInfo ia = *image_info(a), ib = *image_info(b);
    // The result is large enough for both images, which are laid over each other from their first
    // pixels; their positions play no part.
    const uint32_t w = std::max(ia.width, ib.width), h = std::max(ia.height, ib.height);
    const Value out = *make_image(w, h);
    uint32_t* po = image_pixels(out);
    const uint32_t* pa = image_pixels(a);
    const uint32_t* pb = image_pixels(b);
    for (uint32_t y = 0; y < h; y++) {
        for (uint32_t x = 0; x < w; x++) {
            const bool in_a = x < ia.width && y < ia.height, in_b = x < ib.width && y < ib.height;
            const uint32_t va = in_a ? pa[uint64_t{y} * ia.width + x] : 0;
            const uint32_t vb = in_b ? pb[uint64_t{y} * ib.width + x] : 0;
            // Where one image covers the spot its pixel passes through unchanged, and where
            // neither does the result is 0: combining 4x1 with 1x3 gives 4x3 with empty places at
            // the lower right.
            uint32_t v = in_a ? va : vb;
            if (in_a && in_b) v = action == A_AND ? va & vb : action == A_OR ? va | vb : va ^ vb;
            po[uint64_t{y} * w + x] = v;
        }
    }
    args[0] = out;
    return args;
}

Value* complement_image(Value* args) {
    const Value source = args[0];
    const Value out = *make_image(image_width(source), image_height(source));
    const uint32_t from = image_position(source);
    // The inverted pixels start at the source's position and are written from the head of the
    // result. The smaller count matters after a resize: 100 pixels shaped 30x3 leave room for 90
    // in the result.
    const uint32_t n = std::min(image_pixel_count(out), image_pixel_count(source) - from);
    const uint32_t* ps = image_pixels(source) + from;
    uint32_t* po = image_pixels(out);
    // All four bytes are inverted, T included.
    for (uint32_t i = 0; i < n; i++) po[i] = ~ps[i];
    args[0] = out;
    return args;
}

// Actions 1..20 take a second value; their answers when it is no image.
Value* two_value_action(Value* args, int action) {
    const Value& other = args[1];
    if (other.type != T_IMAGE) {
        // Equality with another datatype has an answer; for the other actions the pointer is null
        // and an error follows, one kind for the orderings and another for the actions before
        // them.
        if (Value* answer = unrelated_equality(action)) return answer;
        if (action >= A_GREATER) raise_type_words_error(ERR_EXPECT_SET, T_IMAGE, other.type);
        raise_cannot_use(other.type, action);
    }
    // A second image whose position lies past its pixels is refused before anything is compared.
    if (index_of(other) > image_pixel_count(other)) raise_error(ERR_PAST_END);
    const Value& a = args[0];
    switch (action) {
    case A_AND:
    case A_OR:
    case A_XOR: return bitwise_images(args, action);
    case A_SAME: return logic_out(series_id_of(a) == series_id_of(other) && index_of(a) == index_of(other));
    case A_EQUAL:
    case A_STRICT_EQUAL:
    case A_NOT_EQUAL:
    case A_STRICT_NOT_EQUAL: {
        const ImageInfo ia = *image_info(a), ib = *image_info(other);
        Value pa = a, pb = other;
        // The position is brought within the pixels on a local copy, so the argument itself does
        // not change.
        set_index(pa, image_position(a));
        // The sizes must agree before the pixels count: 2x3 and 3x2 images with the same pixels
        // are not equal.
        const bool equal = ia.width == ib.width && ia.height == ib.height && compare_binaries(pa, pb, true) == 0;
        // Relies on the equal forms being numbered before the not-equal ones.
        return logic_out(action <= A_STRICT_EQUAL ? equal : !equal);
    }
    default: raise_cannot_use(T_IMAGE, action);
    }
}

}  // namespace

Value* image_type_dispatch(Value* args, int action) {
    if (action == A_MAKE || action == A_TO) return make_image_value(args, action);  // cell 0 may be a datatype!
    // Handled before the position is worked out, as these need the second value checked first.
    if (action >= A_ADD && action <= A_MAXIMUM) return two_value_action(args, action);
    Value& v = args[0];
    const uint32_t tail = image_pixel_count(v);
    const uint32_t pos = image_position(v);
    switch (action) {
    case A_COMPLEMENT: {
        GcHold hold;
        return complement_image(args);
    }
    case A_HEAD: return index_out(args, 0);
    case A_TAIL: return index_out(args, tail);
    case A_HEAD_Q: return logic_out(pos == 0);
    case A_TAIL_Q: return logic_out(pos >= tail);
    case A_NEXT: return pos < tail ? index_out(args, int64_t{pos} + 1) : args;
    case A_BACK: return index_of(v) > 0 ? image_at(args, index_of(v) - 1) : args;
    case A_SKIP: {
        const int64_t n = image_offset(v, args[1], 0);
        return index_out(args, pos + (args[1].type == T_LOGIC ? n - 1 : n));
    }
    case A_AT: {
        const int64_t n = image_offset(v, args[1], 0);
        // A pair counts from 0, so 0x0 is the current pixel, while numbers count from 1: at
        // position 5, 3 leads to 7, both 1 and 0 stay, and -1 leads to 4.
        if (args[1].type == T_PAIR) return index_out(args, pos + n);
        return index_out(args, pos + (n > 0 ? n - 1 : n));
    }
    case A_INDEX_Q:
        // The pair form counts from 0 and the number from 1: position 23 in an image 10 wide is
        // 3x2 or 24.
        if (is_truthy(args[1])) {
            const uint32_t width = image_width(v);
            if (width == 0) set_pair(v, 0, 0);
            else set_pair(v, static_cast<int32_t>(pos % width), static_cast<int32_t>(pos / width));
        } else {
            set_integer(v, static_cast<int32_t>(pos + 1));
        }
        return args;
    case A_LENGTH_Q:
        set_integer(v, static_cast<int32_t>(tail - pos));
        return args;
    case A_PICK: return pick_pixel(args, args[1]);
    case A_POKE: return store_pixel(args, args[1], args[2]);
    case A_FIRST: case A_SECOND: case A_THIRD: case A_FOURTH: case A_FIFTH:
    case A_SIXTH: case A_SEVENTH: case A_EIGHTH: case A_NINTH: case A_TENTH:
        return ordinal(args, uint64_t{pos} + (action - A_FIRST));
    case A_LAST:
        // Tested before subtracting, so an empty image does not wrap around. Standing at the tail
        // is an error even when there are pixels before it.
        if (pos >= tail) raise_error(ERR_PAST_END);
        return ordinal(args, tail - 1);
    case A_PATH: {
        GcHold hold;
        return image_path(args);
    }
    case A_FIND: return find_in_image(args);
    case A_COPY: {
        GcHold hold;
        return copy_image(args);
    }
    case A_INSERT:
    case A_CHANGE: return edit_image(args, action);
    case A_REMOVE: return remove_pixels(args);
    case A_CLEAR: return clear_pixels(args);
    default: raise_cannot_use(T_IMAGE, action);
    }
}
