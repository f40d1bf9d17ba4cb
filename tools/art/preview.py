"""An enlarged contact sheet of the art on the lobby's slate, for looking at.

Texts go through the same steps as the document's bitmap text routine (glyph
records from the font table, quarter-pixel inset, source-in tint) and icons
through the sprite compositor's multiply, so the sheet shows what the document
will show, give or take the browser's resampling.
"""

import math

import numpy as np
from PIL import Image, ImageDraw

from font_table import font_record, sprite_tables
from raster import AMBER, BONE, SLATE, SLATE_DEEP, SLATE_LIGHT, save_png

OVERSAMPLE = 4


def bitmap_text(atlas, record, text, font_id="000030", spacing=-4, tint=None):
    glyphs = record["fonts"][font_id]
    crop = record["crop"]
    found = [glyphs.get(c) for c in text]
    width = max(0.0, sum((g["metrics"][0] / 16 if g else 0) + spacing for g in found) - spacing) if text else 0
    height = max([g["metrics"][1] / 16 for g in found if g] + [1])
    W, H = max(1, math.ceil(width)), max(1, math.ceil(height))
    big = Image.new("RGBA", (W * OVERSAMPLE, H * OVERSAMPLE), (0, 0, 0, 0))
    pen = 0.0
    for g in found:
        if not g:
            continue
        left, right, top, bottom = g["uv"]
        to_px = lambda v, size: round(v / 65535 * size * 16) / 16  # noqa: E731
        l, r = to_px(left, crop["width"]), to_px(right, crop["width"])
        t, b = to_px(top, crop["height"]), to_px(bottom, crop["height"])
        box = (crop["x"] + l + 0.25, crop["y"] + t + 0.25, crop["x"] + r - 0.25, crop["y"] + b - 0.25)
        mw, mh = g["metrics"][0] / 16, g["metrics"][1] / 16
        piece = atlas.resize((max(1, round(mw * OVERSAMPLE)), max(1, round(mh * OVERSAMPLE))),
                             Image.BILINEAR, box=box)
        layer = Image.new("RGBA", big.size, (0, 0, 0, 0))
        layer.paste(piece, (round(pen * OVERSAMPLE), 0))
        big.alpha_composite(layer)
        pen += mw + spacing
    small = big.resize((W, H), Image.BOX)
    if tint:
        alpha = small.getchannel("A")
        small = Image.new("RGBA", small.size, tint + (255,))
        small.putalpha(alpha)
    return small


def composite(layers, images):
    out = Image.new("RGBA", (32, 32), (0, 0, 0, 0))
    for layer in layers:
        a = np.asarray(images[layer["file"]], dtype=np.float64).copy()
        r, g, b, al = layer["color"]
        for i, c in enumerate((r, g, b)):
            a[..., i] = a[..., i] * c / 255
        a[..., 3] = a[..., 3] * al / 128
        a = np.clip(np.rint(a), 0, 255).astype(np.uint8)
        out.alpha_composite(Image.fromarray(a, "RGBA"))
    return out


def _backdrop(w, h):
    yy = np.linspace(0, 1, h)[:, None]
    top, bottom = np.array(SLATE, float), np.array(SLATE_DEEP, float)
    rgb = top + (bottom - top) * yy[..., None]
    rgb = np.broadcast_to(rgb, (h, w, 3)).astype(np.uint8)
    return Image.fromarray(np.dstack([rgb, np.full((h, w), 255, np.uint8)]), "RGBA")


def _zoom(img, k):
    return img.resize((img.width * k, img.height * k), Image.NEAREST)


