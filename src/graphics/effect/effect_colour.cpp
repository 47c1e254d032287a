// The EFFECT operations that recolour or combine pixels, the gradients and
// the colour forms used on a face that has no image.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "graphics/edges.h"
#include "graphics/effect/effect_ops.h"

namespace {

// The top byte of a pixel. Most operations here carry it over from the source unchanged;
// effect_mix shows its sense, where 255 in the other image lets the source show through.
constexpr uint32_t T_MASK = 0xFF000000;

inline int32_t clamp255(int32_t v) { return v < 0 ? 0 : v > 255 ? 255 : v; }
inline int32_t red(uint32_t p) { return static_cast<int32_t>(p >> 16 & 255); }
inline int32_t green(uint32_t p) { return static_cast<int32_t>(p >> 8 & 255); }
inline int32_t blue(uint32_t p) { return static_cast<int32_t>(p & 255); }
// Nothing is masked here, so the arguments must already lie in 0..255; a larger or negative one
// would spill into the neighbouring channels. The top byte of the result is zero.
inline uint32_t rgb(int32_t r, int32_t g, int32_t b) {
    return static_cast<uint32_t>(r) << 16 | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(b);
}

// Results that depend on one channel alone: a table per channel, T kept.
void apply_tables(const ImageView& dst, const ImageView& src, const uint8_t* tr, const uint8_t* tg,
                  const uint8_t* tb) {
    // Pixels are paired by index, not by row, and the shorter view sets the length. A pixel is
    // read before the same index is written, so both views may share one buffer.
    const int64_t n = std::min(dst.count(), src.count());
    const uint32_t* s = src.pixels;
    uint32_t* d = dst.pixels;
    for (int64_t i = 0; i < n; i++) {
        const uint32_t p = s[i];
        d[i] = (p & T_MASK) | uint32_t{tr[p >> 16 & 255]} << 16 | uint32_t{tg[p >> 8 & 255]} << 8 | tb[p & 255];
    }
}

void apply_table(const ImageView& dst, const ImageView& src, const uint8_t* t) { apply_tables(dst, src, t, t, t); }

void copy_view(const ImageView& dst, const ImageView& src) {
    // Working in place needs no copy, and memcpy does not allow overlapping buffers.
    if (dst.pixels == src.pixels) return;
    // Equal widths let one memcpy take all the common rows; otherwise a row copy covers the common
    // top-left part.
    if (dst.w == src.w) {
        std::memcpy(dst.pixels, src.pixels, sizeof(uint32_t) * static_cast<size_t>(std::min(dst.count(), src.count())));
        return;
    }
    const int32_t w = std::min(dst.w, src.w), h = std::min(dst.h, src.h);
    for (int32_t y = 0; y < h; y++) std::memcpy(dst.row(y), src.row(y), sizeof(uint32_t) * static_cast<size_t>(w));
}

// Channel-wise combination of the source with another image over their
// top-left overlap (the other image placed at ox, oy); the rest is copied.
template <class F>
void combine(const ImageView& dst, const ImageView& src, const ImageView& other, int32_t ox, int32_t oy, F f) {
    // Copying first gives the pixels outside the overlap their source values; the loop then
    // overwrites the overlap.
    copy_view(dst, src);
    // A source 100 wide with another image 40 wide at ox 80 gives w = 20. An offset past the edge
    // gives a width or height of zero or less, and the loops do nothing. The offsets themselves
    // must not be negative, or the rows would be indexed before their start.
    const int32_t w = std::min({other.w, src.w - ox, dst.w - ox}), h = std::min({other.h, src.h - oy, dst.h - oy});
    for (int32_t y = 0; y < h; y++) {
        // __restrict promises that the other image does not share pixels with the destination.
        const uint32_t* __restrict o = other.row(y);
        const uint32_t* s = src.row(y + oy) + ox;
        uint32_t* d = dst.row(y + oy) + ox;
        for (int32_t x = 0; x < w; x++) d[x] = f(s[x], o[x]);
    }
}

// f gets the source channel first and the other image's second, and must return 0..255 because rgb
// does not mask. The top byte comes from the source, that of the other image is dropped.
template <class F>
uint32_t per_channel(uint32_t c, uint32_t o, F f) {
    return (c & T_MASK) | rgb(f(red(c), red(o)), f(green(c), green(o)), f(blue(c), blue(o)));
}

// Splits a pixel into brightness y and two colour differences, i for red minus y and q for blue
// minus y, and turns the differences by the angle. The weights cancel for greys, so i and q are 0
// and a grey pixel stays as it is at any angle.
struct Tint {
    int32_t c, s;
    explicit Tint(int32_t angle) {
        angle = std::clamp(angle, -180, 180);
        const double rad = angle * 3.14159 / 180;
        // Cosine and sine are kept as integers scaled by 256, which the divisions by 256 below
        // undo. The cast truncates, so 90 degrees gives c = 0 and s = 255.
        c = static_cast<int32_t>(std::cos(rad) * 256);
        s = static_cast<int32_t>(std::sin(rad) * 256);
    }
    uint32_t operator()(uint32_t p) const {
        const int32_t r = red(p), g = green(p), b = blue(p);
        const int32_t i = (70 * r - 59 * g - 11 * b) / 100;
        const int32_t q = (89 * b - 30 * r - 59 * g) / 100;
        const int32_t y = (30 * r + 59 * g + 11 * b) / 100;
        const int32_t q2 = (q * c - i * s) / 256;
        const int32_t i2 = (q * s + i * c) / 256;
        return (p & T_MASK) | rgb(clamp255(y + i2), clamp255(y + (-51 * i - 19 * q2) / 100), clamp255(y + q2));
    }
};

// The weights add up to 100, so white stays 255; pure red gives 76.5, truncated to 76.
inline int32_t grey_of(uint32_t p) {
    return static_cast<int32_t>((30 * red(p) + 59 * green(p) + 11 * blue(p)) * 0.01);
}

// The colour a pixel of brightness m (0..255) takes under a colorize tint.
struct Colorize {
    bool saturated;
    // For a grey tint h keeps its 0, since rgb_to_hsv_value returns false without setting it;
    // users test saturated first and take grey() instead.
    double h = 0, s = 0, v = 0;
    int32_t tint;
    explicit Colorize(int32_t t) : tint(t) { saturated = rgb_to_hsv_value(t & 0xFFFFFF, h, s, v); }
    // Scales the tint's low byte, equal to its other channels when grey, by m; the multiplication
    // by 0x010101 then repeats it in three channels. Tint 0x808080 with m 200 gives 128 * 200 /
    // 255 = 100, so 0x646464.
    int32_t grey(int32_t m) const { return static_cast<int32_t>(0x010101u * static_cast<uint32_t>((tint & 255) * m / 255)); }
};

}  // namespace

