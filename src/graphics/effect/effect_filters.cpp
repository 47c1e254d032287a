// The EFFECT filters over pixel neighbourhoods: blur, sharpen, emboss,
// convolve and anti-alias. Each writes a destination apart from its source.
#include <algorithm>
#include <cstring>
#include <vector>

#include "graphics/effect/effect_ops.h"

namespace {

// Neighbourhood filters that read one image and write another of the same size. Blur and sharpen
// share one walker, which hands each channel's centre value and the sum of its four direct
// neighbours to a small formula and copies the outermost pixels unchanged. Emboss and convolve
// weigh a 3 by 3 window and treat the borders themselves, while anti-alias fills wholly
// transparent pixels from their eight neighbours. Source rows are read again after nearby result
// rows are written, so the two images must not share pixels. The top byte of a pixel is its
// transparency, 255 meaning invisible.
inline int32_t clamp255(int32_t v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

// Needs at least one row and one column. five_point() calls it only when both sides are 3 or more.
void copy_border(const ImageView& dst, const ImageView& src) {
    const size_t row = sizeof(uint32_t) * static_cast<size_t>(src.w);
    std::memcpy(dst.row(0), src.row(0), row);
    std::memcpy(dst.row(src.h - 1), src.row(src.h - 1), row);
    for (int32_t y = 1; y < src.h - 1; y++) {
        dst.row(y)[0] = src.row(y)[0];
        dst.row(y)[src.w - 1] = src.row(y)[src.w - 1];
    }
}

// The five-point filters: f(centre, above + below + left + right) per channel.
template <class F>
void five_point(const ImageView& dst, const ImageView& src, F f) {
    // Below 3 pixels on a side there is no inner pixel with all four neighbours, so the image is
    // copied as it is.
    if (src.w < 1 || src.h < 1) return;
    if (src.w < 3 || src.h < 3) {
        std::memcpy(dst.pixels, src.pixels, sizeof(uint32_t) * static_cast<size_t>(src.count()));
        return;
    }
    copy_border(dst, src);
    const int32_t w = src.w;
    for (int32_t y = 1; y < src.h - 1; y++) {
        // The __restrict promises hold only while dst and src are separate images.
        const uint32_t* __restrict up = src.row(y - 1);
        const uint32_t* __restrict mid = src.row(y);
        const uint32_t* __restrict down = src.row(y + 1);
        uint32_t* __restrict d = dst.row(y);
        for (int32_t x = 1; x < w - 1; x++) {
            const uint32_t c = mid[x], a = up[x], b = down[x], l = mid[x - 1], r = mid[x + 1];
            const int32_t sr = static_cast<int32_t>((a >> 16 & 255) + (b >> 16 & 255) + (l >> 16 & 255) + (r >> 16 & 255));
            const int32_t sg = static_cast<int32_t>((a >> 8 & 255) + (b >> 8 & 255) + (l >> 8 & 255) + (r >> 8 & 255));
            const int32_t sb = static_cast<int32_t>((a & 255) + (b & 255) + (l & 255) + (r & 255));
            // The centre's top byte is kept. The results of f are shifted in without a mask, so f
            // must return 0 to 255 or it would spill into the next channel.
            d[x] = (c & 0xFF000000) | static_cast<uint32_t>(f(static_cast<int32_t>(c >> 16 & 255), sr)) << 16 |
                   static_cast<uint32_t>(f(static_cast<int32_t>(c >> 8 & 255), sg)) << 8 |
                   static_cast<uint32_t>(f(static_cast<int32_t>(c & 255), sb));
        }
    }
}

inline int32_t channel(uint32_t p, int shift) { return static_cast<int32_t>(p >> shift & 255); }

}  // namespace

void effect_blur(const ImageView& dst, const ImageView& src) {
    // Five values of at most 255 sum to 1275, and 1275 / 5 is 255, so no clamp is needed. A centre
    // of 100 among four 50s gives 300 / 5 = 60.
    five_point(dst, src, [](int32_t c, int32_t around) { return (c + around) / 5; });
}

void effect_sharpen(const ImageView& dst, const ImageView& src) {
    // Twice the centre less the neighbours' mean. A flat 100 stays (800 - 400) / 4 = 100, while
    // 200 among four 100s gives 300 and is limited to 255.
    five_point(dst, src, [](int32_t c, int32_t around) { return clamp255((8 * c - around) / 4); });
}

// The relief sums are formed twice, once for the range and once for the
// result, instead of keeping three integers per pixel.
void effect_emboss(const ImageView& dst, const ImageView& src) {
    const int32_t w = src.w, h = src.h;
    if (w < 1 || h < 1) return;
    // Column numbers limited to the image, stored one place to the right: xs[x] is the left
    // neighbour of x and xs[x + 2] the right one. At x = 0 the left neighbour is column 0 itself.
    std::vector<int32_t> xs(static_cast<size_t>(w) + 2);
    for (int32_t x = -1; x <= w; x++) xs[static_cast<size_t>(x + 1)] = std::clamp(x, 0, w - 1);
    // Right column minus left column, with the rows weighted 1, 2, 1, giving three sums per pixel
    // from red to blue. Each lies between -1020 and 1020.
    auto sums = [&](int32_t y, int32_t* out) {
        const uint32_t* rows[3] = {src.row(std::max(y - 1, 0)), src.row(y), src.row(std::min(y + 1, h - 1))};
        for (int32_t x = 0; x < w; x++) {
            const int32_t l = xs[static_cast<size_t>(x)], r = xs[static_cast<size_t>(x + 2)];
            for (int ch = 0; ch < 3; ch++) {
                const int shift = 16 - 8 * ch;
                out[3 * x + ch] = channel(rows[0][r], shift) - channel(rows[0][l], shift) +
                                  2 * (channel(rows[1][r], shift) - channel(rows[1][l], shift)) +
                                  channel(rows[2][r], shift) - channel(rows[2][l], shift);
            }
        }
    };
    std::vector<int32_t> line(3 * static_cast<size_t>(w));
    // The smallest starts above any possible sum. The largest starts at 0, so it stays 0 when all
    // sums are negative.
    int32_t mx = 0, mn = 65535;
    for (int32_t y = 0; y < h; y++) {
        sums(y, line.data());
        for (const int32_t s : line) {
            mx = std::max(mx, s);
            mn = std::min(mn, s);
        }
    }
    // A flat image has only zero sums, which would make the range a zero divisor below, so it
    // becomes plain grey.
    if (mx <= mn) {
        std::fill(dst.pixels, dst.pixels + dst.count(), 0x808080u);
        return;
    }
    const int32_t range = mx - mn;
    for (int32_t y = 0; y < h; y++) {
        sums(y, line.data());
        const uint32_t* s = src.row(y);
        uint32_t* d = dst.row(y);
        for (int32_t x = 0; x < w; x++) {
            // Each sum is stretched from mn .. mx to 0 .. 255. With mn = -100 and mx = 300, a sum
            // of 0 becomes 100 * 255 / 400 = 63. The source's top byte is kept.
            uint32_t p = s[x] & 0xFF000000;
            for (int ch = 0; ch < 3; ch++)
                p |= static_cast<uint32_t>((line[static_cast<size_t>(3 * x + ch)] - mn) * 255 / range) << (16 - 8 * ch);
            d[x] = p;
        }
    }
}

void effect_convolve(const ImageView& dst, const ImageView& src, const ConvolveKernel& kernel, double divisor,
                     int32_t offset, bool grey) {
    const int32_t w = src.w, h = src.h;
    if (w < 1 || h < 1) return;
    double ksum = 0;
    for (const double k : kernel.k) ksum += k;
    // A zero divisor stands for the sum of the kernel, so nine ones divide by 9. A result that is
    // negative, zero or not a number falls back to 1.
    double d = divisor == 0 ? ksum : divisor;
    if (!(d > 0)) d = 1;
    // Both comparisons fail for a value that is not a number, so it becomes 0 and never reaches
    // the cast.
    auto limit = [](double v) -> uint32_t { return v >= 255 ? 255 : v > 0 ? static_cast<uint32_t>(v) : 0; };
    // The window moves inside the image at its borders; an image too small
    // for that has each neighbour limited to it.
    auto centre = [](int32_t v, int32_t n) { return n >= 3 ? std::clamp(v, 1, n - 2) : v; };
    for (int32_t y = 0; y < h; y++) {
        const int32_t cy = centre(y, h);
        const uint32_t* rows[3];
        for (int i = 0; i < 3; i++) rows[i] = src.row(std::clamp(cy - 1 + i, 0, h - 1));
        uint32_t* out = dst.row(y);
        for (int32_t x = 0; x < w; x++) {
            // With w = 10, column 0 uses the window centred on column 1. With w = 2 the centre
            // stays at 0 and the columns -1, 0, 1 are read as 0, 0, 1.
            const int32_t cx = centre(x, w);
            double sr = 0, sg = 0, sb = 0;
            for (int i = 0; i < 3; i++)
                for (int j = 0; j < 3; j++) {
                    const uint32_t p = rows[i][std::clamp(cx - 1 + j, 0, w - 1)];
                    const double k = kernel.k[3 * i + j];
                    if (grey) {
                        const int32_t g = std::min((channel(p, 16) + channel(p, 8) + channel(p, 0)) / 3, 255);
                        sr += k * g;
                        sg += k * g;
                        sb += k * g;
                    } else {
                        sr += k * channel(p, 16);
                        sg += k * channel(p, 8);
                        sb += k * channel(p, 0);
                    }
                }
            // The offset is added after the division. The result's top byte is 0 whatever the
            // source had.
            out[x] = limit(sr / d + offset) << 16 | limit(sg / d + offset) << 8 | limit(sb / d + offset);
        }
    }
}

void effect_anti_alias(const ImageView& dst, const ImageView& src) {
    static constexpr int32_t dys[8] = {-1, -1, -1, 0, 0, 1, 1, 1}, dxs[8] = {-1, 0, 1, -1, 1, -1, 0, 1};
    // Four diagonals of 8 and four direct neighbours of 17 add up to 100, hence the division by
    // 100 below.
    static constexpr int32_t weights[8] = {8, 17, 8, 17, 17, 8, 17, 8};
    static constexpr bool orthogonal[8] = {false, true, false, true, true, false, true, false};
    const int32_t w = src.w, h = src.h;
    for (int32_t y = 0; y < h; y++) {
        const uint32_t* s = src.row(y);
        uint32_t* d = dst.row(y);
        for (int32_t x = 0; x < w; x++) {
            d[x] = s[x];
            // Only wholly transparent pixels are candidates; the others keep the copy just made.
            if (s[x] >> 24 != 255) continue;
            uint32_t around[8];
            int solid = 0;
            for (int k = 0; k < 8; k++) {
                const int32_t ny = y + dys[k], nx = x + dxs[k];
                // Places outside the image count as wholly transparent.
                around[k] = ny >= 0 && ny < h && nx >= 0 && nx < w ? src.row(ny)[nx] : 0xFF000000u;
                if (orthogonal[k] && around[k] >> 24 != 255) solid++;
            }
            // At least two visible direct neighbours are required, which also makes wsum at least
            // 34, so the divisions below cannot be by zero.
            if (solid < 2) continue;
            int32_t wsum = 0, r = 0, g = 0, b = 0, opacity = 0;
            for (int k = 0; k < 8; k++) {
                const int32_t t = static_cast<int32_t>(around[k] >> 24);
                opacity += weights[k] * (255 - t);
                // A transparent neighbour lowers the opacity but must not lend its unseen colour.
                if (t == 255) continue;
                wsum += weights[k];
                r += weights[k] * channel(around[k], 16);
                g += weights[k] * channel(around[k], 8);
                b += weights[k] * channel(around[k], 0);
            }
            // Two opaque direct neighbours and nothing else give an opacity of 34 * 255 / 100 =
            // 86, so the transparency is 169. The colour is averaged over the visible neighbours
            // alone.
            d[x] = static_cast<uint32_t>(255 - opacity / 100) << 24 | static_cast<uint32_t>(r / wsum) << 16 |
                   static_cast<uint32_t>(g / wsum) << 8 | static_cast<uint32_t>(b / wsum);
        }
    }
}
