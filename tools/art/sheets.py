"""The header microprint strip and the selection sheet.

menu-microprint.png (256 x 40) is shown as it is behind the page title: faint
micro lettering in a 3 x 5 pixel alphabet drawn here, hairlines and tick marks.
selection-atlas.png (256 x 128) holds the Next-row arrow at (200, 0) and white
pieces for selection cursors and wheel bars, which the background scene tints;
README.md lists the regions.
"""

import os

import numpy as np
from PIL import Image

from raster import AMBER, BONE, GAME_DIR, Layer, clear, paint, paint_gradient, save_png

# A 3 x 5 pixel alphabet: five rows of three bits, most significant bit left.
MICRO_GLYPHS = {
    "A": "010101111101101", "B": "110101110101110", "C": "011100100100011",
    "D": "110101101101110", "E": "111100110100111", "F": "111100110100100",
    "G": "011100101101011", "H": "101101111101101", "I": "111010010010111",
    "J": "001001001101010", "K": "101101110101101", "L": "100100100100111",
    "M": "101111111101101", "N": "110101101101101", "O": "010101101101010",
    "P": "110101110100100", "Q": "010101101110011", "R": "110101110101101",
    "S": "011100010001110", "T": "111010010010010", "U": "101101101101111",
    "V": "101101101101010", "W": "101101111111101", "X": "101101010101101",
    "Y": "101101010010010", "Z": "111001010100111",
    "0": "111101101101111", "1": "010110010010111", "2": "110001010100111",
    "3": "110001010001110", "4": "101101111001001", "5": "111100110001110",
    "6": "011100111101111", "7": "111001010010010", "8": "111101111101111",
    "9": "111101111001110", "-": "000000111000000", ".": "000000000000010",
    "/": "001001010100100", ":": "000010000010000", "#": "101111101111101",
    "+": "000010111010000", " ": "000000000000000",
}

MICROPRINT_SIZE = (256, 40)
SELECTION_SIZE = (256, 128)
NEXT_ARROW = (200, 0, 30, 30)


def _micro_text(rgba, x, y, text, colour, alpha):
    """Writes text in the 3 x 5 alphabet, 4 px per character."""
    for char in text:
        bits = MICRO_GLYPHS[char]
        for i, bit in enumerate(bits):
            if bit == "1":
                px, py = x + i % 3, y + i // 3
                if 0 <= px < rgba.shape[1] and 0 <= py < rgba.shape[0]:
                    rgba[py, px] = colour + (alpha,)
        x += 4
    return x


# Everything is drawn above row 29: the strip sits at stage y 93, and the
# rotation table's column heads start at y 122, under its lower end.
MICROPRINT_LAST_ROW = 28


def microprint():
    w, h = MICROPRINT_SIZE
    a = np.zeros((h, w, 4), dtype=np.uint8)
    bone = BONE
    amber = AMBER
    # A hairline under the title with tick marks every 8 px, longer every 32.
    a[10, 0:224] = bone + (70,)
    for x in range(0, 224, 8):
        length = 4 if x % 32 == 0 else 2
        a[11:11 + length, x] = bone + (90 if length == 4 else 60,)
    a[9:13, 226:254] = amber + (150,)
    a[10:12, 228:252] = amber + (210,)
    _micro_text(a, 0, 16, "TESSARIN LOBBY NETWORK / SERVER CONTROL", bone, 120)
    x = _micro_text(a, 0, 22, "REV 2.18.7", amber, 170)
    _micro_text(a, x + 6, 22, "SECTOR 04 - GRID 7A:113 - LINK", bone, 95)
    # A short bar code at the right end: widths from a fixed pattern.
    pattern = [1, 2, 1, 1, 3, 1, 2, 1, 1, 2, 3, 1, 1, 2, 1]
    x = 198
    for i, width in enumerate(pattern):
        if i % 2 == 0:
            a[16:27, x:x + width] = bone + (105,)
        x += width
    a[MICROPRINT_LAST_ROW, 0:96] = bone + (45,)
    a[MICROPRINT_LAST_ROW, 96:112] = amber + (140,)
    return Image.fromarray(a, "RGBA")


