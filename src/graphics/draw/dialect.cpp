/*
 * Runs a DRAW block by cutting it into commands with their arguments and turning each into calls
 * on a DrawContext. walk_block does the cutting for both dialects and hands every command to a
 * callback. Main commands have their arguments sorted by type into a Slots before
 * exec_draw_command picks the call; commands of a shape block go to exec_shape_command, which
 * keeps the arguments in written order. Push and shape commands walk a nested block with the same
 * context. Painting comes after the whole block has run, so an error on the way leaves before
 * draw_render.
 */
#include "graphics/draw/dialect.h"

#include <cmath>
#include <vector>

#include "runtime/catch_frame.h"
#include "runtime/context.h"
#include "runtime/errors.h"
#include "runtime/eval.h"
#include "runtime/image_pixels.h"
#include "runtime/memory.h"
#include "runtime/series.h"
#include "runtime/stack.h"
#include "runtime/symbols.h"

namespace draw {

namespace {

// Each number is the index in command_names plus one, and 0 stands for no command, so the two
// lists have to change together.
enum Command : uint32_t {
    CMD_ANTI_ALIAS = 1, CMD_ARC, CMD_ARROW, CMD_BOX, CMD_SPLINE, CMD_CIRCLE, CMD_CLIP, CMD_CURV, CMD_CURVE,
    CMD_ELLIPSE, CMD_FILL_PEN, CMD_FILL_RULE, CMD_FLOOD, CMD_FONT, CMD_GAMMA, CMD_HLINE, CMD_TRIANGLE, CMD_IMAGE,
    CMD_IMAGE_FILTER, CMD_INVERT_MATRIX, CMD_LINE, CMD_LINE_CAP, CMD_LINE_JOIN, CMD_LINE_PATTERN, CMD_LINE_WIDTH,
    CMD_MATRIX, CMD_MOVE, CMD_PEN, CMD_POLYGON, CMD_PUSH, CMD_QCURV, CMD_QCURVE, CMD_RESET_MATRIX, CMD_ROTATE,
    CMD_SCALE, CMD_SHAPE, CMD_SKEW, CMD_TEXT, CMD_TRANSFORM, CMD_TRANSLATE, CMD_VLINE,
};

// Order matters beyond matching argument_names: words of one group stand side by side and are used
// as offsets. ARG_LINEAR minus ARG_RADIAL is 3, the kind number that dc_fill_gradient expects for
// linear.
enum Argument : uint32_t {
    ARG_RADIAL = 1, ARG_CONIC, ARG_DIAMOND, ARG_LINEAR, ARG_DIAGONAL, ARG_CUBIC, ARG_NON_ZERO, ARG_EVEN_ODD,
    ARG_BORDER, ARG_NEAREST, ARG_BILINEAR, ARG_BUTT, ARG_SQUARE, ARG_ROUNDED, ARG_MITER, ARG_MITER_BEVEL, ARG_ROUND,
    ARG_BEVEL, ARG_CLOSED, ARG_ANTI_ALIASED, ARG_VECTORIAL, ARG_ALIASED, ARG_NORMAL, ARG_REPEAT, ARG_REFLECT,
};

const char* const command_names[41] = {
    "anti-alias", "arc", "arrow", "box", "spline", "circle", "clip", "curv", "curve", "ellipse", "fill-pen",
    "fill-rule", "flood", "font", "gamma", "hline", "triangle", "image", "image-filter", "invert-matrix", "line",
    "line-cap", "line-join", "line-pattern", "line-width", "matrix", "move", "pen", "polygon", "push", "qcurv",
    "qcurve", "reset-matrix", "rotate", "scale", "shape", "skew", "text", "transform", "translate", "vline",
};
const char* const argument_names[25] = {
    "radial", "conic", "diamond", "linear", "diagonal", "cubic", "non-zero", "even-odd", "border",
    "nearest", "bilinear", "butt", "square", "rounded", "miter", "miter-bevel", "round", "bevel",
    "closed", "anti-aliased", "vectorial", "aliased", "normal", "repeat", "reflect",
};

// Symbols of the word tables, made on the first DRAW run: the spelling's
// own symbol (border and closed compare by it) and its canonical symbol.
struct WordTables {
    uint32_t command[41], argument[25], argument_exact[25];
    bool ready = false;
};
WordTables words;

void make_word_tables() {
    if (words.ready) return;
    for (int i = 0; i < 41; ++i) words.command[i] = canonical_symbol(intern_symbol(command_names[i]));
    for (int i = 0; i < 25; ++i) {
        words.argument_exact[i] = intern_symbol(argument_names[i]);
        words.argument[i] = canonical_symbol(words.argument_exact[i]);
    }
    // Set last, so a run broken off while the symbols are made starts over next time.
    words.ready = true;
}

uint32_t command_of_symbol(uint32_t symbol) {
    uint32_t c = canonical_symbol(symbol);
    for (uint32_t i = 0; i < 41; ++i)
        if (words.command[i] == c) return i + 1;
    return 0;
}

uint32_t argument_of_word(const Value& w) {
    uint32_t c = canonical_symbol(word_symbol(w));
    for (uint32_t i = 0; i < 25; ++i) {
        if (words.argument[i] != c) continue;
        // These two words count only in the table's own spelling; another spelling with the same
        // canonical symbol is no argument word.
        if ((i + 1 == ARG_BORDER || i + 1 == ARG_CLOSED) && word_symbol(w) != words.argument_exact[i]) return 0;
        return i + 1;
    }
    return 0;
}

// Expects a number: whatever is not an integer is read as a decimal, so callers check the type
// first.
double number_of(const Value& v) { return v.type == T_INTEGER ? as_integer(v) : as_decimal(v); }
bool is_number(const Value& v) { return v.type == T_INTEGER || v.type == T_DECIMAL; }

struct Point {
    double x, y;
};
Point point_of(const Value& v) { return Point{static_cast<double>(pair_x(v)), static_cast<double>(pair_y(v))}; }

// Copies from the value's current index to the end, so a string positioned past its head yields
// only the rest.
std::string text_of(const Value& v) {
    const Series* s = series_of(v);
    uint32_t n = units_left(s, index_of(v));
    return std::string(reinterpret_cast<const char*>(bytes_at(s, index_of(v))), n);
}

struct ImageView {
    const uint32_t* pixels;
    int32_t width, height;
};

// Callers tell a usable image by a non-null pixels pointer.
ImageView image_of(const Value& v) {
    const uint32_t w = image_width(v), h = image_height(v);
    // An image with a zero side is no image.
    if (w == 0 || h == 0) return ImageView{nullptr, 0, 0};
    return ImageView{image_pixels(v), static_cast<int32_t>(w), static_cast<int32_t>(h)};
}

// The argument slots of one command.
struct Slots {
    Point p[4];
    double n[6] = {};
    Rgba c[4] = {};
    Value w[2];
    bool l[2] = {};
    std::string t[2];
    ImageView image{nullptr, 0, 0};
    // Points at block_value in this same object, so a copied Slots would refer to the original;
    // pass it by reference.
    const Value* block = nullptr;
    Value block_value;
    // How many slots of each kind were filled. Slots beyond the count hold defaults, and values
    // beyond an array's size are dropped there but remain in args.
    uint32_t pn = 0, nn = 0, cn = 0, wn = 0, ln = 0, tn = 0;
    bool has_image = false;
    std::vector<Value> args;  // the classified arguments, in order

