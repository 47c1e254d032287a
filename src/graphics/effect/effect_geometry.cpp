// The EFFECT operations that move, scale, mirror or stretch pixels and the
// shapes drawn over them.
#include <algorithm>
#include <cstring>
#include <vector>

#include "graphics/effect/effect_ops.h"

namespace {

// Tiling, scaling, mirroring, turning, stretching and shadowing of pixel images, and the shapes
// painted over them. Pixels are copied whole with no mixing of neighbours, except in the shadow,
// which computes new ones. Scaling and stretching first work out which source column each
// destination column reads and then reuse that table for the rows. Flip, reflect, the half turn
// and the hard shadow also work when source and destination are the same pixels; the rest that
// take a source need a separate destination. Shapes are written with a top byte of 0, which is
// opaque, while 255 there is wholly transparent.
constexpr uint32_t TRANSPARENT_BLACK = 0xFF000000;

// Rounds towards minus infinity, so that a - floor_div(a, b) * b is never negative for a positive
// b. For -3 and 10 it gives -1, and the remainder is 7.
inline int64_t floor_div(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }
// A negative count becomes 0 bytes instead of wrapping to a huge size.
inline size_t row_bytes(int64_t n) { return sizeof(uint32_t) * static_cast<size_t>(std::max<int64_t>(n, 0)); }

// Nearest-neighbour map of n destination positions onto m source positions.
void scale_map(std::vector<int32_t>& map, int32_t n, int32_t m) {
    map.assign(static_cast<size_t>(n), 0);
    // When shrinking, each destination position picks one source position: 5 onto 2 picks 0 and 2.
    if (m > n) {
        for (int64_t j = 0; j < n; j++) map[static_cast<size_t>(j)] = static_cast<int32_t>(j * m / n);
        return;
    }
    // When growing, each source position fills the run from i * n / m up to the next one's start.
    // Two onto five gives 0 0 1 1 1, whereas the formula above would give 0 0 0 1 1. The runs join
    // without gaps.
    for (int64_t i = 0; i < m; i++) {
        const int64_t end = std::min<int64_t>((i + 1) * n / m, n);
        for (int64_t j = i * n / m; j < end; j++) map[static_cast<size_t>(j)] = static_cast<int32_t>(i);
    }
}

// Clips to the image, so line code may run outside it. The 64-bit coordinates let it do so without
// overflow.
inline void put(const ImageView& img, int64_t x, int64_t y, uint32_t p) {
    if (x >= 0 && y >= 0 && x < img.w && y < img.h) img.row(static_cast<int32_t>(y))[x] = p;
}

inline uint32_t opaque(int32_t colour) { return static_cast<uint32_t>(colour) & 0xFFFFFF; }

}  // namespace

void effect_tile(const ImageView& dst, const ImageView& src, int32_t ox, int32_t oy) {
    if (src.w < 1 || src.h < 1) return;
    // The offset is brought into 0 .. src.w - 1, also when it is negative: -3 over a width of 10
    // starts at column 7.
    const auto sx0 = static_cast<int32_t>(int64_t{ox} - floor_div(ox, src.w) * src.w);
    for (int32_t y = 0; y < dst.h; y++) {
        // The addition is done in 64 bits, since y + oy may pass the 32-bit range.
        const auto sy = static_cast<int32_t>(int64_t{y} + oy - floor_div(int64_t{y} + oy, src.h) * src.h);
        const uint32_t* s = src.row(sy);
        uint32_t* d = dst.row(y);
        int32_t x = 0, sx = sx0;
        while (x < dst.w) {
            // Only the first run of a row may start inside the tile; the later ones start at
            // column 0, and the last is cut at the right edge.
            const int32_t n = std::min(src.w - sx, dst.w - x);
            std::memcpy(d + x, s + sx, row_bytes(n));
            x += n;
            sx = 0;
        }
    }
}