def _next_arrow():
    """The Next row's arrow: a bone ring around a right-pointing head."""
    _, _, w, h = NEXT_ARROW
    img = clear(w, h)
    c = w / 2
    shape = Layer(w, h)
    shape.ring(c, c, 13.2, 11.2)
    shape.polygon([(c - 4.2, c - 6.6), (c + 6.4, c), (c - 4.2, c + 6.6)])
    paint(img, shape.grown(1.0).blurred(0.7), (10, 12, 14), 0.6)
    paint_gradient(img, shape, (255, 251, 243), (232, 220, 200))
    return img


def selection_atlas():
    w, h = SELECTION_SIZE
    img = clear(w, h)

    # Cursor plate (0, 0, 192, 40): top-left corner cut at 12 px, white with a
    # brighter top edge so a tint reads as a lit bar.
    plate = Layer(192, 40)
    plate.polygon([(12, 0), (192, 0), (192, 40), (0, 40), (0, 12)])
    piece = clear(192, 40)
    paint_gradient(piece, plate, (255, 255, 255), (214, 214, 214))
    edge = Layer(192, 40)
    edge.polygon([(12, 0), (192, 0), (192, 2), (11, 2), (0, 13), (0, 12)])
    paint(piece, edge, (255, 255, 255))
    img.alpha_composite(piece, (0, 0))

    img.alpha_composite(_next_arrow(), NEXT_ARROW[:2])

    # Corner bracket (232, 0, 24, 24) for frames: an L with a 3 px stroke.
    bracket = Layer(24, 24)
    bracket.rect(0, 0, 24, 3)
    bracket.rect(0, 0, 3, 24)
    piece = clear(24, 24)
    paint(piece, bracket, (255, 255, 255))
    img.alpha_composite(piece, (232, 0))

    # Wheel bar (0, 44, 256, 36): white, fading out at both ends.
    bar = np.zeros((36, 256, 4), dtype=np.uint8)
    bar[..., :3] = 255
    xs = np.arange(256)
    fade = np.clip(np.minimum(xs, 255 - xs) / 48.0, 0, 1)
    body = (fade * 200).astype(np.uint8)
    bar[2:34, :, 3] = body
    bar[1, :, 3] = (fade * 255).astype(np.uint8)
    bar[34, :, 3] = (fade * 120).astype(np.uint8)
    img.alpha_composite(Image.fromarray(bar, "RGBA"), (0, 44))

    # Soft glow (0, 84, 128, 40): an elliptical falloff for cursor halos.
    yy, xx = np.mgrid[0:40, 0:128]
    d = np.sqrt(((xx - 63.5) / 64.0) ** 2 + ((yy - 19.5) / 20.0) ** 2)
    glow = np.zeros((40, 128, 4), dtype=np.uint8)
    glow[..., :3] = 255
    glow[..., 3] = np.round(np.clip(1 - d, 0, 1) ** 2 * 255).astype(np.uint8)
    img.alpha_composite(Image.fromarray(glow, "RGBA"), (0, 84))

    # Row marker (132, 84, 40, 40): a diamond with a hollow centre.
    marker = Layer(40, 40)
    marker.polygon([(20, 6), (34, 20), (20, 34), (6, 20)])
    hole = Layer(40, 40)
    hole.polygon([(20, 12), (28, 20), (20, 28), (12, 20)])
    marker.erase(hole)
    piece = clear(40, 40)
    paint(piece, marker, (255, 255, 255))
    img.alpha_composite(piece, (132, 84))

    # Scroll thumb and track (176, 84, 8, 40) and (188, 84, 8, 40).
    thumb = Layer(8, 40)
    thumb.rect(0, 0, 8, 40)
    piece = clear(8, 40)
    paint_gradient(piece, thumb, (255, 255, 255), (220, 220, 220), angle_deg=0)
    img.alpha_composite(piece, (176, 84))
    piece = clear(8, 40)
    paint(piece, thumb, (255, 255, 255), 0.35)
    img.alpha_composite(piece, (188, 84))
    return img


def build():
    return {
        "menu-microprint.png": microprint(),
        "selection-atlas.png": selection_atlas(),
    }


def write(images):
    for name, image in images.items():
        save_png(image, os.path.join(GAME_DIR, name))
