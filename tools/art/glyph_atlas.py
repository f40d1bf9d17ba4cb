"""The heading glyph atlas: a 32 x 6 grid of 32 x 26 cells in a 1024 x 1024 image.

Every font of the table draws each glyph at the full cell width, so letters have
to fill their cells: the outlines of a bold sans are widened per glyph (within
a narrow range, to keep the stem weight even) and centred. Heights are snapped
to whole pixels: baseline at row 20, capitals 18 px tall, lowercase x-height
14 px, descenders squeezed to end inside the cell. Each glyph tries eight
sub-pixel offsets and keeps the one with the fewest half-covered pixels, which
keeps stems crisp without a hinter.
"""

import numpy as np
from PIL import Image, ImageDraw, ImageFont
from fontTools.ttLib import TTFont

from raster import SUPER, Layer

SOURCE_FONT = "/usr/share/fonts/truetype/noto/NotoSans-Bold.ttf"

ATLAS_SIZE = 1024
CROP = {"x": 0, "y": 836, "width": 1024, "height": 156}
CELL_W = 32
CELL_H = 26
COLUMNS = 32

# Characters drawn in the left half of their cell.
NARROW = set(" !',.ijl")

BASELINE = 20
CAP_HEIGHT = 18
X_HEIGHT = 14
DESCENDER_LIMIT = 5.0  # px below the baseline: the last cell row stays clear
TOP_LIMIT = 0.5        # px from the cell's top edge

# Widening factors: a target ink width for a full cell, clamped so that no
# glyph gets visibly heavier stems than another.
FULL_TARGET = 23.0
NARROW_STRETCH = 1.45
STRETCH_MIN = 1.35
STRETCH_MAX = 1.9
# Stems widen with the stretch; beyond this factor they are thinned back
# (a horizontal erosion) so every glyph keeps the same stem weight.
STRETCH_REFERENCE = 1.45
FULL_MAX_INK = 27.0
NARROW_MAX_INK = 13.0

# The clock alternates ":" with the grave accent to blink its separator, so
# that cell holds a faint colon rather than an accent.
BLINK_CHAR = "`"
BLINK_OPACITY = 0.3

# The value arrow: a cell of the atlas outside the glyph crop.
ARROW_CELL = (528, 0, 48, 40)


class SourceFont:
    def __init__(self, path):
        info = TTFont(path)
        self.units = info["head"].unitsPerEm
        self.cap = info["OS/2"].sCapHeight
        self.x_height = info["OS/2"].sxHeight
        self.cmap = info.getBestCmap()
        # Pixels per font unit at which capitals are CAP_HEIGHT tall, supersampled.
        self.size = round(CAP_HEIGHT * SUPER * self.units / self.cap)
        self.face = ImageFont.truetype(path, self.size)
        self.scale = self.size / self.units  # supersampled px per unit
        stem_img, _ = _render_big(self, "l")
        stem_box = _ink_box(stem_img)
        self.stem = stem_box[2] - stem_box[0]  # supersampled px, unstretched

    def has(self, char):
        return ord(char) in self.cmap


def _render_big(font, char):
    """The glyph at SUPER scale, baseline at row `base`, plus its ink box."""
    probe = ImageDraw.Draw(Image.new("L", (1, 1)))
    left, top, right, bottom = probe.textbbox((0, 0), char, font=font.face, anchor="ls")
    pad = 2 * SUPER
    base = -top + pad
    img = Image.new("L", (right - left + 2 * pad, bottom - top + 2 * pad), 0)
    ImageDraw.Draw(img).text((pad - left, base), char, font=font.face, fill=255, anchor="ls")
    return img, base


def _map_rows(img, base, font):
    """Piecewise vertical scaling that puts the x-height, cap height and
    descender on whole pixels. Returns the remapped image and its baseline row
    (both at SUPER scale)."""
    s = font.scale
    xh_rows = font.x_height * s
    cap_rows = font.cap * s
    bands = [
        # (source top, source bottom, factor), rows relative to the baseline
        (-img.height, -cap_rows, (CAP_HEIGHT - X_HEIGHT) * SUPER / (cap_rows - xh_rows)),
        (-cap_rows, -xh_rows, (CAP_HEIGHT - X_HEIGHT) * SUPER / (cap_rows - xh_rows)),
        (-xh_rows, 0, X_HEIGHT * SUPER / xh_rows),
        (0, img.height, None),
    ]
    # Descender factor: whatever squeezes the deepest ink into the limit.
    column = np.asarray(img).max(axis=1)
    ink_rows = np.nonzero(column)[0]
    deepest = (ink_rows[-1] + 1 - base) if len(ink_rows) else 0
    limit = DESCENDER_LIMIT * SUPER
    down = min(1.0, limit / deepest) if deepest > 0 else 1.0
    pieces = []
    new_base = 0
    for top, bottom, factor in bands:
        factor = down if factor is None else factor
        t = int(round(max(0, base + top)))
        b = int(round(min(img.height, base + bottom)))
        if b <= t:
            continue
        piece = img.crop((0, t, img.width, b))
        h = max(1, int(round((b - t) * factor)))
        pieces.append(piece.resize((img.width, h), Image.LANCZOS))
        if bottom == 0:
            new_base = sum(p.height for p in pieces)
    out = Image.new("L", (img.width, sum(p.height for p in pieces)), 0)
    y = 0
    for p in pieces:
        out.paste(p, (0, y))
        y += p.height
    return out, new_base


