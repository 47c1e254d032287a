# effect_filters: blur, sharpen, contrast 20, rotate 90 and flip on a 4000x3000 picture, three rounds
from PIL import Image, ImageEnhance, ImageFilter

picture = Image.open("bench/out/picture.png")
picture.load()
# The same weights and divisors as the EFFECT words.
blur = ImageFilter.Kernel((3, 3), [0, 1, 0, 1, 1, 1, 0, 1, 0], 5)
sharpen = ImageFilter.Kernel((3, 3), [0, -1, 0, -1, 8, -1, 0, -1, 0], 4)
for _ in range(3):
    blurred = picture.filter(blur)
    sharpened = picture.filter(sharpen)
    contrasted = ImageEnhance.Contrast(picture).enhance((20 + 18) / 18)
    rotated = picture.transpose(Image.Transpose.ROTATE_270)
    flipped = picture.transpose(Image.Transpose.FLIP_LEFT_RIGHT)
print(" ".join("%dx%d" % i.size for i in (blurred, sharpened, contrasted, rotated, flipped)))