// ---- one channel at a time -------------------------------------------------

void effect_luma(const ImageView& dst, const ImageView& src, int32_t n) {
    // A shift of 255 either way already gives full white or black, and the clamp keeps c + n from
    // overflowing.
    n = std::clamp(n, -255, 255);
    uint8_t t[256];
    for (int32_t c = 0; c < 256; c++) t[c] = static_cast<uint8_t>(clamp255(c + n));
    apply_table(dst, src, t);
}

// The exclusive or flips the low 24 bits and leaves the top byte alone: 0x80FF0010 becomes
// 0x8000FFEF.
void effect_invert(const ImageView& dst, const ImageView& src) {
    const int64_t n = std::min(dst.count(), src.count());
    const uint32_t* s = src.pixels;
    uint32_t* d = dst.pixels;
    for (int64_t i = 0; i < n; i++) d[i] = s[i] ^ 0xFFFFFF;
}

// A channel of 128 in the colour is neutral, since the shift by 7 divides by 128. A pixel value of
// 200 becomes 100 under 64, and under 255 it reaches 398 and is capped at 255.
void effect_multiply(const ImageView& dst, const ImageView& src, int32_t colour) {
    uint8_t t[3][256];
    const int32_t k[3] = {red(colour), green(colour), blue(colour)};
    for (int ch = 0; ch < 3; ch++)
        for (int32_t c = 0; c < 256; c++) t[ch][c] = static_cast<uint8_t>(std::min((c * k[ch]) >> 7, 255));
    apply_tables(dst, src, t[0], t[1], t[2]);
}

