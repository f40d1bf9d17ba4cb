"""The 32 x 32 icon layers and the two help button pictures.

Icon layers are greyscale with alpha because the compositor tints them by
multiplying with a palette colour: the disc is a dark grey so that the pale
symbol drawn over it keeps its contrast, the ring and symbols are near white,
and a soft black edge around each symbol separates it from the disc whatever
the tint. The two map-option badges are tinted white, so they carry their own
colours.
"""

import os

from PIL import ImageChops

from raster import GAME_DIR, Layer, clear, paint, paint_gradient, save_png

SIZE = 32
C = SIZE / 2


def _grey_layers(parts):
    """Composites (layer, grey level, opacity) parts into a greyscale RGBA icon."""
    img = clear(SIZE, SIZE)
    for layer, grey, opacity in parts:
        paint(img, layer, (grey, grey, grey), opacity)
    return img


def _with_edge(shape, grey=246, edge=0.6):
    """A near-white shape over a soft dark edge one pixel wide."""
    return _grey_layers([
        (shape.grown(1.1).blurred(0.5), 0, edge),
        (shape, grey, 1.0),
    ])


def disc():
    """A dark, nearly neutral disc: the pale symbol and the coloured ring read
    against it even where a row dims its icon."""
    img = clear(SIZE, SIZE)
    body = Layer(SIZE, SIZE)
    body.circle(C, C, 13.6)
    paint_gradient(img, body, (84, 84, 84), (40, 40, 40))
    # A faint inner bevel: lighter upper rim, darker centre bottom.
    rim = Layer(SIZE, SIZE)
    rim.ring(C, C, 13.6, 12.2)
    paint_gradient(img, rim, (150, 150, 150), (30, 30, 30), opacity=0.55)
    return img


def ring():
    """A broad band, so that the stance's colour shows at a glance."""
    img = clear(SIZE, SIZE)
    band = Layer(SIZE, SIZE)
    band.ring(C, C, 15.6, 12.0)
    paint_gradient(img, band, (255, 255, 255), (214, 214, 214))
    groove = Layer(SIZE, SIZE)
    groove.ring(C, C, 12.5, 12.0)
    paint(img, groove, (40, 40, 40), 0.6)
    return img


def _face(angry):
    """A face filling most of the disc (features scaled about the centre)."""
    k = 1.18

    def at(x, y):
        return (C + (x - C) * k, C + (y - C) * k)

    shape = Layer(SIZE, SIZE)
    shape.circle(C, C, 8.8 * k)
    cut = Layer(SIZE, SIZE)
    if angry:
        cut.line([at(10.6, 11.6), at(14.6, 13.6)], 1.7 * k)
        cut.line([at(21.4, 11.6), at(17.4, 13.6)], 1.7 * k)
        cut.circle(*at(13.0, 15.0), 1.25 * k)
        cut.circle(*at(19.0, 15.0), 1.25 * k)
        cut.arc(*at(C, 24.2), 4.8 * k, 235, 305, 1.8 * k)
    else:
        cut.circle(*at(12.9, 13.4), 1.45 * k)
        cut.circle(*at(19.1, 13.4), 1.45 * k)
        cut.arc(*at(C, 16.0), 4.6 * k, 25, 155, 1.8 * k)
    shape.erase(cut)
    return _with_edge(shape, edge=0.8)


def smiling_face():
    return _face(angry=False)


def angry_face():
    return _face(angry=True)


def sprout():
    shape = Layer(SIZE, SIZE)
    shape.line([(16, 24.2), (16, 18.5), (16.6, 14.2)], 2.0)
    # Two leaves, each a lens between two arcs, drawn as polygons.
    shape.polygon(_leaf((16.2, 17.2), (8.2, 11.0), 3.0))
    shape.polygon(_leaf((16.6, 14.4), (24.6, 7.4), 3.6))
    shape.line([(11.0, 24.6), (21.0, 24.6)], 1.8)
    return _with_edge(shape)


def _leaf(base, tip, bulge, steps=24):
    """A leaf outline from base to tip with curved sides bulging by `bulge` px."""
    bx, by = base
    tx, ty = tip
    dx, dy = tx - bx, ty - by
    length = (dx * dx + dy * dy) ** 0.5
    nx, ny = -dy / length, dx / length
    side_a, side_b = [], []
    for i in range(steps + 1):
        t = i / steps
        off = bulge * 4 * t * (1 - t) * (1 - 0.25 * t)
        px, py = bx + dx * t, by + dy * t
        side_a.append((px + nx * off, py + ny * off))
        side_b.append((px - nx * off, py - ny * off))
    return side_a + side_b[::-1]


def arrow_into_circle():
    shape = Layer(SIZE, SIZE)
    cx, cy = 19.2, 16.0
    shape.ring(cx, cy, 7.6, 5.4)
    gap = Layer(SIZE, SIZE)
    gap.rect(9.0, cy - 3.2, cx, cy + 3.2)
    shape.erase(gap)
    shape.line([(6.0, cy), (15.4, cy)], 2.2)
    shape.polygon([(13.2, cy - 4.4), (19.6, cy), (13.2, cy + 4.4)])
    return _with_edge(shape)


def struck_circle():
    shape = Layer(SIZE, SIZE)
    shape.ring(C, C, 8.9, 6.6)
    slash = Layer(SIZE, SIZE)
    slash.line([(10.6, 10.6), (21.4, 21.4)], 2.3, round_caps=False)
    inner = Layer(SIZE, SIZE)
    inner.circle(C, C, 7.0)
    shape.mask.paste(255, mask=_intersection(slash, inner))
    return _with_edge(shape)


