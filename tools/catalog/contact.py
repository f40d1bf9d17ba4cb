"""A contact sheet of every catalog picture, drawn the way the document
shows them: plans in amber over dark, previews as cropped, weapons tinted."""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "art"))

from PIL import Image, ImageDraw  # noqa: E402

from raster import BONE_DIM  # noqa: E402

PLAN_COLOUR = (255, 184, 96)
GRID_COLOUR = (255, 154, 69)
BACK = (6, 8, 9)


def tint(mask, colour, opacity=1.0):
    out = Image.new("RGBA", mask.size, colour + (255,))
    out.putalpha(mask.getchannel("A").point(lambda v: round(v * opacity)))
    return out


def plan_tile(plan, images, floor):
    w, h = 256, 220
    tile = Image.new("RGBA", (w, h), BACK + (255,))
    for m, name in enumerate(plan["layers"]):
        if m > floor and not (m == 1 and floor == 0 and plan["basement"]):
            continue
        layer = tint(images[name], PLAN_COLOUR, 127 / 128 if m == floor else 32 / 128).resize((w, h), Image.LANCZOS)
        tile.alpha_composite(layer)
    tile.alpha_composite(tint(images[plan["grid"]], GRID_COLOUR, 0.5).resize((w, h), Image.LANCZOS))
    return tile


def write(path, floor_images, sheets, weapon_images, plans, previews, icons):
    tiles = []
    for map_id, plan in sorted(plans.items()):
        for f in range(len(plan["layers"])):
            tiles.append(plan_tile(plan, floor_images, f))
    cols = 8
    plan_rows = (len(tiles) + cols - 1) // cols
    preview_cols = 5
    preview_rows = (len(previews) + preview_cols - 1) // preview_cols
    weapon_cols = 5
    weapon_rows = (len(icons) + weapon_cols - 1) // weapon_cols
    width = max(cols * 260, preview_cols * 296, weapon_cols * 210)
    height = plan_rows * 224 + preview_rows * 160 + weapon_rows * 92 + 40
    sheet = Image.new("RGBA", (width, height), (20, 24, 26, 255))
    for i, tile in enumerate(tiles):
        sheet.alpha_composite(tile, ((i % cols) * 260, (i // cols) * 224))
    y0 = plan_rows * 224 + 10
    for i, (map_id, record) in enumerate(sorted(previews.items())):
        crop = sheets[record["file"]].crop((record["x"], record["y"], record["x"] + record["width"], record["y"] + record["height"]))
        sheet.alpha_composite(crop, ((i % preview_cols) * 296, y0 + (i // preview_cols) * 160))
    y1 = y0 + preview_rows * 160 + 10
    draw = ImageDraw.Draw(sheet)
    for i, (number, icon) in enumerate(sorted(icons.items())):
        x, y = (i % weapon_cols) * 210, y1 + (i // weapon_cols) * 92
        draw.rectangle([x + 4, y, x + 204, y + 80], outline=(166, 175, 176, 68), fill=(10, 12, 14, 255))
        crop = weapon_images[icon["file"]].crop((icon["x"], icon["y"], icon["x"] + icon["width"], icon["y"] + icon["height"]))
        scale = min(172 / icon["width"], 48 / icon["height"])
        crop = crop.resize((max(1, round(icon["width"] * scale)), max(1, round(icon["height"] * scale))), Image.LANCZOS)
        art = tint(crop, BONE_DIM)
        sheet.alpha_composite(art, (x + 104 - art.width // 2, y + 27 + 24 - art.height // 2 - 10))
    sheet.convert("RGB").save(path)
