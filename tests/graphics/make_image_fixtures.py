#!/usr/bin/python3
"""Image fixtures for the codec tests, made at test time with the pixels each
must decode to. PIL writes the JPEG and GIF files; the PNG and BMP forms it
cannot write are built here with struct and zlib.

Usage: make_image_fixtures.py DIR
For each fixture NAME it writes NAME.<ext> and either NAME.pixels (frame
count, then per frame width, height and the pixels, all 32-bit
little-endian, a pixel T<<24 | R<<16 | G<<8 | B) or NAME.error (the decoder
must raise 516)."""
import io
import os
import struct
import subprocess
import sys
import zlib

from PIL import Image

OUT = sys.argv[1]
MAGICK = "/usr/bin/convert"


def pixel(r, g, b, t=0):
    return t << 24 | r << 16 | g << 8 | b


def emit(name, ext, data, frames=None):
    with open(os.path.join(OUT, name + "." + ext), "wb") as f:
        f.write(data)
    if frames is None:
        open(os.path.join(OUT, name + ".error"), "wb").close()
        return
    out = struct.pack("<I", len(frames))
    for w, h, px in frames:
        assert len(px) == w * h, name
        out += struct.pack("<II", w, h) + struct.pack("<%dI" % len(px), *px)
    with open(os.path.join(OUT, name + ".pixels"), "wb") as f:
        f.write(out)


# ---- BMP ----------------------------------------------------------------------

PAL16 = [(i * 16, 255 - i * 16, (i * 37) & 255) for i in range(16)]
PAL256 = [(i, (i * 7) & 255, 255 - i) for i in range(256)]


def bmp_file(width, height, bits, palette, data, compression=0, os2=False):
    if os2:
        info = struct.pack("<IHHHH", 12, width, height, 1, bits)
        pal = b"".join(struct.pack("BBB", b, g, r) for r, g, b in palette)
    else:
        info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, compression, len(data), 2835, 2835,
                           len(palette), 0)
        pal = b"".join(struct.pack("BBBB", b, g, r, 0) for r, g, b in palette)
    offset = 14 + len(info) + len(pal)
    head = b"BM" + struct.pack("<IHHI", offset + len(data), 0, 0, offset)
    return head + info + pal + data


def pack_row(indexes, bits):
    out = bytearray()
    acc, n = 0, 0
    for i in indexes:
        acc = acc << bits | i
        n += bits
        if n == 8:
            out.append(acc)
            acc, n = 0, 0
    if n:
        out.append(acc << (8 - n))
    while len(out) % 4:
        out.append(0)
    return bytes(out)


def indexed_bmp(name, width, height, bits, palette, os2=False, top_down=False):
    rows = [[(x * 3 + y * 5) % len(palette) for x in range(width)] for y in range(height)]
    stored = rows if top_down else rows[::-1]
    data = b"".join(pack_row(r, bits) for r in stored)
    h = -height if top_down else height
    emit(name, "bmp", bmp_file(width, h, bits, palette, data, os2=os2),
         [(width, height, [pixel(*palette[i]) for r in rows for i in r])])


def rgb_bmp(name, width, height, top_down=False):
    rows = [[((x * 40) & 255, (y * 60) & 255, (x * y * 9) & 255) for x in range(width)] for y in range(height)]
    stored = rows if top_down else rows[::-1]
    data = b""
    for r in stored:
        row = b"".join(struct.pack("BBB", b, g, rr) for rr, g, b in r)
        data += row + b"\0" * ((4 - len(row) % 4) % 4)
    emit(name, "bmp", bmp_file(width, -height if top_down else height, 24, [], data),
         [(width, height, [pixel(*c) for r in rows for c in r])])


