# draw_scene: 1,000 shapes (lines, polygons, gradients, text) into 1024x768, ten renders
import time

import cairo

seed = 1


def rnd(n):
    global seed
    seed = (seed * 75 + 74) % 65537
    return seed % n


def point():
    return (rnd(1024), rnd(768))


colours = [(255, 0, 0), (0, 160, 0), (0, 0, 255), (200, 120, 0), (120, 0, 160), (0, 140, 140)]
scene = []
for i in range(1, 251):
    c = tuple(v / 255 for v in colours[i % 6])
    p = point()
    scene.append((c, point(), point(), p, point()))


def stroke(cr, c):
    cr.set_source_rgb(*c)
    cr.stroke()


start = time.perf_counter()
for _ in range(10):
    surface = cairo.ImageSurface(cairo.FORMAT_RGB24, 1024, 768)
    cr = cairo.Context(surface)
    cr.set_source_rgb(0, 0, 0)
    cr.paint()
    cr.set_line_width(1)
    cr.select_font_face("Liberation Sans")
    cr.set_font_size(12)
    for c, a, b, p, t in scene:
        x, y = p
        cr.move_to(a[0] + 0.5, a[1] + 0.5)
        cr.line_to(b[0] + 0.5, b[1] + 0.5)
        stroke(cr, c)
        cr.move_to(x + 0.5, y + 0.5)
        cr.line_to(x + 40.5, y + 10.5)
        cr.line_to(x + 15.5, y + 35.5)
        cr.close_path()
        cr.set_source_rgb(*c)
        cr.fill_preserve()
        stroke(cr, c)
        gradient = cairo.LinearGradient(x, 0, x + 100, 0)
        gradient.add_color_stop_rgb(0, 1, 0, 0)
        gradient.add_color_stop_rgb(1, 0, 0, 1)
        cr.rectangle(x + 0.5, y + 0.5, 100, 60)
        cr.set_source(gradient)
        cr.fill_preserve()
        stroke(cr, (0, 0, 0))
        cr.move_to(t[0], t[1] + 12)
        cr.set_source_rgb(*c)
        cr.show_text("Vanto draws")
    surface.flush()
print("inner", time.perf_counter() - start)
print(f"{surface.get_width()}x{surface.get_height()}")