void effect_fit(const ImageView& dst, const ImageView& src) {
    if (src.w < 1 || src.h < 1) return;
    std::vector<int32_t> cols, rows;
    scale_map(cols, dst.w, src.w);
    scale_map(rows, dst.h, src.h);
    for (int32_t y = 0; y < dst.h; y++) {
        // Equal source rows are neighbours in the map, so a repeated row is copied from the
        // finished one above instead of being looked up again.
        if (y > 0 && rows[static_cast<size_t>(y)] == rows[static_cast<size_t>(y - 1)]) {
            std::memcpy(dst.row(y), dst.row(y - 1), row_bytes(dst.w));
            continue;
        }
        const uint32_t* __restrict s = src.row(rows[static_cast<size_t>(y)]);
        uint32_t* __restrict d = dst.row(y);
        for (int32_t x = 0; x < dst.w; x++) d[x] = s[cols[static_cast<size_t>(x)]];
    }
}

void effect_flip(const ImageView& dst, const ImageView& src, bool has_pair, int32_t px, int32_t py) {
    // Without a pair the image is mirrored left to right. A pair mirrors along each axis where it
    // is not 0, so 0x0 leaves a plain copy.
    const bool vertical = has_pair && py != 0, horizontal = !has_pair || px != 0;
    const int32_t w = std::min(dst.w, src.w), h = std::min(dst.h, src.h);
    if (dst.pixels == src.pixels) {
        // Swapping only h / 2 rows is enough, and the middle row of an odd height stays where it
        // is.
        if (vertical)
            for (int32_t y = 0; y < h / 2; y++) std::swap_ranges(dst.row(y), dst.row(y) + w, dst.row(h - 1 - y));
        if (horizontal)
            for (int32_t y = 0; y < h; y++) std::reverse(dst.row(y), dst.row(y) + w);
        return;
    }
    for (int32_t y = 0; y < h; y++) {
        const uint32_t* s = src.row(vertical ? h - 1 - y : y);
        uint32_t* d = dst.row(y);
        if (horizontal)
            std::reverse_copy(s, s + w, d);
        else
            std::memcpy(d, s, row_bytes(w));
    }
}

void effect_reflect(const ImageView& dst, const ImageView& src, int32_t px, int32_t py) {
    const int32_t w = std::min(dst.w, src.w), h = std::min(dst.h, src.h);
    const int32_t h2 = h / 2, w2 = w / 2;
    // When both views share their pixels, the half to keep is already in place and nothing has to
    // be copied first.
    const bool apart = dst.pixels != src.pixels;
    auto copy_rows = [&](int32_t from, int32_t to) {
        if (apart)
            for (int32_t y = from; y < to; y++) std::memcpy(dst.row(y), src.row(y), row_bytes(w));
    };
    // A negative y keeps the lower half and mirrors it upwards; a positive one keeps the upper
    // half. With h = 5, rows 2 to 4 are copied, then row 4 goes to 0 and row 3 to 1, so the middle
    // row is covered by the copy.
    if (py < 0) {
        copy_rows(h2, h);
        for (int32_t i = 0; i < h2; i++) std::memcpy(dst.row(i), dst.row(h - 1 - i), row_bytes(w));
    } else if (py > 0) {
        copy_rows(0, h - h2);
        for (int32_t i = 0; i < h2; i++) std::memcpy(dst.row(h - 1 - i), dst.row(i), row_bytes(w));
    }
    // After a vertical pass the destination holds full rows. The horizontal pass must then mirror
    // those and not fetch the source again, which would undo the first mirror.
    const bool copied = py != 0 || !apart;
    if (px == 0) {
        if (!copied) copy_rows(0, h);
        return;
    }
    for (int32_t y = 0; y < h; y++) {
        uint32_t* d = dst.row(y);
        // A positive x keeps the left half, a negative one the right half. The w - w2 pixels
        // copied include the middle column of an odd width.
        if (px > 0) {
            if (!copied) std::memcpy(d, src.row(y), row_bytes(w - w2));
            for (int32_t j = 0; j < w2; j++) d[w - 1 - j] = d[j];
        } else {
            if (!copied) std::memcpy(d + w2, src.row(y) + w2, row_bytes(w - w2));
            for (int32_t j = 0; j < w2; j++) d[j] = d[w - 1 - j];
        }
    }
}

