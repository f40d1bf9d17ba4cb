#!/usr/bin/python3
"""Draws the application icon of Tessarin Control at the usual hicolor sizes.

A slate rounded square with a bone-white tessera (a square tile turned 45
degrees) cut by an amber bar: the lobby's colours, readable at 16 px. Each
size is drawn at 8x and reduced, so edges are smooth and the result is the
same on every run.

Usage: /usr/bin/python3 tools/icon/make-icon.py [output-folder]
(default packaging/icons; writes hicolor/<n>x<n>/apps/<id>.png)
"""
import os
import sys

from PIL import Image, ImageDraw

APP_ID = "org.tessarin.brask2.control"
SIZES = (16, 24, 32, 48, 64, 128, 256, 512)
SLATE_TOP = (52, 62, 66, 255)
SLATE_BOTTOM = (24, 29, 32, 255)
RIM = (120, 132, 134, 255)
BONE = (236, 230, 214, 255)
AMBER = (240, 160, 72, 255)
SCALE = 8


def draw(size):
    big = size * SCALE
    image = Image.new("RGBA", (big, big), (0, 0, 0, 0))
    # Slate body with a vertical shade: a gradient masked by a rounded square.
    shade = Image.new("RGBA", (big, big))
    pixels = shade.load()
    for y in range(big):
        t = y / (big - 1)
        colour = tuple(round(a + (b - a) * t) for a, b in zip(SLATE_TOP, SLATE_BOTTOM))
        for x in range(big):
            pixels[x, y] = colour
    margin = round(big * 0.06)
    radius = round(big * 0.2)
    mask = Image.new("L", (big, big), 0)
    ImageDraw.Draw(mask).rounded_rectangle(
        (margin, margin, big - margin - 1, big - margin - 1), radius=radius, fill=255)
    image.paste(shade, (0, 0), mask)
    pen = ImageDraw.Draw(image)
    rim = max(SCALE, round(big * 0.018))
    pen.rounded_rectangle((margin, margin, big - margin - 1, big - margin - 1),
                          radius=radius, outline=RIM, width=rim)

    # The tessera: a diamond, with a slate notch so it reads as a tile.
    centre = big / 2
    half = big * 0.27
    diamond = [(centre, centre - half), (centre + half, centre),
               (centre, centre + half), (centre - half, centre)]
    pen.polygon(diamond, fill=BONE)
    inner = half * 0.42
    pen.polygon([(centre, centre - inner), (centre + inner, centre),
                 (centre, centre + inner), (centre - inner, centre)], fill=SLATE_BOTTOM)

    # The amber bar under the tile, as under a selected menu row.
    bar_h = max(2 * SCALE, round(big * 0.07))
    bar_top = round(centre + half + big * 0.06)
    pen.rectangle((round(big * 0.24), bar_top, round(big * 0.76), bar_top + bar_h), fill=AMBER)
    return image.resize((size, size), Image.LANCZOS)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "..", "packaging", "icons")
    for size in SIZES:
        folder = os.path.join(out, "hicolor", f"{size}x{size}", "apps")
        os.makedirs(folder, exist_ok=True)
        draw(size).save(os.path.join(folder, APP_ID + ".png"), optimize=True)


if __name__ == "__main__":
    main()