    // Logic values share the word slots, hence the type test; an empty slot, a logic value and an
    // unknown word all give 0.
    uint32_t word_code(int i) const {
        return i < static_cast<int>(wn) && w[i].type == T_WORD ? argument_of_word(w[i]) : 0;
    }
    // The first word whose argument position lies in [first, last], as its offset; -1 when none.
    int32_t word_in(uint32_t first, uint32_t last) const {
        for (uint32_t i = 0; i < wn; ++i) {
            uint32_t a = word_code(static_cast<int>(i));
            if (a >= first && a <= last) return static_cast<int32_t>(a - first);
        }
        return -1;
    }
    bool has_word(uint32_t arg) const {
        for (uint32_t i = 0; i < wn; ++i)
            if (word_code(static_cast<int>(i)) == arg) return true;
        return false;
    }
    // A word, none or logic value uses up a colour slot, keeping its red, green and blue. With pen
    // none, c[0] gets alpha 0 and cn becomes 1, and dc_pen then turns the pen off.
    void take_transparent_colour() {
        if (cn < 4) c[cn++].a = 0;
    }
};

// Alpha is 0 here, so a default colour that no argument replaced counts as transparent.
Rgba rgb_slot(uint32_t rgb) {
    return Rgba{static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8), static_cast<uint8_t>(rgb), 0};
}

// Sorts by type, so the order between types does not matter: circle 10x10 5 and circle 5 10x10
// fill the same slots. Within one type the written order decides.
void sort_arguments(Slots& s, const Value* values, uint32_t count, const DrawTarget& target) {
    s.p[0] = Point{0, 0};
    // The default second point is the last pixel: a box without arguments on a 100 by 80 image
    // runs from (0, 0) to (99, 79).
    s.p[1] = Point{static_cast<double>(target.width) - 1, static_cast<double>(target.height) - 1};
    s.p[2] = s.p[3] = Point{0, 0};
    s.c[0] = rgb_slot(target.pen_colour);
    s.c[1] = rgb_slot(target.second_colour);
    for (uint32_t i = 0; i < count; ++i) {
        const Value v = classify_draw_word(values[i]).value;
        s.args.push_back(v);
        switch (v.type) {
        case T_PAIR:
            if (s.pn < 4) s.p[s.pn++] = point_of(v);
            break;
        case T_INTEGER:
        case T_DECIMAL:
            if (s.nn < 6) s.n[s.nn++] = number_of(v);
            break;
        case T_TUPLE:
            if (s.cn < 4) {
                const uint8_t* parts = tuple_parts(v);
                uint8_t n = tuple_length(v);
                s.c[s.cn++] = Rgba{n > 0 ? parts[0] : uint8_t{0}, n > 1 ? parts[1] : uint8_t{0},
                                   n > 2 ? parts[2] : uint8_t{0}, static_cast<uint8_t>(255 - (n > 3 ? parts[3] : 0))};
            }
            break;
        case T_NONE:
            s.take_transparent_colour();
            break;
        case T_WORD:
            if (s.wn < 2) s.w[s.wn++] = v;
            s.take_transparent_colour();
            break;
        case T_LOGIC:
            if (s.ln < 2) s.l[s.ln++] = as_logic(v);
            // The logic value takes a word slot as well, so wn above 0 does not prove that w[0] is
            // a word.
            if (s.wn < 2) s.w[s.wn++] = v;
            s.take_transparent_colour();
            break;
        case T_STRING:
            if (s.tn < 2) s.t[s.tn++] = text_of(v);
            break;
        case T_IMAGE:
            if (!s.has_image) {
                s.has_image = true;
                s.image = image_of(v);
            }
            break;
        case T_BLOCK:
            // A later block replaces an earlier one, whereas the first image is kept. The value is
            // copied because v ends with this pass of the loop.
            s.block_value = v;
            s.block = &s.block_value;
            break;
        case T_OBJECT:
            // No slot is needed: the font command takes the object from args.
            break;
        default:
            raise_invalid_arg(v);
        }
    }
}

// Reads args and not p, which holds four points at most, so lines, polygons, splines and text
// paths can have any number.
std::vector<Point> pairs_of(const Slots& s) {
    std::vector<Point> out;
    for (const Value& v : s.args)
        if (v.type == T_PAIR) out.push_back(point_of(v));
    return out;
}

int32_t trunc_int(double v) { return saturate_int(v); }

// A word gives its offset in the group, 0 if it belongs to another group; otherwise the first
// number counts. fill-rule even-odd and fill-rule 1 both give 1.
uint32_t code_or_number(const Slots& s, uint32_t first, uint32_t last) {
    if (s.wn > 0 && s.w[0].type == T_WORD) {
        uint32_t a = s.word_code(0);
        return a >= first && a <= last ? a - first : 0;
    }
    return static_cast<uint32_t>(trunc_int(s.n[0]));
}

void exec_matrix(DrawContext& dc, const Slots& s) {
    if (!s.block) return;
    const Series* b = series_of(*s.block);
    double m[6];
    uint32_t count = 0;
    for (uint32_t i = index_of(*s.block); i < b->tail; ++i) {
        const Value& v = *block_at(b, i);
        if (!is_number(v)) raise_invalid_arg(v);
        // Further numbers are counted but not stored, so a block of seven is refused below without
        // writing past m. Words in the block are not looked up and raise an error.
        if (count < 6) m[count] = number_of(v);
        ++count;
    }
    if (count != 6) raise_invalid_arg(*s.block);
    dc_matrix(dc, m);
}

void exec_pen(DrawContext& dc, const Slots& s) {
    if (s.image.pixels) {
        // The colour only serves to keep the pen on, since dc_pen switches it off for alpha 0.
        dc_pen(dc, Rgba{0, 0, 0, 255}, s.image.pixels, s.image.width, s.image.height);
        return;
    }
    if (s.cn >= 2) dc_pattern_colour(dc, s.c[1]);
    dc_pen(dc, s.c[0], nullptr, 0, 0);
}

void exec_fill_pen(DrawContext& dc, const Slots& s) {
    if (s.image.pixels) {
        dc_fill_pen(dc, Rgba{0, 0, 0, 255}, s.image.pixels, s.image.width, s.image.height);
        return;
    }
    // Words take colour slots too, so a gradient word and one colour already make two and lead on
    // to the gradient.
    if (s.cn < 2) {
        dc_fill_pen(dc, s.c[0], nullptr, 0, 0);
        return;
    }
    int32_t kind = s.word_in(ARG_RADIAL, ARG_CUBIC);
    int32_t spread = s.word_in(ARG_NORMAL, ARG_REFLECT);
    // Starts as a lone count byte of 0. The colours 255.0.0 and 0.0.255 turn it into 2, 255, 0, 0,
    // 0, 0, 0, 255, 0. The count has to fit the byte, so colours after the 255th are left out.
    std::vector<uint8_t> stops(1);
    for (const Value& v : s.args) {
        if (v.type != T_TUPLE || stops[0] == 255) continue;
        const uint8_t* parts = tuple_parts(v);
        uint8_t n = tuple_length(v);
        for (uint8_t k = 0; k < 4; ++k) stops.push_back(k < n ? parts[k] : 0);
        ++stops[0];
    }
    // Without a kind word the gradient is radial, without a spread word normal. The numbers are
    // begin, end, angle and the two scales, in that order.
    dc_fill_gradient(dc, static_cast<uint32_t>(kind < 0 ? 0 : kind), s.p[0].x, s.p[0].y, s.n[0], s.n[1], s.n[2],
                     s.n[3], s.n[4], stops.data(), static_cast<uint32_t>(spread < 0 ? 0 : spread));
}

void exec_triangle(DrawContext& dc, const Slots& s) {
    if (s.pn < 2) return;
    // Two points make a right-angled triangle: (0, 0) and (10, 20) get (0, 20) as the third
    // corner.
    Point p3 = s.pn == 2 ? Point{s.p[0].x, s.p[1].y} : s.p[2];
    double xy[6] = {s.p[0].x, s.p[0].y, s.p[1].x, s.p[1].y, p3.x, p3.y};
    // Fewer than two colours mean a flat fill; -1 tells dc_triangle so.
    if (s.cn < 2) {
        dc_triangle(dc, xy, s.c[0], s.c[1], s.c[2], -1, s.n[0]);
        return;
    }
    Rgba third = s.c[2];
    if (s.cn == 2) {
        const Rgba& a = s.c[0];
        // Inverts the first colour, alpha included: opaque red 255, 0, 0, 255 gives 0, 255, 255,
        // 0.
        third = Rgba{static_cast<uint8_t>(~a.r), static_cast<uint8_t>(~a.g), static_cast<uint8_t>(~a.b),
                     static_cast<uint8_t>(~a.a)};
    }
    dc_triangle(dc, xy, s.c[0], s.c[1], third, third.a, s.n[0]);
}

void exec_image(DrawContext& dc, const Slots& s) {
    if (!s.image.pixels) return;
    bool border = s.wn > 0 && s.w[0].type == T_WORD && s.word_code(0) == ARG_BORDER;
    const ImageView& im = s.image;
    // With one point or none the image keeps its own size; the default position is (0, 0).
    if (s.pn <= 1) {
        dc_image_at(dc, im.pixels, s.p[0].x, s.p[0].y, im.width, im.height, border, s.c[0]);
        return;
    }
    Point q[4];
    // Two points are opposite corners: (10, 10) and (50, 30) give (10, 10), (50, 10), (50, 30) and
    // (10, 30).
    if (s.pn == 2) {
        q[0] = s.p[0];
        q[1] = Point{s.p[1].x, s.p[0].y};
        q[2] = s.p[1];
        q[3] = Point{s.p[0].x, s.p[1].y};
    } else {
        q[0] = s.p[0];
        q[1] = s.p[1];
        q[2] = s.p[2];
        q[3] = s.pn == 3 ? Point{s.p[0].x, s.p[2].y} : s.p[3];
    }
    // dc_move_to begins the record that dc_image_in_quad then turns into an image, so no other
    // shape may begin between them.
    dc_move_to(dc, q[0].x, q[0].y);
    for (int i = 1; i < 4; ++i) dc_line_to(dc, q[i].x, q[i].y);
    dc_image_in_quad(dc, im.pixels, im.width, im.height, border, s.c[0]);
}

void exec_text(DrawContext& dc, const Slots& s) {
    std::vector<double> path;
    // A single point is just the position; two or more also form the path for the text, stored as
    // x, y, x, y.
    if (s.pn >= 2)
        for (const Point& p : pairs_of(s)) {
            path.push_back(p.x);
            path.push_back(p.y);
        }
    int32_t mode_word = s.word_in(ARG_ANTI_ALIASED, ARG_ALIASED);
    // A mode word frees the first number: with it, n[0] is the base length, without it n[0] is the
    // mode and n[1] the base length.
    int32_t mode = mode_word >= 0 ? mode_word : trunc_int(s.n[0]);
    double base = mode_word >= 0 ? s.n[0] : s.n[1];
    bool closed = s.has_word(ARG_CLOSED) || trunc_int(s.n[2]) != 0;
    dc_text(dc, s.p[0].x, s.p[0].y, mode, s.t[0], path.data(), static_cast<uint32_t>(path.size()), closed, base);
}

void exec_draw_command(uint32_t number, const Value* values, uint32_t count, DrawContext& dc) {
    // Fresh for every command, so a missing argument falls back to its default and not to the
    // previous command's value.
    Slots s;
    sort_arguments(s, values, count, dc.target);
    const Point& p1 = s.p[0];
    const Point& p2 = s.p[1];
    switch (number) {
    case CMD_ANTI_ALIAS: dc_anti_alias(dc, s.l[0]); break;
    case CMD_ARC: {
        // Once a word slot is filled, only the word closed closes the arc; otherwise a third
        // number other than zero does.
        bool closed = s.wn > 0 ? s.w[0].type == T_WORD && s.word_code(0) == ARG_CLOSED : trunc_int(s.n[2]) != 0;
        dc_arc(dc, p1.x, p1.y, p2.x, p2.y, s.n[0], s.n[1], closed);
        break;
    }
    case CMD_ARROW: dc_arrow(dc, trunc_int(p1.x), trunc_int(p1.y)); break;
    case CMD_BOX:
        if (s.nn > 0) dc_round_box(dc, p1.x, p1.y, p2.x, p2.y, s.n[0]);
        else dc_box(dc, p1.x, p1.y, p2.x, p2.y);
        break;
    case CMD_SPLINE: {
        // Counts all arguments, not just points, so fewer than three values draw nothing.
        if (count <= 2) break;
        std::vector<Point> pts = pairs_of(s);
        if (pts.empty()) break;
        dc_move_to(dc, pts[0].x, pts[0].y);
        for (size_t i = 1; i < pts.size(); ++i) dc_line_to(dc, pts[i].x, pts[i].y);
        bool closed = s.wn > 0 ? s.w[0].type == T_WORD && s.word_code(0) == ARG_CLOSED : trunc_int(s.n[1]) != 0;
        dc_spline(dc, s.nn > 0 ? s.n[0] : 1, closed);
        break;
    }
    case CMD_CIRCLE: {
        double rx = s.nn == 0 ? p1.x : s.n[0];
        double ry = s.nn < 2 ? rx : s.n[1];
        dc_ellipse(dc, p1.x, p1.y, rx, ry);
        break;
    }
    case CMD_CLIP: dc_clip(dc, p1.x, p1.y, p2.x, p2.y); break;
    case CMD_CURVE:
        // Four points make a cubic curve and three a quadratic one. With two, the end also serves
        // as control point, which gives a straight line.
        if (s.pn >= 4) dc_curve4(dc, p1.x, p1.y, p2.x, p2.y, s.p[2].x, s.p[2].y, s.p[3].x, s.p[3].y);
        else if (s.pn == 3) dc_curve3(dc, p1.x, p1.y, p2.x, p2.y, s.p[2].x, s.p[2].y);
        else dc_curve3(dc, p1.x, p1.y, p2.x, p2.y, p2.x, p2.y);
        break;
    case CMD_ELLIPSE: dc_ellipse(dc, p1.x, p1.y, p2.x, p2.y); break;
    case CMD_FILL_PEN: exec_fill_pen(dc, s); break;
    case CMD_FILL_RULE: dc_fill_rule(dc, code_or_number(s, ARG_NON_ZERO, ARG_EVEN_ODD)); break;
    case CMD_FONT:
        if (!s.args.empty() && s.args[0].type == T_OBJECT) {
            FontSpec f = draw_font_spec(s.args[0]);
            dc_font(dc, f.name, f.size, f.bold, f.italic, f.underline);
        }
        break;
    case CMD_GAMMA: dc_gamma(dc, s.n[0]); break;
    case CMD_TRIANGLE: exec_triangle(dc, s); break;
    case CMD_IMAGE: exec_image(dc, s); break;
    case CMD_IMAGE_FILTER: dc_image_filter(dc, code_or_number(s, ARG_NEAREST, ARG_BILINEAR)); break;
    case CMD_INVERT_MATRIX: dc_invert_matrix(dc); break;
    case CMD_LINE: {
        std::vector<Point> pts = pairs_of(s);
        for (size_t i = 1; i < pts.size(); ++i) dc_line(dc, pts[i - 1].x, pts[i - 1].y, pts[i].x, pts[i].y);
        break;
    }
    case CMD_LINE_CAP: {
        // The word round belongs to the join group, so code_or_number would answer 0 for it; it is
        // mapped to 2, the number rounded gets.
        uint32_t a = s.word_code(0);
        if (a == ARG_ROUND) dc_line_cap(dc, 2);
        else dc_line_cap(dc, code_or_number(s, ARG_BUTT, ARG_ROUNDED));
        break;
    }
    case CMD_LINE_JOIN: {
        // Gives miter 0, miter-bevel 1, round 2 and bevel 3, and applies it to the line and the
        // pattern alike.
        uint32_t j = code_or_number(s, ARG_MITER, ARG_BEVEL);
        dc_line_join(dc, j);
        dc_pattern_join(dc, j);
        break;
    }
    case CMD_LINE_PATTERN: {
        // Alpha 0 switches the pattern off, because one number is not a full dash and gap.
        if (s.nn < 2) dc_pattern_colour(dc, Rgba{0, 0, 0, 0});
        // The array begins with its own count, so six numbers need seven places: line-pattern 4 2
        // is passed as 2, 4, 2.
        double dash[7] = {static_cast<double>(s.nn)};
        for (uint32_t i = 0; i < s.nn; ++i) dash[i + 1] = s.n[i];
        dc_line_pattern(dc, dash, s.nn + 1);
        break;
    }
    case CMD_LINE_WIDTH: dc_line_width(dc, s.n[0]); break;
    case CMD_MATRIX: exec_matrix(dc, s); break;
    case CMD_PEN: exec_pen(dc, s); break;
    case CMD_POLYGON: {
        std::vector<Point> pts = pairs_of(s);
        if (pts.empty()) break;
        dc_move_to(dc, pts[0].x, pts[0].y);
        for (size_t i = 1; i < pts.size(); ++i) dc_line_to(dc, pts[i].x, pts[i].y);
        dc_close(dc);
        break;
    }
    case CMD_PUSH:
        if (!s.block) break;
        // Nested push blocks recurse through run_draw_block, so the stack is checked at each
        // level.
        check_stack();
        // Saves only the transformation: pen, font and other settings changed inside the block
        // stay changed after it.
        dc_push_matrix(dc);
        run_draw_block(dc, *s.block);
        dc_pop_matrix(dc);
        break;
    case CMD_RESET_MATRIX: dc_reset_matrix(dc); break;
    case CMD_ROTATE: dc_rotate(dc, s.n[0]); break;
    case CMD_SCALE:
        if (s.pn > 0) dc_scale(dc, p1.x, p1.y);
        else dc_scale(dc, s.n[0], s.n[1]);
        break;
    case CMD_SHAPE:
        if (!s.block) break;
        // The shape commands add vertices without beginning a record, so this must come first. The
        // whole block becomes one record.
        dc_begin_record(dc);
        run_shape_block(dc, *s.block);
        dc_close(dc);
        break;
    case CMD_SKEW:
        if (s.pn > 0) dc_skew(dc, p1.x, p1.y);
        else dc_skew(dc, s.n[0], s.n[1]);
        break;
    case CMD_TEXT: exec_text(dc, s); break;
    case CMD_TRANSFORM: dc_transform(dc, s.n[0], p1.x, p1.y, s.n[1], s.n[2], p2.x, p2.y); break;
    case CMD_TRANSLATE:
        if (s.pn > 0) dc_translate(dc, p1.x, p1.y);
        else dc_translate(dc, s.n[0], s.n[1]);
        break;
    // Words that are commands only inside a shape block, such as move and hline, end up here and
    // draw nothing.
    default:
        break;
    }
}

// False when the path is empty or ends in a stop or close command; x and y must not be used then.
bool last_vertex(DrawContext& dc, double& x, double& y) {
    return dc.path.total_vertices() > 0 && agg::is_vertex(dc.path.last_vertex(&x, &y));
}

void exec_shape_command(uint32_t number, bool relative, const std::vector<Value>& args, DrawContext& dc) {
    std::vector<Point> pts;
    std::vector<double> nums;
    std::vector<bool> logic;
    for (const Value& v : args) {
        if (v.type == T_PAIR) pts.push_back(point_of(v));
        else if (is_number(v)) nums.push_back(number_of(v));
        else if (v.type == T_LOGIC) logic.push_back(as_logic(v));
    }
    // Groups of points for the curves; a group with another value in it is skipped.
    auto groups = [&](size_t n, auto&& each) {
        // Takes whole groups only: seven points with n = 3 give two curves and the seventh is
        // ignored. The array g has room for the largest group, three.
        for (size_t i = 0; i + n <= args.size(); i += n) {
            bool all = true;
            for (size_t k = 0; k < n; ++k) all = all && args[i + k].type == T_PAIR;
            if (!all) continue;
            Point g[3];
            for (size_t k = 0; k < n; ++k) g[k] = point_of(args[i + k]);
            each(g);
        }
    };
    switch (number) {
    case CMD_MOVE:
        for (size_t i = 0; i < pts.size(); ++i) {
            if (i == 0) {
                dc_shape_move(dc, relative, pts[i].x, pts[i].y);
                continue;
            }
            double x = pts[i].x, y = pts[i].y, lx, ly;
            // Points after the first are turned into absolute ones, because both calls below need
            // the same spot; a relative move after the line would add the offset twice. In a new
            // shape, a relative move of 10x10 5x0 draws from (10, 10) to (15, 10).
            if (relative && last_vertex(dc, lx, ly)) {
                x += lx;
                y += ly;
            }
            dc_shape_line(dc, false, x, y);
            dc_shape_move(dc, false, x, y);
        }
        break;
    case CMD_LINE:
        for (const Point& p : pts) dc_shape_line(dc, relative, p.x, p.y);
        break;
    case CMD_HLINE:
        for (double n : nums) dc_shape_hline(dc, relative, n);
        break;
    case CMD_VLINE:
        for (double n : nums) dc_shape_vline(dc, relative, n);
        break;
    case CMD_CURVE:
        groups(3, [&](const Point* g) { dc_shape_curve(dc, relative, g[0].x, g[0].y, g[1].x, g[1].y, g[2].x, g[2].y); });
        break;
    case CMD_CURV:
        groups(2, [&](const Point* g) { dc_shape_curv(dc, relative, g[0].x, g[0].y, g[1].x, g[1].y); });
        break;
    case CMD_QCURVE:
        groups(2, [&](const Point* g) { dc_shape_qcurve(dc, relative, g[0].x, g[0].y, g[1].x, g[1].y); });
        break;
    case CMD_QCURV:
        for (const Point& p : pts) dc_shape_qcurv(dc, relative, p.x, p.y);
        break;
    case CMD_ARC: {
        Point end = pts.empty() ? Point{10, 10} : pts[0];
        // Without a radius the mean of the end's distances serves: an end of 30x-10 gives 20.
        double rx = nums.size() > 0 ? nums[0] : (std::fabs(end.x) + std::fabs(end.y)) / 2;
        bool l1 = logic.size() > 0 && logic[0], l2 = logic.size() > 1 && logic[1];
        // With no logic values given, a negative radius reverses the sweep. This comes before ry
        // is chosen, so ry takes over the positive value.
        if (rx < 0 && logic.empty()) {
            rx = -rx;
            l1 = true;
        }
        double ry = nums.size() > 1 ? nums[1] : rx;
        double angle = nums.size() > 2 ? nums[2] : 0;
        // The first logic value is inverted into the sweep flag, the second is the large flag;
        // with neither, the arc sweeps and is not large.
        dc_shape_arc(dc, relative, rx, ry, angle, l2, !l1, end.x, end.y);
        break;
    }
    default:
        break;
    }
}

// Walks a DRAW or shape block: each command with the values up to the next command.
template <class Exec>
void walk_block(const Value& block, Exec&& exec) {
    make_word_tables();
    const Value b = block;
    const Series* s = series_of(b);
    uint32_t i = index_of(b);
    if (i >= s->tail) return;
    Classified first = classify_draw_word(*block_at(s, i));
    // A block that isn't empty has to begin with a command, since leading values would belong to
    // none. The inner loop below stops only at a command or the end, so later passes start at one
    // too.
    if (first.command == 0) raise_invalid_arg(first.value);
    while (i < s->tail) {
        const Value command_value = *block_at(s, i);
        uint32_t command = classify_draw_word(command_value).command;
        // The arguments may be none, in which case exec gets a count of 0 and its pointer is not
        // to be read.
        uint32_t start = ++i;
        while (i < s->tail && classify_draw_word(*block_at(s, i)).command == 0) ++i;
        exec(command, command_value, block_at(s, start), i - start);
        // Fetched again because exec has run a command, possibly with a nested block, since s was
        // last read.
        s = series_of(b);
    }
}

}  // namespace