void effect_rotate(const ImageView& dst, const ImageView& src, int32_t angle) {
    const int32_t w = src.w, h = src.h;
    // A half turn is the whole pixel run read backwards, which also works in place.
    if (angle == 180) {
        const int64_t n = std::min(dst.count(), src.count());
        if (dst.pixels == src.pixels)
            std::reverse(dst.pixels, dst.pixels + n);
        else
            std::reverse_copy(src.pixels, src.pixels + n, dst.pixels);
        return;
    }
    // The loops below use h as the length of a destination row, so the sides must be swapped
    // exactly. Other angles write nothing.
    if ((angle != 90 && angle != 270) || dst.w != h || dst.h != w) return;
    // Blocks keep both the rows read and the columns written in the cache.
    constexpr int32_t B = 64;
    for (int32_t y0 = 0; y0 < h; y0 += B)
        for (int32_t x0 = 0; x0 < w; x0 += B) {
            const int32_t y1 = std::min(y0 + B, h), x1 = std::min(x0 + B, w);
            for (int32_t y = y0; y < y1; y++) {
                const uint32_t* __restrict s = src.row(y);
                // Clockwise: source row 0 becomes the last column. In a 3 by 2 image the pixel at
                // x = 2, y = 0 goes to 2 * 2 + 1 = 5, the bottom right corner. The other branch
                // turns the opposite way.
                if (angle == 90)
                    for (int32_t x = x0; x < x1; x++) dst.pixels[int64_t{x} * h + (h - 1 - y)] = s[x];
                else
                    for (int32_t x = x0; x < x1; x++) dst.pixels[int64_t{w - 1 - x} * h + y] = s[x];
            }
        }
}

void effect_extend(const ImageView& dst, const ImageView& src, int32_t x, int32_t y, int32_t dx, int32_t dy) {
    if (src.w < 1 || src.h < 1) return;
    // Position at is repeated by more times and what follows moves along. With at = 2 and by = 3
    // the positions 0 to 6 read 0 1 2 2 2 2 3. A by of 0 or less changes nothing, and reads stop
    // at the last pixel. The point at must lie inside the source.
    auto map = [](int64_t v, int64_t at, int64_t by, int32_t n) {
        if (by > 0 && v > at) v = v <= at + by ? at : v - by;
        return static_cast<int32_t>(std::min<int64_t>(v, n - 1));
    };
    std::vector<int32_t> cols(static_cast<size_t>(std::max(dst.w, 0)));
    for (int32_t i = 0; i < dst.w; i++) cols[static_cast<size_t>(i)] = map(i, x, dx, src.w);
    for (int32_t j = 0; j < dst.h; j++) {
        const uint32_t* __restrict s = src.row(map(j, y, dy, src.h));
        uint32_t* __restrict d = dst.row(j);
        for (int32_t i = 0; i < dst.w; i++) d[i] = s[cols[static_cast<size_t>(i)]];
    }
}

// Places the source at the top left and fills the rest with transparent pixels, making the room
// effect_shadow() casts into.
void shadow_margin(const ImageView& dst, const ImageView& src) {
    for (int32_t y = 0; y < dst.h; y++) {
        uint32_t* d = dst.row(y);
        int32_t x = 0;
        if (y < src.h) {
            x = std::min(src.w, dst.w);
            std::memcpy(d, src.row(y), row_bytes(x));
        }
        std::fill(d + x, d + dst.w, TRANSPARENT_BLACK);
    }
}