def _intersection(a, b):
    return ImageChops.multiply(a.mask, b.mask)


def key():
    shape = Layer(SIZE, SIZE)
    shape.ring(10.0, 16.0, 6.6, 2.9)
    shape.rounded(15.2, 14.4, 28.2, 17.6, 0.8)
    shape.rect(20.4, 17.0, 22.8, 21.4)
    shape.rect(24.6, 17.0, 27.2, 22.4)
    img = _grey_layers([
        (shape.grown(1.1).blurred(0.5), 0, 0.65),
    ])
    paint_gradient(img, shape, (255, 255, 255), (206, 206, 206))
    shine = Layer(SIZE, SIZE)
    shine.arc(10.0, 16.0, 5.3, 200, 290, 0.9)
    paint(img, shine, (255, 255, 255), 0.8)
    return img


def _badge(fill_top, fill_bottom):
    """A rounded square badge with a dark outline and a faint inner bevel."""
    img = clear(SIZE, SIZE)
    body = Layer(SIZE, SIZE)
    body.rounded(3.5, 3.5, 28.5, 28.5, 5.0)
    paint(img, body.grown(1.0), (12, 15, 17), 0.85)
    paint_gradient(img, body, fill_top, fill_bottom)
    bevel = Layer(SIZE, SIZE)
    bevel.rounded(3.5, 3.5, 28.5, 28.5, 5.0)
    inner = Layer(SIZE, SIZE)
    inner.rounded(4.7, 4.7, 27.3, 27.3, 4.0)
    bevel.erase(inner)
    paint(img, bevel, (255, 255, 255), 0.22)
    return img


def option_target():
    img = _badge((250, 190, 120), (214, 138, 64))
    glyph = Layer(SIZE, SIZE)
    glyph.ring(C, C, 7.4, 5.4)
    glyph.circle(C, C, 1.7)
    for x0, y0, x1, y1 in ((15.0, 6.6, 17.0, 11.4), (15.0, 20.6, 17.0, 25.4),
                           (6.6, 15.0, 11.4, 17.0), (20.6, 15.0, 25.4, 17.0)):
        glyph.rect(x0, y0, x1, y1)
    paint(img, glyph, (30, 26, 22))
    return img


def option_flag():
    img = _badge((178, 206, 206), (104, 138, 142))
    glyph = Layer(SIZE, SIZE)
    glyph.rect(9.6, 7.6, 11.8, 25.0)
    glyph.polygon([(11.4, 8.0), (23.6, 8.0), (20.2, 12.6), (23.6, 17.2), (11.4, 17.2)])
    glyph.rounded(7.2, 23.6, 15.0, 25.6, 0.8)
    paint(img, glyph, (22, 30, 33))
    return img


def _face_button(symbol_colour, draw_symbol):
    """A round pad button: dark face, steel rim, coloured outline symbol."""
    img = clear(SIZE, SIZE)
    shadow = Layer(SIZE, SIZE)
    shadow.circle(C + 0.6, C + 1.0, 14.6)
    paint(img, shadow.blurred(0.8), (0, 0, 0), 0.55)
    rim = Layer(SIZE, SIZE)
    rim.circle(C, C, 14.4)
    paint_gradient(img, rim, (168, 176, 178), (70, 78, 82))
    face = Layer(SIZE, SIZE)
    face.circle(C, C, 12.8)
    paint_gradient(img, face, (50, 58, 63), (24, 29, 32))
    gloss = Layer(SIZE, SIZE)
    gloss.arc(C, C, 11.2, 200, 340, 1.2)
    paint(img, gloss, (255, 255, 255), 0.18)
    symbol = Layer(SIZE, SIZE)
    draw_symbol(symbol)
    paint(img, symbol.grown(0.9).blurred(0.6), symbol_colour, 0.35)
    paint(img, symbol, symbol_colour)
    return img


def help_square():
    def draw(layer):
        outer = Layer(SIZE, SIZE)
        outer.rect(10.4, 10.4, 21.6, 21.6)
        inner = Layer(SIZE, SIZE)
        inner.rect(12.6, 12.6, 19.4, 19.4)
        outer.erase(inner)
        layer.mask.paste(outer.mask)
    return _face_button((217, 140, 221), draw)


def help_circle():
    def draw(layer):
        layer.ring(C, C, 6.6, 4.4)
    return _face_button((239, 86, 88), draw)


# File name → drawing function. The hashes are the sprite tables' layer names.
LAYERS = {
    "icon-9beb12.png": disc,
    "icon-46087c.png": ring,
    "icon-317b89.png": smiling_face,
    "icon-536b6d.png": angry_face,
    "icon-3a75e6.png": sprout,
    "icon-b808e9.png": arrow_into_circle,
    "icon-a899f0.png": struck_circle,
    "icon-08287a.png": key,
    "icon-14db90.png": option_target,
    "icon-24cef0.png": option_flag,
}

PICTURES = {
    "help-square.png": help_square,
    "help-circle.png": help_circle,
}


def build():
    """File name → image for every icon layer and help picture."""
    images = {}
    for name, draw in list(LAYERS.items()) + list(PICTURES.items()):
        image = draw()
        assert image.size == (SIZE, SIZE), name
        images[name] = image
    return images


def write(images):
    for name, image in images.items():
        save_png(image, os.path.join(GAME_DIR, name))