// The table holds the distance from the colour's channel, so black changes nothing and white
// inverts.
void effect_difference(const ImageView& dst, const ImageView& src, int32_t colour) {
    uint8_t t[3][256];
    const int32_t k[3] = {red(colour), green(colour), blue(colour)};
    for (int ch = 0; ch < 3; ch++)
        for (int32_t c = 0; c < 256; c++) t[ch][c] = static_cast<uint8_t>(std::abs(c - k[ch]));
    apply_tables(dst, src, t[0], t[1], t[2]);
}

void effect_contrast(const ImageView& dst, const ImageView& src, int32_t n) {
    const int64_t count = std::min(dst.count(), src.count());
    // The test for an empty image also protects the division by count below.
    if (n == 0 || count == 0) {
        copy_view(dst, src);
        return;
    }
    // The absolute value is taken in 64 bits because the lowest int32_t has no positive
    // counterpart.
    const int64_t amount = std::min<int64_t>(std::abs(int64_t{n}), 128);
    // 32-bit sums could overflow beyond about 8.4 million pixels of value 255.
    int64_t sum[3] = {0, 0, 0};
    const uint32_t* s = src.pixels;
    for (int64_t i = 0; i < count; i++) {
        sum[0] += s[i] >> 16 & 255;
        sum[1] += s[i] >> 8 & 255;
        sum[2] += s[i] & 255;
    }
    uint8_t t[3][256];
    for (int ch = 0; ch < 3; ch++) {
        // The channel's mean is the fixed point that values move away from or towards. With mean
        // 100, a value of 120 becomes 20 * 36 / 18 + 100 = 140 for n = 18, and 20 * 18 / 36 + 100
        // = 110 for n = -11.
        const int64_t m = sum[ch] / count;
        for (int64_t c = 0; c < 256; c++) {
            const int64_t v = n > 0 ? (c - m) * (amount + 18) / 18 + m : (c - m) * 18 / (amount + 25) + m;
            t[ch][c] = static_cast<uint8_t>(std::clamp<int64_t>(v, 0, 255));
        }
    }
    apply_tables(dst, src, t[0], t[1], t[2]);
}

void effect_alphamul(const ImageView& dst, const ImageView& src, int32_t n) {
    n = std::clamp(n, 0, 255);
    uint32_t t[256];
    // Moves the top byte towards 255: n = 0 keeps it and n = 255 makes it 255. A byte of 55 with n
    // = 128 gives 255 - 200 * 127 / 255 = 156. The entries are already shifted into place, so the
    // loop below just merges them with the colour.
    for (uint32_t a = 0; a < 256; a++) t[a] = (255 - (255 - a) * static_cast<uint32_t>(255 - n) / 255) << 24;
    const int64_t count = std::min(dst.count(), src.count());
    const uint32_t* s = src.pixels;
    uint32_t* d = dst.pixels;
    for (int64_t i = 0; i < count; i++) d[i] = t[s[i] >> 24] | (s[i] & 0xFFFFFF);
}

// ---- whole pixels ------------------------------------------------------------

void effect_tint(const ImageView& dst, const ImageView& src, int32_t angle) {
    const Tint f(angle);
    const int64_t n = std::min(dst.count(), src.count());
    const uint32_t* s = src.pixels;
    uint32_t* d = dst.pixels;
    for (int64_t i = 0; i < n; i++) d[i] = f(s[i]);
}

void effect_grayscale(const ImageView& dst, const ImageView& src) {
    const int64_t n = std::min(dst.count(), src.count());
    const uint32_t* s = src.pixels;
    uint32_t* d = dst.pixels;
    for (int64_t i = 0; i < n; i++) d[i] = (s[i] & T_MASK) | 0x010101u * static_cast<uint32_t>(grey_of(s[i]));
}

void effect_colorize(const ImageView& dst, const ImageView& src, int32_t tint, int32_t level) {
    level = std::clamp(level, 0, 255);
    const Colorize c(tint);
    // The result depends on the pixel's largest channel alone, so the costly HSV conversion runs
    // 256 times instead of once per pixel.
    uint32_t table[256];
    for (int32_t i = 0; i < 256; i++) {
        if (!c.saturated) {
            table[i] = static_cast<uint32_t>(c.grey(i));
            continue;
        }
        const double vi = i * c.v / 255;
        // level blends between two saturations: at 255 it is the tint's own, at 0 it is 1 - vi, so
        // that darker pixels become more saturated. A grey tint ignores level.
        const double si = ((1 - vi) * (255 - level) + level * c.s) / 255;
        table[i] = static_cast<uint32_t>(hsv_to_rgb_value(c.h, si, vi));
    }
    const int64_t n = std::min(dst.count(), src.count());
    const uint32_t* s = src.pixels;
    uint32_t* d = dst.pixels;
    for (int64_t i = 0; i < n; i++) {
        const uint32_t p = s[i];
        d[i] = (p & T_MASK) | table[std::max({red(p), green(p), blue(p)})];
    }
}