void effect_shadow(const ImageView& dst, const ImageView& src, bool smooth) {
    const int32_t w = src.w, h = src.h;
    // Lays pixel p over black of transparency k. The transparencies multiply, and the colour is
    // weighted by p's share of the new opacity. An opaque p comes out unchanged, and a wholly
    // transparent one with k = 128 becomes black at transparency 128.
    auto shade = [](uint32_t p, uint32_t k) -> uint32_t {
        const uint32_t t = p >> 24;
        const uint32_t d = 65025 - k * t;
        // Only k = t = 255 gives 0 here: nothing is visible, and the division below must be
        // avoided.
        if (d == 0) return (k * t / 255) << 24;
        uint32_t out = (k * t / 255) << 24;
        for (int shift = 0; shift <= 16; shift += 8) out |= ((p >> shift & 255) * (255 - t) * 255 / d) << shift;
        return out;
    };
    // The pixel four to the left and four up casts the shadow. An opaque one gives 128, a wholly
    // transparent one 255, which is no shadow. Both x and y must be at least 4.
    auto k_of = [&](int32_t x, int32_t y) { return 128 + (src.row(y - 4)[x - 4] >> 24) * 127 / 255; };
    if (!smooth) {
        // Rows go from the bottom up, so that the casting pixel four rows higher is still unshaded
        // when dst and src are the same image. The shaded pixel is read from dst, which must
        // already hold the picture.
        for (int32_t y = h - 1; y >= 4; y--)
            for (int32_t x = 4; x < w; x++) {
                uint32_t& p = dst.row(y)[x];
                if (p >> 24 == 0 || src.row(y - 4)[x - 4] >> 24 == 255) continue;
                p = shade(p, k_of(x, y));
            }
        return;
    }
    // The shadow strengths are repeated in three channels so that effect_blur() can soften them;
    // the low byte is read back below.
    std::vector<uint32_t> mask(static_cast<size_t>(src.count())), blurred(mask.size());
    for (int32_t y = 0; y < h; y++)
        for (int32_t x = 0; x < w; x++)
            mask[static_cast<size_t>(int64_t{y} * w + x)] = 0x010101u * (x < 4 || y < 4 ? 255 : k_of(x, y));
    effect_blur(ImageView{blurred.data(), w, h}, ImageView{mask.data(), w, h});
    std::memcpy(dst.pixels, src.pixels, row_bytes(src.count()));
    for (int32_t y = 4; y < h; y++)
        for (int32_t x = 4; x < w; x++) {
            const uint32_t p = src.row(y)[x];
            if (p >> 24 == 0 || src.row(y - 4)[x - 4] >> 24 == 255) continue;
            dst.row(y)[x] = shade(p, blurred[static_cast<size_t>(int64_t{y} * w + x)] & 255);
        }
}