def write(path, atlas, icon_images, sheet_images):
    record = font_record()
    tables = sprite_tables()
    sheet = _backdrop(1320, 1330)
    draw = ImageDraw.Draw(sheet)

    # A mock page head at stage scale, then enlarged: title, microprint, clock.
    head = _backdrop(640, 200)
    head.alpha_composite(sheet_images["menu-microprint.png"], (18, 63))
    head.alpha_composite(bitmap_text(atlas, record, "CREATE GAME", tint=BONE), (16, 40))
    clock = bitmap_text(atlas, record, "03-07-2026 10:05", "5afae4", -1, (206, 201, 192))
    head.alpha_composite(clock, (16, 10))
    clock_off = bitmap_text(atlas, record, "03-07-2026 10`05", "5afae4", -1, (206, 201, 192))
    head.alpha_composite(clock_off, (300, 10))
    rail = Image.new("RGBA", (300, 22), (178, 170, 150, 255))
    rail.alpha_composite(bitmap_text(atlas, record, "FREE BATTLE LOBBY", "000036", -2, (0, 0, 0)), (8, 5))
    head.alpha_composite(rail, (330, 166))
    label = bitmap_text(atlas, record, "brask  Global  (Team) Deathmatch", "000036", -2, BONE)
    head.alpha_composite(label, (16, 120))
    caption = bitmap_text(atlas, record, "Time Limit (min) 3 (4x4)", "00e2d4", -4, (166, 175, 176))
    head.alpha_composite(caption, (16, 145))
    edge = bitmap_text(atlas, record, "BRASK ONLINE  Ver.2.18.7", "1ac6b0", -1, (155, 182, 177))
    edge_alpha = edge.getchannel("A").point(lambda v: round(v * 0.4150390625))
    edge.putalpha(edge_alpha)
    head.alpha_composite(edge, (16, 170))
    head.alpha_composite(bitmap_text(atlas, record, "RULES & MAPS", "000031", -4, AMBER), (330, 40))
    sheet.alpha_composite(_zoom(head, 2), (0, 0))

    # The glyph crop on slate, enlarged.
    crop = atlas.crop((0, 836, 1024, 992))
    half = Image.new("RGBA", (512, 312), (0, 0, 0, 0))
    half.alpha_composite(crop.crop((0, 0, 512, 156)), (0, 0))
    half.alpha_composite(crop.crop((512, 0, 1024, 156)), (0, 156))
    panel = _backdrop(512, 312)
    panel.alpha_composite(half)
    sheet.alpha_composite(_zoom(panel, 2), (0, 410))
    draw.text((1040, 414), "glyph crop x2", fill=BONE)

    # Composite sprites, at 1x and 3x, and the raw layers.
    x = 1040
    sprites = [composite(e["layers"], icon_images) for e in tables["conditions"]]
    sprites += [composite(tables["key"], icon_images)]
    sprites += [composite(o, icon_images) for o in tables["options"]]
    sprites += [sheet_images["selection-atlas.png"].crop((200, 0, 230, 30)).resize((32, 32))]
    sprites += [icon_images["help-square.png"], icon_images["help-circle.png"]]
    for i, s in enumerate(sprites):
        y = 440 + i * 68
        sheet.alpha_composite(s, (x, y + 16))
        sheet.alpha_composite(_zoom(s, 2), (x + 44, y))
    for i, (name, img) in enumerate(icon_images.items()):
        sheet.alpha_composite(_zoom(img, 2), (1160 + (i % 2) * 76, 440 + (i // 2) * 76))

    # The selection sheet on a lighter slate, and the value arrow cell.
    sel = Image.new("RGBA", (256, 128), SLATE_LIGHT + (255,))
    sel.alpha_composite(sheet_images["selection-atlas.png"])
    sheet.alpha_composite(_zoom(sel, 2), (0, 1060))
    arrow = Image.new("RGBA", (48, 40), SLATE_LIGHT + (255,))
    tinted = atlas.crop((528, 0, 576, 40))
    a = tinted.getchannel("A")
    tinted = Image.new("RGBA", (48, 40), (255, 154, 69, 255))
    tinted.putalpha(a)
    arrow.alpha_composite(tinted)
    sheet.alpha_composite(_zoom(arrow, 3), (560, 1060))
    sheet.alpha_composite(_zoom(arrow.transpose(Image.FLIP_LEFT_RIGHT), 3), (740, 1060))
    save_png(sheet, path)