Classified classify_draw_word(const Value& v) {
    make_word_tables();
    if (v.type == T_WORD || v.type == T_LIT_WORD) {
        uint32_t c = command_of_symbol(word_symbol(v));
        // Command names win over argument words, and these over variables, so a variable called
        // box or linear is not looked up. The word itself is kept as the value.
        if (c) return Classified{v, c};
        if (argument_of_word(v)) return Classified{v, 0};
        const Value value = *get_word_value(v);
        // A variable holding a command word acts as that command: if w holds the word line, w
        // starts a line. The lookup goes one step only.
        if (value.type == T_WORD) {
            uint32_t named = command_of_symbol(word_symbol(value));
            if (named) return Classified{value, named};
        }
        return Classified{value, 0};
    }
    // A path gives its value and cannot start a command, even if that value is a command word.
    if (v.type == T_PATH) return Classified{*get_path_value(v), 0};
    return Classified{v, 0};
}

// Reads name, style and size from positions 1, 2 and 3 of the object, not by field name. A missing
// field or one of the wrong type keeps its default, so an empty object gives arial at 12.
FontSpec draw_font_spec(const Value& font) {
    FontSpec f{"arial", 12, 0, 0, 0};
    const Series* fields = frame_values(frame_of(font));
    auto field = [&](uint32_t i) -> const Value* { return i < fields->tail ? block_at(fields, i) : nullptr; };
    if (const Value* name = field(1); name && is_string_type(name->type)) f.name = text_of(*name);
    auto style = [&](const Value& w) {
        if (w.type != T_WORD) return;
        if (symbol_is(word_symbol(w), "bold")) f.bold = 1;
        else if (symbol_is(word_symbol(w), "italic")) f.italic = 1;
        else if (symbol_is(word_symbol(w), "underline")) f.underline = 1;
    };
    // The style is a single word or a block of words; words other than the three known ones are
    // passed over.
    if (const Value* st = field(2)) {
        if (st->type == T_BLOCK) {
            const Series* b = series_of(*st);
            for (uint32_t i = index_of(*st); i < b->tail; ++i) style(*block_at(b, i));
        } else {
            style(*st);
        }
    }
    if (const Value* size = field(3); size && size->type == T_INTEGER) f.size = as_integer(*size) > 0 ? as_integer(*size) : 12;
    return f;
}