void effect_round(const ImageView& dst, int32_t dx, int32_t dy, int32_t ring, int32_t fill, int32_t t, int32_t r) {
    // Exactly one of dx and dy must be set. The shape is rounded at one end and stays open at the
    // opposite one.
    if ((dx != 0) == (dy != 0)) return;
    const int32_t w = dst.w, h = dst.h;
    const int64_t len = dx ? w : h, cross = dx ? h : w;
    int64_t radius = r;
    if (radius + 1 > len) radius = len - 1;
    // A radius of 0 means half the length. The limits around this line keep the corner inside the
    // length and let two corners fit side by side across, since 2 * radius + 2 <= cross
    // afterwards.
    if (radius == 0) radius = len / 2;
    if (radius == 0) return;
    if (2 * radius + 2 > cross) radius = cross / 2 - 1;
    if (radius < 0) return;
    const auto rad = static_cast<int32_t>(radius);
    const int32_t thick = std::min(std::max(t, 1), rad);
    // The top byte 1 tells ring marks from the fill, whose top byte is 0 or 255, even when both
    // have the same colour. The row pass below replaces the marks.
    const uint32_t ring_pixel = opaque(ring), marker = ring_pixel | 0x01000000;
    const uint32_t fill_pixel = fill == -1 ? TRANSPARENT_BLACK : opaque(fill);
    const int32_t n = rad + 1;
    std::vector<uint32_t> corner(static_cast<size_t>(n) * static_cast<size_t>(n), fill_pixel);
    auto mark = [&](int32_t x, int32_t y) {
        if (x >= 0 && y >= 0 && x < n && y < n) corner[static_cast<size_t>(y) * static_cast<size_t>(n) + static_cast<size_t>(x)] = marker;
    };
    for (int32_t rho = rad; rho > rad - thick; rho--) {
        // Integer midpoint circle: d decides whether y drops with each step of x. Only the eighth
        // with x <= y is walked, and each point is marked again with its coordinates swapped.
        int32_t x = 0, y = rho, d = 1 - rho;
        while (x <= y) {
            mark(rho - x, rho - y);
            mark(rho - y, rho - x);
            if (d < 0) {
                d += 2 * x + 3;
            } else {
                d += 2 * (x - y) + 5;
                y--;
            }
            x++;
        }
    }
    for (int32_t y = 0; y < n; y++) {
        uint32_t* row = &corner[static_cast<size_t>(y) * static_cast<size_t>(n)];
        int32_t first = -1, last = -1;
        for (int32_t x = 0; x < n; x++)
            if (row[x] == marker) {
                if (first < 0) first = x;
                last = x;
            }
        // In a marked row the part before the first mark lies outside the corner and turns
        // transparent, the span between marks is closed with ring colour, and the rest keeps the
        // fill.
        if (first < 0) continue;
        std::fill(row, row + first, TRANSPARENT_BLACK);
        std::fill(row + first, row + last + 1, ring_pixel);
    }
    std::fill(dst.pixels, dst.pixels + dst.count(), fill_pixel);
    for (int32_t y = 0; y < n; y++) std::memcpy(dst.row(y), &corner[static_cast<size_t>(y) * static_cast<size_t>(n)], row_bytes(n));
    // The left end is built first: its upper rows are drawn out to the right, the left edge is
    // continued down, and the top is mirrored to the bottom. A positive dx then reverses each row
    // so that the right end is the round one.
    if (dx != 0) {
        for (int32_t y = 0; y < thick; y++) std::fill(dst.row(y) + rad + 1, dst.row(y) + w, dst.row(y)[rad]);
        for (int32_t y = rad + 1; y <= h - rad - 2; y++) std::memcpy(dst.row(y), dst.row(rad), row_bytes(thick));
        for (int32_t y = 0; y <= rad; y++) std::memcpy(dst.row(h - 1 - y), dst.row(y), row_bytes(w));
        if (dx > 0)
            for (int32_t y = 0; y < h; y++) std::reverse(dst.row(y), dst.row(y) + w);
        return;
    }
    // The same for a round top, mirrored from left to right. A negative dy turns the rows over so
    // that the bottom is round.
    for (int32_t y = rad + 1; y < h; y++) std::memcpy(dst.row(y), dst.row(rad), row_bytes(thick));
    for (int32_t y = 0; y < thick; y++)
        for (int32_t x = rad + 1; x <= w - rad - 2; x++) dst.row(y)[x] = dst.row(y)[rad];
    for (int32_t y = 0; y < h; y++) {
        uint32_t* row = dst.row(y);
        for (int32_t j = 0; j <= rad; j++) row[w - 1 - j] = row[j];
    }
    if (dy < 0)
        for (int32_t y = 0; y < h / 2; y++) std::swap_ranges(dst.row(y), dst.row(y) + w, dst.row(h - 1 - y));
}

int32_t cross_thickness(int32_t m) {
    return m <= 10 ? 1 : m <= 30 ? 2 : m <= 100 ? 3 : m <= 240 ? 4 : m <= 500 ? 5 : 6;
}

void effect_cross(const ImageView& img, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t t, int32_t colour) {
    const uint32_t p = opaque(colour);
    const int64_t dx = std::abs(int64_t{x2} - x1), dy = std::abs(int64_t{y2} - y1);
    const int64_t sx = x1 < x2 ? 1 : -1, sy = y1 < y2 ? 1 : -1;
    const bool steep = dy > dx;
    // The thickness is laid around the line: 3 gives -1 .. 1 and 4 gives -2 .. 1.
    const int32_t from = -(t / 2), to = t - t / 2 - 1;
    int64_t x = x1, y = y1;
    put(img, x, y, p);
    const int64_t major = steep ? dy : dx, minor = steep ? dx : dy;
    int64_t err = 2 * minor - major;
    for (int64_t i = 0; i < major; i++) {
        if (err > 0) {
            if (steep)
                x += sx;
            else
                y += sy;
            err -= 2 * major;
        }
        err += 2 * minor;
        if (steep)
            y += sy;
        else
            x += sx;
        // Thickness goes across the main direction, so the copies lie side by side and leave no
        // gaps along the line.
        for (int32_t k = from; k <= to; k++)
            if (steep)
                put(img, x + k, y, p);
            else
                put(img, x, y + k, p);
    }
}

