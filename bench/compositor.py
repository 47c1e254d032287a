# compositor: a 1000x800 picture of 1,000 bevelled boxes with short texts, five renders
from PIL import Image, ImageDraw, ImageFont

seed = 1


def rnd(n):
    global seed
    seed = (seed * 75 + 74) % 65537
    return seed % n


font = ImageFont.truetype("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 11)
boxes = [(rnd(920), rnd(770), "Face %d" % i) for i in range(1, 1001)]
light, dark, body = (223, 223, 255), (97, 97, 137), (200, 200, 230)
for _ in range(5):
    image = Image.new("RGB", (1000, 800), (255, 255, 255))
    draw = ImageDraw.Draw(image)
    for x, y, text in boxes:
        w, h = 80, 24
        draw.rectangle([x, y, x + w - 1, y + h - 1], fill=dark)
        draw.polygon([(x, y), (x + w - 1, y), (x + w - 3, y + 1), (x + 1, y + h - 3), (x, y + h - 1)], fill=light)
        draw.rectangle([x + 2, y + 2, x + w - 3, y + h - 3], fill=body)
        tw = draw.textlength(text, font=font)
        draw.text((x + (w - tw) / 2, y + 6), text, font=font, fill=(0, 0, 0))
print("%dx%d" % image.size)