def bmp_fixtures():
    indexed_bmp("bmp1", 11, 3, 1, [(0, 0, 0), (255, 255, 255)])
    indexed_bmp("bmp4", 7, 3, 4, PAL16)
    indexed_bmp("bmp8", 5, 4, 8, PAL256)
    indexed_bmp("bmp_os2", 6, 2, 8, PAL256, os2=True)
    rgb_bmp("bmp24", 3, 2)
    rgb_bmp("bmp24_1x1", 1, 1)
    rgb_bmp("bmp_top_down", 4, 3, top_down=True)
    rgb = Image.new("RGB", (5, 3))
    rgb.putdata([(x * 50, y * 80, (x * y * 30) & 255) for y in range(3) for x in range(5)])
    buf = io.BytesIO()
    rgb.save(buf, "BMP")
    emit("bmp_pil", "bmp", buf.getvalue(), [(5, 3, [pixel(*c) for c in rgb.getdata()])])
    # RLE8: rows end early with 0 0, leaving the rest black; a literal run of odd length is padded.
    width, height = 6, 3
    data = bytes([3, 5, 0, 0,   0, 3, 1, 2, 3, 0, 2, 9, 0, 0,   6, 7, 0, 1])
    rows = [[5, 5, 5, -1, -1, -1], [1, 2, 3, 9, 9, -1], [7] * 6][::-1]
    px = [0 if i < 0 else pixel(*PAL256[i]) for r in rows for i in r]
    emit("bmp_rle8", "bmp", bmp_file(width, height, 8, PAL256, data, compression=1), [(width, height, px)])
    # RLE4: runs alternate nibbles; literal nibbles padded to a 16-bit word; early row ends.
    width, height = 5, 2
    data = bytes([3, 0x12, 0, 0,   0, 5, 0x34, 0x56, 0x70, 0, 0, 1])
    rows = [[3, 4, 5, 6, 7], [1, 2, 1, -1, -1]]
    px = [0 if i < 0 else pixel(*PAL16[i]) for r in rows for i in r]
    emit("bmp_rle4", "bmp", bmp_file(width, height, 4, PAL16, data, compression=2), [(width, height, px)])
    # ImageMagick's RLE8 at odd widths: its runs cover the row's padding too and are cut at the row's end.
    for width in (1, 5, 7):
        im, idx = p_image(width, 4, PAL256[:6], width)
        im.putdata([(x // 2 + y) % 6 for y in range(4) for x in range(width)])
        source = os.path.join(OUT, "magick_source.png")
        im.save(source)
        target = os.path.join(OUT, "bmp_rle8_magick_w%d.bmp" % width)
        subprocess.run([MAGICK, source, "-type", "Palette", "-compress", "RLE", "BMP3:" + target], check=True)
        os.remove(source)
        with open(target, "rb") as f:
            data = f.read()
        back = Image.open(target)
        assert back.info.get("compression") == 1, "RLE8"
        back = back.convert("RGB")
        assert list(back.getdata()) == list(im.convert("RGB").getdata())
        emit("bmp_rle8_magick_w%d" % width, "bmp", data, [(width, 4, [pixel(*c) for c in back.getdata()])])
    # A run past the end of the image (a second row that a 2x1 image lacks).
    emit("bmp_rle8_past_image", "bmp", bmp_file(2, 1, 8, PAL256, bytes([2, 5, 0, 0, 1, 5, 0, 1]), compression=1))
    # 16 and 32-bit rows are refused.
    emit("bmp16", "bmp", bmp_file(2, 2, 16, [], b"\0" * 8))
    emit("bmp32", "bmp", bmp_file(2, 2, 32, [], b"\0" * 16))
    # A palette index past the colours used.
    emit("bmp_bad_index", "bmp", bmp_file(2, 1, 8, PAL256[:2], bytes([0, 5, 0, 0])))


# ---- GIF ----------------------------------------------------------------------


def gif_palette(n, seed):
    return [((i * 53 + seed) & 255, (i * 91 + seed * 3) & 255, (i * 17 + seed * 7) & 255) for i in range(n)]


def p_image(width, height, palette, seed):
    im = Image.new("P", (width, height))
    flat = [c for rgb in palette for c in rgb]
    im.putpalette(flat + [0] * (768 - len(flat)))
    idx = [(x * 7 + y * 3 + seed) % len(palette) for y in range(height) for x in range(width)]
    im.putdata(idx)
    return im, idx


def gif_fixtures():
    pal = gif_palette(256, 1)
    im, idx = p_image(13, 7, pal, 0)
    buf = io.BytesIO()
    im.save(buf, "GIF", optimize=False, interlace=False)
    emit("gif_one", "gif", buf.getvalue(), [(13, 7, [pixel(*pal[i]) for i in idx])])

    im, idx = p_image(9, 20, pal, 3)
    buf = io.BytesIO()
    im.save(buf, "GIF", optimize=False, interlace=True)
    emit("gif_interlaced", "gif", buf.getvalue(), [(9, 20, [pixel(*pal[i]) for i in idx])])

    im, idx = p_image(6, 5, pal, 2)
    buf = io.BytesIO()
    im.save(buf, "GIF", optimize=False, transparency=4)
    emit("gif_transparent", "gif", buf.getvalue(),
         [(6, 5, [pixel(*pal[i], 255 if i == 4 else 0) for i in idx])])

    # Two frames with palettes of their own: the second has a local table.
    pal2 = gif_palette(256, 77)
    a, ia = p_image(5, 4, pal, 1)
    b, ib = p_image(5, 4, pal2, 9)
    buf = io.BytesIO()
    a.save(buf, "GIF", save_all=True, append_images=[b], optimize=False, disposal=1)
    emit("gif_two", "gif", buf.getvalue(),
         [(5, 4, [pixel(*pal[i]) for i in ia]), (5, 4, [pixel(*pal2[i]) for i in ib])])


# ---- PNG ----------------------------------------------------------------------


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def filter_row(kind, row, prior, bpp):
    out = bytearray([kind])
    for i, x in enumerate(row):
        a = row[i - bpp] if i >= bpp else 0
        b = prior[i]
        c = prior[i - bpp] if i >= bpp else 0
        pred = [0, a, b, (a + b) // 2, paeth(a, b, c)][kind]
        out.append((x - pred) & 255)
    return bytes(out)


def pack_samples(samples, depth):
    if depth == 16:
        return b"".join(struct.pack(">H", s) for s in samples)
    if depth == 8:
        return bytes(samples)
    out = bytearray()
    acc, n = 0, 0
    for s in samples:
        acc = acc << depth | s
        n += depth
        if n == 8:
            out.append(acc)
            acc, n = 0, 0
    if n:
        out.append(acc << (8 - n))
    return bytes(out)


ADAM7 = [(0, 8, 0, 8), (4, 8, 0, 8), (0, 4, 4, 8), (2, 4, 0, 4), (0, 2, 2, 4), (1, 2, 0, 2), (0, 1, 1, 2)]


def png_file(width, height, depth, ctype, samples_at, extra=b"", interlace=False, filters=(0,)):
    """samples_at(x, y) gives the list of samples of one pixel."""
    channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[ctype]
    bpp = max(1, channels * depth // 8)
    passes = ADAM7 if interlace else [(0, 1, 0, 1)]
    raw = b""
    n = 0
    for cx, sx, cy, sy in passes:
        cols = list(range(cx, width, sx))
        rows = list(range(cy, height, sy))
        if not cols or not rows:
            continue
        prior = bytes(len(pack_samples([0] * channels * len(cols), depth)))
        for y in rows:
            row = pack_samples([s for x in cols for s in samples_at(x, y)], depth)
            raw += filter_row(filters[n % len(filters)], row, prior, bpp)
            prior = row
            n += 1
    ihdr = struct.pack(">IIBBBBB", width, height, depth, ctype, 0, 0, 1 if interlace else 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + extra + chunk(b"IDAT", zlib.compress(raw))
            + chunk(b"IEND", b""))


def t_of(alpha16):
    """T is 255 - a at 8 bits, a 16-bit alpha rounded to 8 bits first (an 8-bit a is given as a x 257)."""
    if alpha16 == 0:
        return "clear"
    t = 255 - (alpha16 + 128) // 257
    return None if t == 0 else t


def with_t(rgb, alpha16):
    t = t_of(alpha16)
    if t is None:
        return pixel(*rgb)
    if t == "clear":
        return 0xFF000000
    return pixel(*rgb, t)


def grey8(v, depth):
    return {1: v * 255, 2: v * 85, 4: v * 17, 8: v, 16: v >> 8}[depth]


def png_fixtures():
    w, h = 11, 5
    for depth in (1, 2, 4, 8, 16):
        top = (1 << depth) - 1
        f = lambda x, y: [(x * 5 + y * 3) * (top // 7 + 1) % (top + 1)]
        px = [pixel(*[grey8(f(x, y)[0], depth)] * 3) for y in range(h) for x in range(w)]
        emit("png_grey%d" % depth, "png", png_file(w, h, depth, 0, f, filters=(0, 1, 2, 3, 4)), [(w, h, px)])
    for depth in (8, 16):
        top = (1 << depth) - 1
        f = lambda x, y: [(x * 4099 + y) % (top + 1), (y * 9001 + x * 7) % (top + 1), (x * y * 313) % (top + 1)]
        hb = (lambda v: v >> 8) if depth == 16 else (lambda v: v)
        px = [pixel(*[hb(s) for s in f(x, y)]) for y in range(h) for x in range(w)]
        emit("png_rgb%d" % depth, "png", png_file(w, h, depth, 2, f, filters=(0, 1, 2, 3, 4)), [(w, h, px)])
        fa = lambda x, y: [(x * 4099 + y) % (top + 1), (x * y * 31) % (top + 1)]
        px = []
        for y in range(h):
            for x in range(w):
                g, a = fa(x, y)
                a16 = a if depth == 16 else a * 257
                px.append(with_t([hb(g)] * 3, a16))
        emit("png_grey_alpha%d" % depth, "png", png_file(w, h, depth, 4, fa, filters=(1, 4)), [(w, h, px)])
        fr = lambda x, y: [(x * 4099 + y) % (top + 1), (y * 77) % (top + 1), 33, (x * 3 + y * 40) % (top + 1)]
        px = []
        for y in range(h):
            for x in range(w):
                s = fr(x, y)
                a16 = s[3] if depth == 16 else s[3] * 257
                px.append(with_t([hb(v) for v in s[:3]], a16))
        emit("png_rgba%d" % depth, "png", png_file(w, h, depth, 6, fr, filters=(2, 3)), [(w, h, px)])
    # Alpha edges: 0 gives a transparent black pixel, 128 gives T 127, 1 gives T 254; a 16-bit alpha
    # is rounded to 8 bits (1..128 give T 255 and keep the colour).
    edge = [[10, 20, 30, 0], [10, 20, 30, 128], [10, 20, 30, 255], [10, 20, 30, 1]]
    emit("png_alpha_edges", "png", png_file(4, 1, 8, 6, lambda x, y: edge[x]),
         [(4, 1, [0xFF000000, pixel(10, 20, 30, 127), pixel(10, 20, 30), pixel(10, 20, 30, 254)])])
    edge16 = [[1000, 2000, 3000, 255], [1000, 2000, 3000, 256 * 200], [1000, 2000, 3000, 65535],
              [1000, 2000, 3000, 128], [1000, 2000, 3000, 129], [1000, 2000, 3000, 65407], [1000, 2000, 3000, 0]]
    emit("png_alpha16_edges", "png", png_file(7, 1, 16, 6, lambda x, y: edge16[x]),
         [(7, 1, [pixel(3, 7, 11, 254), pixel(3, 7, 11, 56), pixel(3, 7, 11), pixel(3, 7, 11, 255),
                  pixel(3, 7, 11, 254), pixel(3, 7, 11), 0xFF000000])])
    # Palettes at every depth, with tRNS alphas on the first entries.
    pal = [((i * 40) & 255, (i * 90) & 255, (255 - i * 3) & 255) for i in range(256)]
    for depth in (1, 2, 4, 8):
        n = 1 << depth
        alphas = [0, 128, 200][: max(1, n - 1)]
        trns = chunk(b"tRNS", bytes(alphas))
        plte = chunk(b"PLTE", b"".join(bytes(c) for c in pal[:n]))
        f = lambda x, y: [(x + y * 3) % n]
        px = []
        for y in range(h):
            for x in range(w):
                i = f(x, y)[0]
                a = alphas[i] if i < len(alphas) else 255
                px.append(with_t(pal[i], a * 257))
        emit("png_palette%d" % depth, "png", png_file(w, h, depth, 3, f, extra=plte + trns, filters=(0, 2)),
             [(w, h, px)])
    # tRNS on grey and RGB: a sample equal to it is a transparent black pixel.
    f = lambda x, y: [(x * 30 + y) & 255]
    trns = chunk(b"tRNS", struct.pack(">H", 61))
    px = [0xFF000000 if f(x, y)[0] == 61 else pixel(*[f(x, y)[0]] * 3) for y in range(h) for x in range(w)]
    emit("png_grey_trns", "png", png_file(w, h, 8, 0, f, extra=trns), [(w, h, px)])
    f = lambda x, y: [(x * 1000) & 0xFFFF, 500, (y * 2000) & 0xFFFF]
    trns = chunk(b"tRNS", struct.pack(">HHH", 3000, 500, 4000))
    px = [0xFF000000 if f(x, y) == [3000, 500, 4000] else pixel(*[s >> 8 for s in f(x, y)])
          for y in range(h) for x in range(w)]
    emit("png_rgb16_trns", "png", png_file(w, h, 16, 2, f, extra=trns), [(w, h, px)])
    # Adam7, including passes that have no columns or no rows.
    for (iw, ih) in ((11, 9), (3, 2), (1, 1)):
        f = lambda x, y: [(x * 20) & 255, (y * 30) & 255, (x ^ y) & 255]
        px = [pixel(*f(x, y)) for y in range(ih) for x in range(iw)]
        emit("png_adam7_%dx%d" % (iw, ih), "png", png_file(iw, ih, 8, 2, f, interlace=True, filters=(0, 1, 4)),
             [(iw, ih, px)])
    f = lambda x, y: [(x + y) & 1]
    px = [pixel(*[255 * ((x + y) & 1)] * 3) for y in range(7) for x in range(10)]
    emit("png_adam7_grey1", "png", png_file(10, 7, 1, 0, f, interlace=True, filters=(3,)), [(10, 7, px)])
    # PIL's own file with every alpha, for the round trips (alpha 0 on black, which is what it decodes to).
    ramp = Image.new("RGBA", (256, 2))
    colours = [(i, 255 - i, (i * 7) & 255, i) if i else (0, 0, 0, 0) for i in range(256)]
    ramp.putdata(colours + colours[::-1])
    buf = io.BytesIO()
    ramp.save(buf, "PNG")
    emit("png_alpha_ramp", "png", buf.getvalue(), [(256, 2, [with_t(c[:3], c[3] * 257) for c in ramp.getdata()])])
    # Refused: a filter byte above 4, a palette image without PLTE.
    good = png_file(3, 2, 8, 2, lambda x, y: [1, 2, 3])
    raw = bytearray(zlib.decompress(good[33 + 8: -12 - 4]))
    raw[0] = 5
    bad = good[:33] + chunk(b"IDAT", zlib.compress(bytes(raw))) + chunk(b"IEND", b"")
    emit("png_bad_filter", "png", bad)
    emit("png_no_plte", "png", png_file(3, 2, 8, 3, lambda x, y: [0]))


# ---- JPEG ---------------------------------------------------------------------


def jpeg_fixtures():
    w, h = 64, 48
    rgb = Image.new("RGB", (w, h))
    rgb.putdata([((x * 4) & 255, (y * 5) & 255, ((x + y) * 3) & 255) for y in range(h) for x in range(w)])
    grey = rgb.convert("L")
    for name, im, options in (("jpeg_baseline", rgb, {}), ("jpeg_progressive", rgb, {"progressive": True}),
                              ("jpeg_grey", grey, {})):
        buf = io.BytesIO()
        im.save(buf, "JPEG", quality=85, **options)
        data = buf.getvalue()
        back = Image.open(io.BytesIO(data)).convert("RGB")
        px = [pixel(*c) for c in back.getdata()]
        emit(name, "jpg", data, [(w, h, px)])
    # Four components, each against PIL's conversion of the same file: Adobe CMYK (samples stored
    # inverted), the same file marked YCCK (libjpeg turns it into CMYK), and CMYK without Adobe's
    # marker (read as inverted all the same).
    ink = Image.new("CMYK", (w, h))
    ink.putdata([((x * 4) & 255, (y * 5) & 255, ((x + y) * 3) & 255, (x * y) & 255) for y in range(h) for x in range(w)])
    buf = io.BytesIO()
    ink.save(buf, "JPEG", quality=90)
    adobe = buf.getvalue()
    at = adobe.index(b"Adobe") - 4
    assert adobe[at:at + 2] == b"\xff\xee"
    ycck = adobe[:at + 15] + b"\x02" + adobe[at + 16:]
    plain = adobe[:at + 1] + b"\xef" + adobe[at + 2:]
    for name, data in (("jpeg_cmyk_adobe", adobe), ("jpeg_ycck", ycck), ("jpeg_cmyk_plain", plain)):
        back = Image.open(io.BytesIO(data)).convert("RGB")
        emit(name, "jpg", data, [(w, h, [pixel(*c) for c in back.getdata()])])


bmp_fixtures()
gif_fixtures()
png_fixtures()
jpeg_fixtures()