void effect_oval(const ImageView& img, int32_t colour) {
    const int32_t w = img.w, h = img.h;
    if (w < 1 || h < 1) return;
    const uint32_t p = opaque(colour);
    const int32_t cx = w / 2, cy = h / 2;
    // The halves are whole numbers held as doubles. That lets y step exactly onto the rows of
    // half, while the products of squares below stay clear of 32-bit overflow.
    const double a = w / 2, b = h / 2;
    // The ellipse's half width on each row offset 0 .. b from the centre.
    std::vector<int32_t> half(static_cast<size_t>(b) + 1, -1);
    // Several steps may fall on one row; the widest is kept.
    auto note = [&](double x, double y) {
        const auto row = static_cast<size_t>(y);
        if (row < half.size()) half[row] = std::max(half[row], static_cast<int32_t>(x));
    };
    double x = 0, y = b;
    double d1 = b * b - a * a * b + 0.25 * a * a;
    // Midpoint ellipse. This first part covers the flat stretch, where x moves on every step; the
    // second covers the steep one, where y does.
    while (a * a * (y - 0.5) > b * b * (x + 1)) {
        note(x, y);
        if (d1 < 0) {
            d1 += b * b * (2 * x + 3);
        } else {
            d1 += b * b * (2 * x + 3) + a * a * (-2 * y + 2);
            y--;
        }
        x++;
    }
    double d2 = b * b * (x + 0.5) * (x + 0.5) + a * a * (y - 1) * (y - 1) - a * a * b * b;
    while (y >= 0) {
        note(x, y);
        if (d2 < 0) {
            d2 += b * b * (2 * x + 2) + a * a * (-2 * y + 3);
            x++;
        } else {
            d2 += a * a * (-2 * y + 3);
        }
        y--;
    }
    for (size_t i = 0; i < half.size(); i++) {
        if (half[i] < 0) continue;
        const int64_t rows[2] = {int64_t{cy} - static_cast<int64_t>(i), int64_t{cy} + static_cast<int64_t>(i)};
        for (const int64_t row : rows) {
            if (row < 0 || row >= h) continue;
            uint32_t* r = img.row(static_cast<int32_t>(row));
            // The outside of the ellipse is painted and the inside left alone. With cx = 5 and a
            // half width of 3, columns 0 to 2 and those from 8 on are filled, outline included.
            const int64_t right = std::max<int64_t>(int64_t{cx} + half[i], 0), left = std::min<int64_t>(int64_t{cx} - half[i], w - 1);
            std::fill(r + std::min<int64_t>(right, w), r + w, p);
            if (left >= 0) std::fill(r, r + left + 1, p);
        }
    }
    std::fill(img.row(0), img.row(0) + w, p);
    std::fill(img.row(h - 1), img.row(h - 1) + w, p);
}

void effect_grid(const ImageView& img, int32_t sx, int32_t sy, int32_t ox, int32_t oy, int32_t colour, int32_t tx,
                 int32_t ty) {
    const uint32_t p = opaque(colour);
    if (sx > 0) {
        // A line is never thicker than the spacing, so neighbouring lines do not overlap.
        const int64_t t = std::min(tx, sx);
        // Starts one spacing before the offset, which catches a line partly cut off by the left
        // edge. With sx = 8, ox = 3 and t = 1 the lines lie at -5, 3, 11 and so on; the first is
        // clipped away. A thickness of 3 covers 2 to 4.
        for (int64_t x = int64_t{ox} - (t - 1) / 2 - sx; x < img.w; x += sx)
            for (int64_t c = std::max<int64_t>(x, 0); c < std::min<int64_t>(x + t, img.w); c++)
                for (int32_t y = 0; y < img.h; y++) img.row(y)[c] = p;
    }
    if (sy > 0) {
        const int64_t t = std::min(ty, sy);
        for (int64_t y = int64_t{oy} - (t - 1) / 2 - sy; y < img.h; y += sy)
            for (int64_t r = std::max<int64_t>(y, 0); r < std::min<int64_t>(y + t, img.h); r++)
                std::fill(img.row(static_cast<int32_t>(r)), img.row(static_cast<int32_t>(r)) + img.w, p);
    }
}
