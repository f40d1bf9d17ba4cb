"""The font record (atlas file, crop, eight fonts) and the sprite tables.

All eight fonts share the atlas's cell layout and differ only in the size at
which a glyph is drawn; the uv rectangles follow from the cell grid. The sprite
tables name the icon layers and their palette colours.
"""

import json
import os

from glyph_atlas import CELL_H, COLUMNS, CROP, NARROW
from raster import DATA_DIR

ATLAS_FILE = "heading-atlas.png"
UV_ONE = 65535
ROWS = CROP["height"] // CELL_H

# Font id → (full glyph [w, h], narrow glyph [w, h], space [w, h]) in 1/16 px.
FONT_SIZES = {
    "000030": ([512, 416], [256, 416], [256, 128]),
    "000031": ([410, 333], [205, 333], [205, 102]),
    "17c5c1": ([435, 416], [218, 416], [218, 128]),
    "000034": ([307, 250], [154, 250], [154, 77]),
    "000036": ([256, 208], [128, 208], [128, 64]),
    "1ac6b0": ([205, 166], [102, 166], [102, 51]),
    "00e2d4": ([230, 208], [115, 208], [115, 64]),
    "5afae4": ([256, 208], [128, 208], [128, 208]),
}

# The space of these fonts covers the whole cell height; others only its top.
FULL_HEIGHT_SPACE = {"5afae4"}
SPACE_BOTTOM = 3361  # 8 px of the 156 px crop

# The caption font cuts its parentheses tighter than the cell grid.
EXCEPTIONS = {
    "00e2d4": {
        "(": {"metrics": [173, 208], "uv": [16896, 18432, 0, 10923]},
        ")": {"metrics": [187, 208], "uv": [18432, 20096, 0, 10923]},
    },
}


def round_half_up(value):
    """Nearest integer, halves up; exact for the rational grid values used here."""
    from fractions import Fraction
    return int((Fraction(value) + Fraction(1, 2)) // 1)


def cell_uv(code, narrow):
    from fractions import Fraction
    column = (code - 32) % COLUMNS
    row = (code - 32) // COLUMNS
    width = Fraction(1, 2) if narrow else 1
    return [
        round_half_up(Fraction(column * UV_ONE, COLUMNS)),
        round_half_up((column + width) * Fraction(UV_ONE, COLUMNS)),
        round_half_up(Fraction(row * UV_ONE, ROWS)),
        round_half_up(Fraction((row + 1) * UV_ONE, ROWS)),
    ]


def glyph_map(font_id):
    full, narrow, space = FONT_SIZES[font_id]
    glyphs = {}
    for code in range(0x20, 0x7F):
        char = chr(code)
        is_narrow = char in NARROW
        uv = cell_uv(code, is_narrow)
        metrics = list(narrow if is_narrow else full)
        if char == " ":
            metrics = list(space)
            if font_id not in FULL_HEIGHT_SPACE:
                uv[3] = SPACE_BOTTOM
        override = EXCEPTIONS.get(font_id, {}).get(char)
        if override:
            metrics, uv = list(override["metrics"]), list(override["uv"])
        glyphs[char] = {"metrics": metrics, "uv": uv}
    return glyphs


def font_record():
    return {
        "file": ATLAS_FILE,
        "crop": dict(CROP),
        "fonts": {font_id: glyph_map(font_id) for font_id in FONT_SIZES},
    }


ICON_CROP = {"x": 0, "y": 0, "width": 32, "height": 32}

DISC = ("9beb12", [190, 214, 224, 128])
RING = "46087c"
SYMBOL_COLOUR = [240, 250, 250, 128]

# (animation, group, ring colour, symbol hash); the nodes follow the group.
CONDITIONS = [
    ("196cd6", 43, [0, 200, 255, 128], "317b89"),
    ("ed0f5e", 47, [255, 50, 50, 128], "536b6d"),
    ("c0437b", 55, [0, 255, 150, 128], "3a75e6"),
    ("4e751e", 71, [0, 85, 255, 128], "b808e9"),
    ("a1fdb4", 51, [255, 255, 100, 128], "a899f0"),
]
KEY = ("08287a", [255, 55, 0, 128], 89)
OPTIONS = [("14db90", [255, 255, 255, 128], 60), ("24cef0", [255, 255, 255, 128], 79)]


def layer(node, hash_, color):
    return {
        "node": node,
        "hash": hash_,
        "file": f"icon-{hash_}.png",
        "crop": dict(ICON_CROP),
        "color": list(color),
    }


def sprite_tables():
    conditions = []
    for animation, group, ring_colour, symbol in CONDITIONS:
        conditions.append({
            "animation": animation,
            "group": group,
            "layers": [
                layer(group + 1, DISC[0], DISC[1]),
                layer(group + 2, RING, ring_colour),
                layer(group + 3, symbol, SYMBOL_COLOUR),
            ],
        })
    return {
        "conditions": conditions,
        "key": [layer(KEY[2], KEY[0], KEY[1])],
        "options": [[layer(node, hash_, colour)] for hash_, colour, node in OPTIONS],
    }


def icon_files():
    """Every icon file the sprite tables name, once."""
    tables = sprite_tables()
    names = []
    lists = [entry["layers"] for entry in tables["conditions"]] + [tables["key"]] + tables["options"]
    for layers in lists:
        for item in layers:
            if item["file"] not in names:
                names.append(item["file"])
    return names


def _dump(value, indent=0):
    """JSON with one glyph record or one layer per line: readable diffs, small files."""
    pad = "  " * indent
    inner = "  " * (indent + 1)
    if isinstance(value, dict) and value and not _is_leaf(value):
        items = [f"{inner}{json.dumps(k)}: {_dump(v, indent + 1)}" for k, v in value.items()]
        return "{\n" + ",\n".join(items) + "\n" + pad + "}"
    if isinstance(value, list) and value and not _is_leaf(value):
        items = [f"{inner}{_dump(v, indent + 1)}" for v in value]
        return "[\n" + ",\n".join(items) + "\n" + pad + "]"
    return json.dumps(value, separators=(", ", ": "))


def _is_leaf(value):
    """Glyph records, layers, crops and number lists stay on one line."""
    if isinstance(value, list):
        return all(isinstance(v, (int, float, str)) for v in value)
    if isinstance(value, dict):
        return set(value) in ({"metrics", "uv"}, {"x", "y", "width", "height"}) or "node" in value
    return True


def write():
    os.makedirs(DATA_DIR, exist_ok=True)
    for name, record in (("fonts.json", font_record()), ("sprites.json", sprite_tables())):
        with open(os.path.join(DATA_DIR, name), "w", encoding="utf-8", newline="\n") as out:
            out.write(_dump(record) + "\n")