def _ink_box(img):
    a = np.asarray(img)
    cols = np.nonzero(a.max(axis=0))[0]
    rows = np.nonzero(a.max(axis=1))[0]
    if not len(cols):
        return None
    return cols[0], rows[0], cols[-1] + 1, rows[-1] + 1


def _erode_horizontally(img, radius):
    a = np.asarray(img)
    out = a.copy()
    for d in range(1, radius + 1):
        out[:, d:] = np.minimum(out[:, d:], a[:, :-d])
        out[:, :-d] = np.minimum(out[:, :-d], a[:, d:])
    return Image.fromarray(out, "L")


def _fuzz(a):
    f = a.astype(np.float64) / 255
    return float((f * (1 - f)).sum())


def render_glyph(font, char, cell_w, narrow):
    """One glyph as a cell_w x CELL_H coverage image (mode L)."""
    img, base = _render_big(font, char)
    img, base = _map_rows(img, base, font)
    box = _ink_box(img)
    if box is None:
        return Image.new("L", (cell_w, CELL_H), 0)
    left, top, right, bottom = box
    img = img.crop((left, 0, right, img.height))
    ink_w = (right - left) / SUPER

    if narrow:
        fx = NARROW_STRETCH
        max_ink = NARROW_MAX_INK
    else:
        fx = min(STRETCH_MAX, max(STRETCH_MIN, FULL_TARGET / ink_w))
        max_ink = FULL_MAX_INK
    fx = min(fx, max_ink / ink_w)

    # Glyphs that reach above the cell (accented capitals) shrink about the baseline.
    target_base = BASELINE * SUPER
    reach = base - top
    room = (BASELINE - TOP_LIMIT) * SUPER
    shrink = min(1.0, room / reach) if reach > 0 else 1.0

    w = max(1, int(round(img.width * fx * shrink)))
    h = max(1, int(round(img.height * shrink)))
    img = img.resize((w, h), Image.LANCZOS)
    base = int(round(base * shrink))
    thin = int(round(font.stem * (fx - STRETCH_REFERENCE) / 2))
    if thin > 0:
        img = _erode_horizontally(img, thin)

    best = None
    for sub in range(SUPER):
        canvas_w = (w + sub + SUPER - 1) // SUPER * SUPER + SUPER
        canvas = Image.new("L", (canvas_w, CELL_H * SUPER), 0)
        canvas.paste(img, (sub, target_base - base))
        small = canvas.resize((canvas_w // SUPER, CELL_H), Image.BOX)
        score = _fuzz(np.asarray(small))
        if best is None or score < best[0] - 1e-9:
            best = (score, sub, small)
    _, sub, small = best

    # Centre the ink in the cell on whole pixels.
    ink_centre = (sub + w / 2) / SUPER
    shift = int(round(cell_w / 2 - ink_centre))
    cell = Image.new("L", (cell_w, CELL_H), 0)
    cell.paste(small, (shift, 0))
    return cell


def atlas_characters():
    """(character, column, row, narrow) for every cell of the crop."""
    cells = []
    for code in range(0x20, 0x7F):
        i = code - 0x20
        char = chr(code)
        cells.append((char, i % COLUMNS, i // COLUMNS, char in NARROW))
    for code in range(0xA0, 0x100):
        i = code - 0xA0 + 96
        cells.append((chr(code), i % COLUMNS, i // COLUMNS, False))
    return cells


def _arrow_cell():
    """A right-pointing arrowhead for the value arrows (tinted or masked by its users)."""
    _, _, w, h = ARROW_CELL
    layer = Layer(w, h)
    cx, cy = w / 2, h / 2
    # A chevron-cut triangle: a solid head with a notch at the back.
    layer.polygon([(cx - 8, cy - 13), (cx + 10, cy), (cx - 8, cy + 13), (cx - 4, cy)])
    glow = layer.grown(1.0).blurred(1.2)
    a = np.maximum(np.asarray(layer.coverage(), dtype=np.float64),
                   np.asarray(glow.coverage(), dtype=np.float64) * 0.35)
    rgba = np.zeros((h, w, 4), dtype=np.uint8)
    rgba[..., :3] = 255
    rgba[..., 3] = np.round(a).astype(np.uint8)
    return Image.fromarray(rgba, "RGBA")


def build():
    font = SourceFont(SOURCE_FONT)
    atlas = Image.new("RGBA", (ATLAS_SIZE, ATLAS_SIZE), (0, 0, 0, 0))
    for char, col, row, narrow in atlas_characters():
        cell_w = CELL_W // 2 if narrow else CELL_W
        if char in ("\u00a0", " "):
            continue
        source = "-" if char == "\u00ad" else char
        opacity = 1.0
        if char == BLINK_CHAR:
            source, opacity = ":", BLINK_OPACITY
        if not font.has(source):
            continue
        coverage = render_glyph(font, source, cell_w, narrow)
        if opacity != 1.0:
            coverage = coverage.point(lambda v: round(v * opacity))
        white = Image.new("RGBA", (cell_w, CELL_H), (255, 255, 255, 255))
        white.putalpha(coverage)
        atlas.paste(white, (CROP["x"] + col * CELL_W, CROP["y"] + row * CELL_H))
    x, y, _, _ = ARROW_CELL
    atlas.paste(_arrow_cell(), (x, y))
    return atlas
