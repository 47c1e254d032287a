# png_encode: a 4000x3000 picture encoded as PNG
from PIL import Image

picture = Image.open("bench/out/picture.png")
picture.load()
for _ in range(int(open("bench/out/png_encode.repeats").read())):
    picture.save("bench/out/theirs.png")
print("%dx%d" % picture.size)