void effect_hsv(const ImageView& dst, const ImageView& src, int32_t colour) {
    // 1.40625 is 360 / 256, so the red byte spans about -179 to 180 degrees. The shifts are zero
    // at 127 for red and at 128 for green and blue.
    const double dh = (red(colour) - 127) * 1.40625;
    const double ds = (green(colour) - 128) / 128.0, dv = (blue(colour) - 128) / 128.0;
    const int64_t n = std::min(dst.count(), src.count());
    for (int64_t i = 0; i < n; i++) {
        const uint32_t p = src.pixels[i];
        double h = 0, s = 0, v = 0;
        if (rgb_to_hsv_value(static_cast<int32_t>(p & 0xFFFFFF), h, s, v)) {
            // Hue stops at 0 or 360 instead of wrapping round: 300 shifted by 90 ends at 360.
            h = std::clamp(h + dh, 0.0, 360.0);
            s = std::clamp(s + ds, 0.0, 1.0);
        } else {
            // A grey pixel has no hue to strengthen, so its saturation stays 0 and just its
            // brightness shifts.
            h = 0;
            s = 0;
        }
        v = std::clamp(v + dv, 0.0, 1.0);
        dst.pixels[i] = (p & T_MASK) | static_cast<uint32_t>(hsv_to_rgb_value(h, s, v));
    }
}

// ---- two images ----------------------------------------------------------------

void effect_difference_image(const ImageView& dst, const ImageView& other, const ImageView& src) {
    // The parameters put the other image before the source, unlike effect_gradcol. The third one
    // supplies the top byte and the pixels outside the overlap.
    combine(dst, src, other, 0, 0,
            [](uint32_t c, uint32_t o) { return per_channel(c, o, [](int32_t a, int32_t b) { return std::abs(a - b); }); });
}

// A value of 128 in the other image adds 255 - 255 = 0 and is neutral; 0 gives black, and 255 adds
// 253. As in effect_difference_image, the source is the third parameter.
void effect_gradmul(const ImageView& dst, const ImageView& other, const ImageView& src) {
    combine(dst, src, other, 0, 0, [](uint32_t c, uint32_t o) {
        return per_channel(c, o, [](int32_t a, int32_t b) { return clamp255(a + b * 255 / 128 - 255); });
    });
}

// Multiplies like effect_multiply, but with a factor taken from the other image per pixel; 128 is
// neutral again.
void effect_gradcol(const ImageView& dst, const ImageView& src, const ImageView& other) {
    combine(dst, src, other, 0, 0, [](uint32_t c, uint32_t o) {
        return per_channel(c, o, [](int32_t a, int32_t b) { return std::min((a * b) >> 7, 255); });
    });
}

void effect_add(const ImageView& dst, const ImageView& src, const ImageView& other, int32_t ox, int32_t oy) {
    // combine needs offsets that are not negative, so such offsets are raised to 0.
    combine(dst, src, other, std::max(ox, 0), std::max(oy, 0), [](uint32_t c, uint32_t o) {
        return per_channel(c, o, [](int32_t a, int32_t b) { return std::min(a + b, 255); });
    });
}

void effect_mix(const ImageView& dst, const ImageView& src, const ImageView& other, int32_t ox, int32_t oy) {
    combine(dst, src, other, std::max(ox, 0), std::max(oy, 0), [](uint32_t c, uint32_t o) {
        // The other image's top byte weighs the source: 0 shows the other pixel, 255 keeps the
        // source. With a = 100, b = 200 and to = 51 the channel is (200 * 204 + 100 * 51) / 255 =
        // 180.
        const int32_t to = static_cast<int32_t>(o >> 24);
        auto mix = [to](int32_t a, int32_t b) { return (b * (255 - to) + a * to) / 255; };
        return (c & T_MASK) | rgb(mix(red(c), red(o)), mix(green(c), green(o)), mix(blue(c), blue(o)));
    });
}