void run_draw_block(DrawContext& dc, const Value& block) {
    walk_block(block, [&](uint32_t command, const Value&, const Value* args, uint32_t count) {
        poll_console();
        exec_draw_command(command, args, count, dc);
    });
}

void run_shape_block(DrawContext& dc, const Value& block) {
    walk_block(block, [&](uint32_t command, const Value& written, const Value* args, uint32_t count) {
        std::vector<Value> classified;
        // walk_block hands over the values as written, so variables are resolved here; groups and
        // the type tests in exec_shape_command need the results.
        for (uint32_t i = 0; i < count; ++i) classified.push_back(classify_draw_word(args[i]).value);
        exec_shape_command(command, written.type == T_LIT_WORD, classified, dc);
    });
}

void run_draw(const PixelTarget& target, int64_t colour, const Value& block) {
    // The drawing colour is the complement of the given one: 0xFF0000 yields 0x00FFFF. The value
    // -1 yields white, and bits above the lower 24 are masked off.
    uint32_t pen = colour == -1 ? 0xFFFFFFu : ~static_cast<uint32_t>(colour) & 0xFFFFFFu;
    DrawTarget t{target.width, target.height, pen, pen};
    // The image and the block's values stay where they are while the context points at them.
    GcHold hold;
    // Taken before any command runs, so the handler below can put the catch state back to what the
    // caller had before passing the error on.
    const CatchState saved = CatchState::save();
    DrawContext dc(t, target);
    try {
        run_draw_block(dc, block);
    } catch (const ScriptError&) {
        saved.restore();
        throw;
    }
    draw_render(dc);
}

void run_draw(const Value& image, int64_t colour, const Value& block) {
    // Checked first, because the calls below read the value as an image.
    if (image.type != T_IMAGE) raise_invalid_arg(image);
    const PixelTarget target{image_pixels(image), static_cast<int32_t>(image_width(image)),
                             static_cast<int32_t>(image_height(image))};
    run_draw(target, colour, block);
}

}  // namespace draw
