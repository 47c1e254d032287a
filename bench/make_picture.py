#!/usr/bin/python3
"""The picture of the image benchmarks: 4000 x 3000, a gradient blended with
seeded noise, as bench/out/picture.png and picture.jpg. Then the number of
repeats of each benchmark, so that PIL needs about a second for it:
bench/out/NAME.repeats."""
import io
import math
import random
import time
from pathlib import Path

from PIL import Image

OUT = Path(__file__).resolve().parent / "out"
OUT.mkdir(exist_ok=True)
W, H = 4000, 3000

if not (OUT / "picture.png").exists():
    noise = Image.frombytes("RGB", (W, H), random.Random(28).randbytes(W * H * 3))
    ramp = Image.linear_gradient("L").resize((W, H))
    gradient = Image.merge("RGB", (ramp, ramp.transpose(Image.Transpose.ROTATE_180), ramp.transpose(Image.Transpose.FLIP_LEFT_RIGHT)))
    picture = Image.blend(gradient, noise, 0.25)
    picture.save(OUT / "picture.png")
    picture.save(OUT / "picture.jpg", quality=90)


def seconds(action):
    start = time.perf_counter()
    action()
    return time.perf_counter() - start


png = OUT / "picture.png"
jpg = OUT / "picture.jpg"
loaded = Image.open(png)
loaded.load()
once = {
    "png_decode": seconds(lambda: Image.open(png).load()),
    "png_encode": seconds(lambda: loaded.save(io.BytesIO(), "PNG")),
    "jpeg_decode": seconds(lambda: Image.open(jpg).load()),
}
for name, t in once.items():
    (OUT / f"{name}.repeats").write_text(str(max(1, math.ceil(1.0 / t))))