// ---- gradients -------------------------------------------------------------------

namespace {

// Past this size the distances are computed directly: the table would pass 16 MB.
constexpr int32_t DISTANCE_LIMIT = 2048;
// Square table of whole distances from (0, 0), kept between calls and never shrunk; distance_size
// is both its side and its row stride.
std::vector<int32_t> distances;
int32_t distance_size = 0;

// The 64-bit parameters keep the squares from overflowing; the root is truncated.
inline int32_t distance(int64_t i, int64_t j) { return static_cast<int32_t>(std::sqrt(static_cast<double>(i * i + j * j))); }

// The colours c1 + i * delta div len for i in 0 .. len - 1, opaque.
void gradient_ramp(std::vector<uint32_t>& out, int64_t len, int32_t c1, int32_t c2) {
    // At least one entry is allocated, even for a length of zero.
    out.resize(static_cast<size_t>(std::max<int64_t>(len, 1)));
    const int64_t r = red(c1), g = green(c1), b = blue(c1);
    const int64_t dr = red(c2) - r, dg = green(c2) - g, db = blue(c2) - b;
    // Dividing by len rather than len - 1 means that c2 is approached but not reached: a channel
    // going from 0 to 255 over 4 steps takes 0, 63, 127 and 191.
    for (int64_t i = 0; i < len; i++)
        out[static_cast<size_t>(i)] = rgb(static_cast<int32_t>(r + i * dr / len), static_cast<int32_t>(g + i * dg / len),
                                          static_cast<int32_t>(b + i * db / len));
}

}  // namespace

// Returns null above the limit, leaving stride unset, and the caller then computes distances
// itself. The table may be larger than n from an earlier call, so it must be indexed with stride,
// not n. A later call that grows the table invalidates the pointer.
const int32_t* distance_table(int32_t n, int32_t* stride) {
    if (n > DISTANCE_LIMIT) return nullptr;
    if (n > distance_size) {
        std::vector<int32_t> grown(static_cast<size_t>(n) * static_cast<size_t>(n));
        // The old rows are copied one by one because the row stride changes from distance_size to
        // n.
        for (int32_t i = 0; i < distance_size; i++)
            std::memcpy(&grown[static_cast<size_t>(i) * static_cast<size_t>(n)],
                        &distances[static_cast<size_t>(i) * static_cast<size_t>(distance_size)],
                        sizeof(int32_t) * static_cast<size_t>(distance_size));
        // Fills just what the copy left out: old rows start past the old square, new rows at
        // column 0. Distance is symmetric, so each value is also written to its mirrored cell.
        // Growing from 2 to 3 computes column 2 of rows 0 and 1, then the whole of row 2.
        for (int32_t i = 0; i < n; i++)
            for (int32_t j = i < distance_size ? distance_size : 0; j < n; j++) {
                const int32_t d = distance(i, j);
                grown[static_cast<size_t>(i) * static_cast<size_t>(n) + static_cast<size_t>(j)] = d;
                grown[static_cast<size_t>(j) * static_cast<size_t>(n) + static_cast<size_t>(i)] = d;
            }
        distances.swap(grown);
        distance_size = n;
    }
    *stride = distance_size;
    return distances.data();
}

