#!/usr/bin/python3
"""Expected pixels of the EFFECT operations, written from their description
alone, on random fixtures (fixed seed). Writes one file of cases:

    <op> <k> <p1> .. <pk> <m>\n      then m input images, then the expected one
    <w> <h>\n<w*h little-endian 32-bit pixels>

Pixels are T<<24 | R<<16 | G<<8 | B (T a transparency)."""
import math
import sys

import numpy as np

rng = np.random.default_rng(20261216)


def tdiv(a, b):
    """Integer division truncating toward zero, on arrays or scalars."""
    a = np.asarray(a, dtype=np.int64)
    b = np.asarray(b, dtype=np.int64)
    return np.sign(a) * np.sign(b) * (np.abs(a) // np.abs(b))


def clamp(v):
    return np.clip(v, 0, 255)


def split(img):
    p = img.astype(np.int64)
    return (p >> 16) & 255, (p >> 8) & 255, p & 255, (p >> 24) & 255


def pack(r, g, b, t):
    r, g, b, t = (np.asarray(x, dtype=np.int64) for x in (r, g, b, t))
    return ((t << 24) | (r << 16) | (g << 8) | b).astype(np.uint32)


def comps(c):
    return (c >> 16) & 255, (c >> 8) & 255, c & 255


def random_image(w, h):
    img = rng.integers(0, 1 << 24, size=(h, w), dtype=np.int64)
    kind = rng.integers(0, 3)
    if kind == 0:
        t = np.zeros((h, w), dtype=np.int64)
    elif kind == 1:
        t = rng.integers(0, 256, size=(h, w))
    else:
        t = rng.choice([0, 255, 128], size=(h, w))
    return ((t << 24) | img).astype(np.uint32)


def random_size():
    return int(rng.integers(1, 65)), int(rng.integers(1, 34))


def random_colour():
    return int(rng.integers(0, 1 << 24))


# ---- HSV, as the compositor defines it ----------------------------------------

def rgb_to_hsv(c):
    r, g, b = (x / 255 for x in comps(c))
    mx, mn = max(r, g, b), min(r, g, b)
    v = mx
    s = 0 if mx == 0 else (mx - mn) / mx
    if s == 0:
        return False, 0.0, 0.0, v
    d = mx - mn
    rc, gc, bc = (mx - r) / d, (mx - g) / d, (mx - b) / d
    h = 0.0
    if mx == r:
        h = 5 + bc if mn == g else 1 - gc
    if mx == g:
        h = 1 + rc if mn == b else 3 - bc
    if mx == b:
        h = 3 + gc if mn == r else 5 - rc
    return True, h * 60, s, v


def hsv_to_rgb(h, s, v):
    if h == 360:
        h = 0
    hh = h / 60
    fi = math.floor(hh)
    f = hh - fi
    p, q, t = v * (1 - s), v * (1 - s * f), v * (1 - s * (1 - f))
    table = {0: (v, t, p), 1: (q, v, p), 2: (p, v, t), 3: (p, q, v), 4: (t, p, v), 5: (v, p, q)}
    rgb = table.get(int(fi) if 0 <= fi <= 5 else -1, (f, s, v))

    def channel(x):
        c = x * 255
        return 0 if c <= 0 else 255 if c >= 255 else int(c)

    r, g, b = (channel(x) for x in rgb)
    return r << 16 | g << 8 | b


# ---- colour operations ------------------------------------------------------------

def luma(img, n):
    r, g, b, t = split(img)
    n = max(-255, min(255, n))
    return pack(clamp(r + n), clamp(g + n), clamp(b + n), t)


def tint(img, a):
    a = max(-180, min(180, a))
    rad = a * 3.14159 / 180
    C, S = int(math.cos(rad) * 256), int(math.sin(rad) * 256)
    r, g, b, t = split(img)
    i = tdiv(70 * r - 59 * g - 11 * b, 100)
    q = tdiv(89 * b - 30 * r - 59 * g, 100)
    y = tdiv(30 * r + 59 * g + 11 * b, 100)
    q2 = tdiv(q * C - i * S, 256)
    i2 = tdiv(q * S + i * C, 256)
    return pack(clamp(y + i2), clamp(y + tdiv(-51 * i - 19 * q2, 100)), clamp(y + q2), t)


def contrast(img, n):
    if n == 0:
        return img.copy()
    r, g, b, t = split(img)
    k = min(abs(n), 128)
    out = []
    for c in (r, g, b):
        m = int(c.sum()) // c.size
        if n > 0:
            out.append(clamp(tdiv((c - m) * (k + 18), 18) + m))
        else:
            out.append(clamp(tdiv((c - m) * 18, k + 25) + m))
    return pack(*out, t)


def grayscale(img):
    r, g, b, t = split(img)
    y = np.trunc((30 * r + 59 * g + 11 * b) * 0.01).astype(np.int64)
    return pack(y, y, y, t)


def invert(img):
    return img ^ np.uint32(0xFFFFFF)


def colorize(img, tint_colour, level):
    ok, h, s, v = rgb_to_hsv(tint_colour)
    table = []
    for i in range(256):
        if ok:
            vi = i * v / 255
            si = ((1 - vi) * (255 - level) + level * s) / 255
            table.append(hsv_to_rgb(h, si, vi))
        else:
            table.append(0x010101 * ((tint_colour & 255) * i // 255))
    table = np.array(table, dtype=np.int64)
    r, g, b, t = split(img)
    m = np.maximum(np.maximum(r, g), b)
    return ((t << 24) | table[m]).astype(np.uint32)


def hsv(img, colour):
    kr, kg, kb = comps(colour)
    dh, ds, dv = (kr - 127) * 1.40625, (kg - 128) / 128, (kb - 128) / 128
    out = img.copy()
    for idx, p in np.ndenumerate(img):
        p = int(p)
        ok, h, s, v = rgb_to_hsv(p & 0xFFFFFF)
        if ok:
            h = min(max(h + dh, 0.0), 360.0)
            s = min(max(s + ds, 0.0), 1.0)
        else:
            h, s = 0.0, 0.0
        v = min(max(v + dv, 0.0), 1.0)
        out[idx] = (p & 0xFF000000) | hsv_to_rgb(h, s, v)
    return out


def multiply(img, colour):
    r, g, b, t = split(img)
    k = comps(colour)
    return pack(*(np.minimum((c * kc) >> 7, 255) for c, kc in zip((r, g, b), k)), t)


def difference(img, colour):
    r, g, b, t = split(img)
    k = comps(colour)
    return pack(*(np.abs(c - kc) for c, kc in zip((r, g, b), k)), t)


def overlap_op(src, other, ox, oy, f):
    out = src.copy()
    h, w = src.shape
    oh, ow = other.shape
    cw, ch = min(ow, w - ox), min(oh, h - oy)
    if cw <= 0 or ch <= 0:
        return out
    s = split(src[oy:oy + ch, ox:ox + cw])
    o = split(other[:ch, :cw])
    out[oy:oy + ch, ox:ox + cw] = f(s, o)
    return out


def difference_image(src, other):
    return overlap_op(src, other, 0, 0, lambda s, o: pack(*(np.abs(a - b) for a, b in zip(s[:3], o[:3])), s[3]))


def gradmul(src, other):
    return overlap_op(src, other, 0, 0,
                      lambda s, o: pack(*(clamp(a + b * 255 // 128 - 255) for a, b in zip(s[:3], o[:3])), s[3]))


def gradcol(src, other):
    return overlap_op(src, other, 0, 0,
                      lambda s, o: pack(*(np.minimum((a * b) >> 7, 255) for a, b in zip(s[:3], o[:3])), s[3]))


def add(src, other, ox, oy):
    ox, oy = max(ox, 0), max(oy, 0)
    return overlap_op(src, other, ox, oy,
                      lambda s, o: pack(*(np.minimum(a + b, 255) for a, b in zip(s[:3], o[:3])), s[3]))


def mix(src, other, ox, oy):
    ox, oy = max(ox, 0), max(oy, 0)
    return overlap_op(src, other, ox, oy,
                      lambda s, o: pack(*((b * (255 - o[3]) + a * o[3]) // 255 for a, b in zip(s[:3], o[:3])), s[3]))


def alphamul(img, n):
    n = max(0, min(255, n))
    r, g, b, t = split(img)
    return pack(r, g, b, 255 - (255 - t) * (255 - n) // 255)


def gradient(w, h, has_pair, px, py, c1, c2):
    k1, k2 = comps(c1), comps(c2)
    delta = [b - a for a, b in zip(k1, k2)]

    def colour(i, n):
        return pack(*(np.int64(a) + tdiv(np.asarray(i) * d, n) for a, d in zip(k1, delta)), 0)

    if not has_pair or (py == 0 and px != 0):
        x = np.arange(w)
        if has_pair and px < 0:
            x = w - 1 - x
        return np.tile(colour(x, w), (h, 1))
    if px == 0 and py != 0:
        y = np.arange(h)
        if py < 0:
            y = h - 1 - y
        return np.tile(colour(y, h)[:, None], (1, w))
    n = min(w, h)
    dmax = max(int(n * 1.4142135624), 1)
    ys, xs = np.mgrid[0:h, 0:w]
    r = ys if py >= 0 else h - 1 - ys
    c = xs if px > 0 else w - 1 - xs
    if w > h:
        c = c * h // w
    else:
        r = r * w // h
    d = np.trunc(np.sqrt((c * c + r * r).astype(np.float64))).astype(np.int64)
    return colour(d, dmax)


# ---- filters ---------------------------------------------------------------------

def five_point(img, f):
    h, w = img.shape
    out = img.copy()
    if w < 3 or h < 3:
        return out
    s = split(img)
    parts = []
    for c in s[:3]:
        centre = c[1:-1, 1:-1]
        around = c[:-2, 1:-1] + c[2:, 1:-1] + c[1:-1, :-2] + c[1:-1, 2:]
        parts.append(f(centre, around))
    out[1:-1, 1:-1] = pack(*parts, s[3][1:-1, 1:-1])
    return out


def blur(img):
    return five_point(img, lambda c, a: (c + a) // 5)


def sharpen(img):
    return five_point(img, lambda c, a: clamp(tdiv(8 * c - a, 4)))


def emboss(img):
    h, w = img.shape
    s = split(img)
    rows = np.clip(np.arange(-1, h + 1), 0, h - 1)
    cols = np.clip(np.arange(-1, w + 1), 0, w - 1)
    sums = []
    for c in s[:3]:
        p = c[rows][:, cols]
        right, left = p[:, 2:], p[:, :-2]
        diff = right - left
        sums.append(diff[:-2] + 2 * diff[1:-1] + diff[2:])
    mx = max(0, max(int(x.max()) for x in sums))
    mn = min(65535, min(int(x.min()) for x in sums))
    if mx <= mn:
        return np.full((h, w), 0x808080, dtype=np.uint32)
    return pack(*((x - mn) * 255 // (mx - mn) for x in sums), s[3])


def convolve(img, kernel, divisor, offset, grey):
    h, w = img.shape
    s = split(img)
    out = np.zeros((h, w), dtype=np.uint32)
    ksum = 0.0
    for k in kernel:
        ksum += k
    d = ksum if divisor == 0 else divisor
    if not d > 0:
        d = 1.0

    def centre(v, n):
        return min(max(v, 1), n - 2) if n >= 3 else v

    for y in range(h):
        for x in range(w):
            cy, cx = centre(y, h), centre(x, w)
            sums = [0.0, 0.0, 0.0]
            for i in range(3):
                for j in range(3):
                    yy = min(max(cy - 1 + i, 0), h - 1)
                    xx = min(max(cx - 1 + j, 0), w - 1)
                    k = kernel[3 * i + j]
                    vals = [int(s[0][yy, xx]), int(s[1][yy, xx]), int(s[2][yy, xx])]
                    if grey:
                        g = min(sum(vals) // 3, 255)
                        vals = [g, g, g]
                    for ch in range(3):
                        sums[ch] += k * vals[ch]
            res = []
            for v in sums:
                v = v / d + offset
                res.append(255 if v >= 255 else int(v) if v > 0 else 0)
            out[y, x] = res[0] << 16 | res[1] << 8 | res[2]
    return out


def anti_alias(img):
    h, w = img.shape
    out = img.copy()
    offsets = [(-1, -1), (-1, 0), (-1, 1), (0, -1), (0, 1), (1, -1), (1, 0), (1, 1)]
    weights = [8, 17, 8, 17, 17, 8, 17, 8]
    for y in range(h):
        for x in range(w):
            if int(img[y, x]) >> 24 != 255:
                continue
            around = []
            for dy, dx in offsets:
                ny, nx = y + dy, x + dx
                around.append(int(img[ny, nx]) if 0 <= ny < h and 0 <= nx < w else 0xFF000000)
            solid = sum(1 for k in (1, 3, 4, 6) if around[k] >> 24 != 255)
            if solid < 2:
                continue
            ws = r = g = b = 0
            opacity = 0
            for p, wt in zip(around, weights):
                t = p >> 24
                opacity += wt * (255 - t)
                if t == 255:
                    continue
                ws += wt
                r += wt * (p >> 16 & 255)
                g += wt * (p >> 8 & 255)
                b += wt * (p & 255)
            out[y, x] = (255 - opacity // 100) << 24 | (r // ws) << 16 | (g // ws) << 8 | (b // ws)
    return out


# ---- geometry ------------------------------------------------------------------------

def shadow(img, smooth):
    h, w = img.shape
    n = 5 if smooth else 4
    big = np.full((h + n, w + n), 0xFF000000, dtype=np.uint32)
    big[:h, :w] = img
    H, W = big.shape
    ts = (big.astype(np.int64) >> 24) & 255
    k = np.full((H, W), 255, dtype=np.int64)
    k[4:, 4:] = 128 + ts[:-4, :-4] * 127 // 255
    if smooth:
        grey = (k * 0x010101).astype(np.uint32)
        k = blur(grey).astype(np.int64) & 255
    out = big.copy()
    for y in range(4, H):
        for x in range(4, W):
            p = int(big[y, x])
            t = p >> 24
            if t == 0 or ts[y - 4, x - 4] == 255:
                continue
            kk = int(k[y, x])
            d = 65025 - kk * t
            q = (kk * t // 255) << 24
            if d != 0:
                for shift in (0, 8, 16):
                    q |= ((p >> shift & 255) * (255 - t) * 255 // d) << shift
            out[y, x] = q
    return out


def fit(img, W, H):
    h, w = img.shape

    def mapping(n, m):
        if m > n:
            return [j * m // n for j in range(n)]
        out = [0] * n
        for i in range(m):
            for j in range(i * n // m, (i + 1) * n // m):
                out[j] = i
        return out

    return img[np.array(mapping(H, h))][:, np.array(mapping(W, w))]


def tile(img, W, H, ox, oy):
    h, w = img.shape
    out = np.zeros((H, W), dtype=np.uint32)
    j0, j1 = oy // h, (H + h + oy - 1) // h - 1
    i0, i1 = ox // w, (W + w + ox - 1) // w - 1
    for j in range(j0, j1 + 1):
        for i in range(i0, i1 + 1):
            x, y = i * w - ox, j * h - oy
            for yy in range(max(y, 0), min(y + h, H)):
                for xx in range(max(x, 0), min(x + w, W)):
                    out[yy, xx] = img[yy - y, xx - x]
    return out


def flip(img, has_pair, px, py):
    out = img.copy()
    if not has_pair:
        return out[:, ::-1].copy()
    if py != 0:
        out = out[::-1]
    if px != 0:
        out = out[:, ::-1]
    return out.copy()


def reflect(img, px, py):
    h, w = img.shape
    out = img.copy()
    h2, w2 = h // 2, w // 2
    for i in range(h2):
        if py < 0:
            out[i] = out[h - 1 - i]
        elif py > 0:
            out[h - 1 - i] = out[i]
    for j in range(w2):
        if px > 0:
            out[:, w - 1 - j] = out[:, j]
        elif px < 0:
            out[:, j] = out[:, w - 1 - j]
    return out


def rotate(img, angle):
    h, w = img.shape
    if angle == 90:
        out = np.zeros((w, h), dtype=np.uint32)
        for y in range(h):
            for x in range(w):
                out[x, h - 1 - y] = img[y, x]
        return out
    if angle == 270:
        out = np.zeros((w, h), dtype=np.uint32)
        for y in range(h):
            for x in range(w):
                out[w - 1 - x, y] = img[y, x]
        return out
    return img[::-1, ::-1].copy()


# ---- the cases ---------------------------------------------------------------------------

def main():
    out = open(sys.argv[1], "wb")

    def case(op, params, inputs, expected):
        out.write(f"{op} {len(params)} {' '.join(str(p) for p in params)} {len(inputs)}\n".encode())
        for img in inputs + [expected]:
            img = np.ascontiguousarray(img, dtype=np.uint32)
            out.write(f"{img.shape[1]} {img.shape[0]}\n".encode())
            out.write(img.astype("<u4").tobytes())

    sizes = [(1, 1), (2, 2), (3, 3), (4, 1), (1, 4), (64, 33)] + [random_size() for _ in range(4)]
    for w, h in sizes:
        img = random_image(w, h)
        ow, oh = random_size()
        other = random_image(ow, oh)
        same = random_image(w, h)
        n = int(rng.integers(-300, 300))
        c = random_colour()
        case("luma", [n], [img], luma(img, n))
        a = int(rng.integers(-200, 200))
        case("tint", [a], [img], tint(img, a))
        case("contrast", [n], [img], contrast(img, n))
        case("grayscale", [], [img], grayscale(img))
        case("invert", [], [img], invert(img))
        level = int(rng.integers(0, 256))
        grey_tint = 0x010101 * int(rng.integers(0, 256))
        case("colorize", [c, level], [img], colorize(img, c, level))
        case("colorize", [grey_tint, level], [img], colorize(img, grey_tint, level))
        case("hsv", [c], [img], hsv(img, c))
        case("multiply", [c], [img], multiply(img, c))
        case("difference", [c], [img], difference(img, c))
        case("difference_image", [], [img, other], difference_image(img, other))
        case("gradmul", [], [img, other], gradmul(img, other))
        case("gradcol", [], [img, same], gradcol(img, same))
        ox, oy = int(rng.integers(-3, w + 2)), int(rng.integers(-3, h + 2))
        case("add", [ox, oy], [img, other], add(img, other, ox, oy))
        case("mix", [ox, oy], [img, other], mix(img, other, ox, oy))
        case("alphamul", [n], [img], alphamul(img, n))
        c2 = random_colour()
        for px, py, has in [(0, 0, 0), (1, 0, 1), (-1, 0, 1), (0, 1, 1), (0, -1, 1), (1, 1, 1), (-1, -1, 1),
                            (1, -1, 1), (-1, 1, 1), (0, 0, 1)]:
            case("gradient", [has, px, py, c, c2, w, h], [], gradient(w, h, has, px, py, c, c2))
        case("blur", [], [img], blur(img))
        case("sharpen", [], [img], sharpen(img))
        case("emboss", [], [img], emboss(img))
        kernel = [int(k) for k in rng.integers(-3, 4, size=9)]
        divisor = [0, 1, 3, -2][int(rng.integers(0, 4))]
        offset = int(rng.integers(-20, 40))
        for grey in (0, 1):
            case("convolve", kernel + [divisor, offset, grey], [img], convolve(img, kernel, divisor, offset, grey))
        holes = img.copy()
        holes[rng.random(holes.shape) < 0.4] |= np.uint32(0xFF000000)
        case("anti_alias", [], [holes], anti_alias(holes))
        for smooth in (0, 1):
            case("shadow", [smooth], [img], shadow(img, smooth))
        fw, fh = random_size()
        case("fit", [fw, fh], [img], fit(img, fw, fh))
        tx, ty = int(rng.integers(-70, 70)), int(rng.integers(-40, 40))
        case("tile", [fw, fh, tx, ty], [img], tile(img, fw, fh, tx, ty))
        for has, px, py in [(0, 0, 0), (1, 0, 1), (1, 1, 0), (1, 1, 1), (1, 0, 0)]:
            case("flip", [has, px, py], [img], flip(img, has, px, py))
        for px, py in [(1, 0), (-1, 0), (0, 1), (0, -1), (1, 1), (-1, -1), (0, 0)]:
            case("reflect", [px, py], [img], reflect(img, px, py))
        for angle in (90, 180, 270):
            case("rotate", [angle], [img], rotate(img, angle))
    out.close()


if __name__ == "__main__":
    main()
