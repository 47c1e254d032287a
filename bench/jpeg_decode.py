# jpeg_decode: a 4000x3000 JPEG read and decoded
from PIL import Image

for _ in range(int(open("bench/out/jpeg_decode.repeats").read())):
    picture = Image.open("bench/out/picture.jpg")
    picture.load()
print("%dx%d" % picture.size)