// Without a pair the ramp runs left to right. With one, a zero py gives a horizontal ramp and a
// zero px a vertical one, a negative value reversing the direction. Other pairs, 0x0 among them,
// spread the colours by distance from a corner.
void effect_gradient(const ImageView& dst, bool has_pair, int32_t px, int32_t py, int32_t c1, int32_t c2) {
    const int32_t w = dst.w, h = dst.h;
    // Sizes below 1 must leave here, since w and h are divisors further down.
    if (w < 1 || h < 1) return;
    std::vector<uint32_t> ramp;
    const bool horizontal = !has_pair || (py == 0 && px != 0);
    const bool vertical = has_pair && px == 0 && py != 0;
    if (horizontal) {
        gradient_ramp(ramp, w, c1, c2);
        const bool reversed = has_pair && px < 0;
        for (int32_t y = 0; y < h; y++) {
            uint32_t* __restrict d = dst.row(y);
            for (int32_t x = 0; x < w; x++) d[x] = ramp[static_cast<size_t>(reversed ? w - 1 - x : x)];
        }
        return;
    }
    if (vertical) {
        gradient_ramp(ramp, h, c1, c2);
        for (int32_t y = 0; y < h; y++) {
            const uint32_t p = ramp[static_cast<size_t>(py < 0 ? h - 1 - y : y)];
            uint32_t* __restrict d = dst.row(y);
            for (int32_t x = 0; x < w; x++) d[x] = p;
        }
        return;
    }
    // Both coordinates are scaled into 0 .. n - 1, with n the shorter side, so one n x n table
    // serves any shape and dmax is the diagonal of that square.
    const int32_t n = std::min(w, h);
    const int64_t dmax = std::max<int64_t>(static_cast<int64_t>(n * 1.4142135624), 1);
    // The colour of every distance 0 .. dmax, so that a pixel costs one lookup.
    std::vector<uint32_t> by_distance(static_cast<size_t>(dmax + 1));
    {
        const int64_t r = red(c1), g = green(c1), b = blue(c1);
        const int64_t dr = red(c2) - r, dg = green(c2) - g, db = blue(c2) - b;
        for (int64_t d = 0; d <= dmax; d++)
            by_distance[static_cast<size_t>(d)] = rgb(static_cast<int32_t>(r + d * dr / dmax),
                                                      static_cast<int32_t>(g + d * dg / dmax),
                                                      static_cast<int32_t>(b + d * db / dmax));
    }
    int32_t stride = 0;
    const int32_t* table = distance_table(n, &stride);
    // The signs choose the corner where c1 starts: 1x1 is the top left, -1x-1 the bottom right.
    const bool from_top = py >= 0, from_left = px > 0;
    std::vector<int32_t> columns(static_cast<size_t>(w));
    for (int32_t x = 0; x < w; x++) {
        const int64_t c = from_left ? x : w - 1 - x;
        // Shrinks the longer side to the shorter: at 200 x 100, column 150 counts as 75. For tall
        // faces the row is scaled below instead. The columns are worked out once, ahead of the row
        // loop.
        columns[static_cast<size_t>(x)] = static_cast<int32_t>(w > h ? c * h / w : c);
    }
    for (int32_t y = 0; y < h; y++) {
        const int64_t r0 = from_top ? y : h - 1 - y;
        const auto r = static_cast<int32_t>(w > h ? r0 : r0 * w / h);
        uint32_t* __restrict d = dst.row(y);
        for (int32_t x = 0; x < w; x++) {
            const int32_t c = columns[static_cast<size_t>(x)];
            // The table is symmetric, so column before row gives the same distance. Without a
            // table the same truncated value is computed directly.
            const int64_t dist = table ? table[int64_t{c} * stride + r] : distance(c, r);
            d[x] = by_distance[static_cast<size_t>(std::min(dist, dmax))];
        }
    }
}

// ---- colour forms ------------------------------------------------------------------

int32_t luma_colour(int32_t c, int32_t n) {
    // -1 means no colour and passes through these functions unchanged; treated as a pixel it would
    // count as white.
    if (c == -1) return -1;
    n = std::clamp(n, -255, 255);
    return static_cast<int32_t>(rgb(clamp255(red(c) + n), clamp255(green(c) + n), clamp255(blue(c) + n)));
}

int32_t tint_colour(int32_t c, int32_t angle) {
    if (c == -1) return -1;
    // Tint keeps the top byte of its input, so it is masked off to return a plain RGB value.
    return static_cast<int32_t>(Tint(angle)(static_cast<uint32_t>(c)) & 0xFFFFFF);
}

int32_t grayscale_colour(int32_t c) {
    if (c == -1) return -1;
    return static_cast<int32_t>(0x010101u * static_cast<uint32_t>(grey_of(static_cast<uint32_t>(c))));
}

int32_t invert_colour(int32_t c) { return c == -1 ? -1 : (c ^ 0xFFFFFF) & 0xFFFFFF; }

int32_t colorize_colour(int32_t c, int32_t tint) {
    if (c == -1) return -1;
    const Colorize z(tint);
    // The largest channel is the brightness, as in effect_colorize; the saturation is the tint's
    // own, as that function has it at level 255.
    const int32_t m = std::max({red(c), green(c), blue(c)});
    return z.saturated ? hsv_to_rgb_value(z.h, z.s, m * z.v / 255) : z.grey(m);
}
