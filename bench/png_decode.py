# png_decode: a 4000x3000 PNG read and decoded
from PIL import Image

for _ in range(int(open("bench/out/png_decode.repeats").read())):
    picture = Image.open("bench/out/picture.png")
    picture.load()
print("%dx%d" % picture.size)
