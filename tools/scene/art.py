"""The pictures and sheets of the lobby backdrop scene, all drawn here.

Full-screen pictures are smooth gradients and soft shapes (no noise), so they
compress well. Sheet pieces are white on transparent where the scene tints
them. Every crop rectangle that the scene's texture table names is listed in
CROPS beside the piece that fills it.
"""

import math
import os
import sys

import numpy as np
from PIL import Image

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "art"))
from raster import GAME_DIR, Layer, clear, paint, paint_gradient, save_png  # noqa: E402

W, H = 1280, 720


def _rgba(array):
    return Image.fromarray(np.clip(np.round(array), 0, 255).astype(np.uint8), "RGBA")


def _grid(width, height):
    yy, xx = np.mgrid[0:height, 0:width].astype(np.float64)
    return xx, yy


def backdrop():
    """107.png: the lobby's deep slate room with faint diagonal panels."""
    xx, yy = _grid(W, H)
    d = np.sqrt(((xx - 0.42 * W) / (0.8 * W)) ** 2 + ((yy - 0.38 * H) / (0.9 * H)) ** 2)
    t = np.clip(d / 0.75, 0, 1)
    inner = np.array([30, 42, 47.0])
    mid = np.array([15, 22, 25.0])
    outer = np.array([5, 8, 10.0])
    k = np.clip(t / 0.58, 0, 1)[..., None]
    rgb = inner * (1 - k) + mid * k
    k2 = np.clip((t - 0.58) / 0.42, 0, 1)[..., None]
    rgb = rgb * (1 - k2) + outer * k2
    # Broad diagonal panels, a shade lighter, like light through blinds.
    for offset, width, gain in ((-200, 220, 5.0), (260, 140, 4.0), (640, 300, 3.0), (1100, 160, 4.0)):
        s = (xx * 0.6 + yy) - offset
        band = np.clip(1 - np.abs(s - width / 2) / (width / 2), 0, 1) ** 2
        rgb = rgb + band[..., None] * np.array([gain * 0.8, gain, gain * 1.05])
    # A faint horizon glow behind the menu area.
    glow = np.exp(-(((yy - 330) / 160) ** 2)) * np.exp(-(((xx - 640) / 700) ** 2))
    rgb = rgb + glow[..., None] * np.array([4, 7, 8.0])
    out = np.dstack([rgb, np.full((H, W), 255.0)])
    return _rgba(out)


def haze():
    """104.png: soft light clouds on transparent, drawn additively."""
    xx, yy = _grid(W, H)
    a = np.zeros((H, W))
    for cx, cy, rx, ry, g in ((300, 220, 420, 180, 0.55), (930, 420, 520, 200, 0.45), (640, 640, 700, 120, 0.35), (1100, 120, 300, 140, 0.3)):
        a += g * np.exp(-(((xx - cx) / rx) ** 2 + ((yy - cy) / ry) ** 2))
    a = np.clip(a, 0, 1) * 255
    rgb = np.zeros((H, W, 3))
    rgb[..., 0], rgb[..., 1], rgb[..., 2] = 150, 196, 204
    return _rgba(np.dstack([rgb, a]))


def vignette():
    """105.png: darkens the edges and the foot of the screen."""
    xx, yy = _grid(W, H)
    d = np.sqrt(((xx - W / 2) / (W * 0.62)) ** 2 + ((yy - H * 0.45) / (H * 0.7)) ** 2)
    a = np.clip((d - 0.55) / 0.6, 0, 1) ** 1.5 * 230
    foot = np.clip((yy - 560) / 160, 0, 1) ** 2 * 150
    a = np.maximum(a, foot)
    rgb = np.zeros((H, W, 3))
    return _rgba(np.dstack([rgb, a]))


def _soft_disc(size):
    xx, yy = _grid(size, size)
    c = (size - 1) / 2
    d = np.sqrt((xx - c) ** 2 + (yy - c) ** 2) / (size / 2)
    a = np.clip(1 - d, 0, 1) ** 2 * 255
    return _rgba(np.dstack([np.full((size, size, 3), 255.0), a]))


def shapes_sheet():
    """108.png (512 x 256): eight 128 px cells of drifting outline shapes."""
    img = clear(512, 256)
    cells = []
    ring = Layer(128, 128)
    ring.ring(64, 64, 60, 52)
    ring.ring(64, 64, 40, 38)
    cells.append(ring)
    hexa = Layer(128, 128)
    outer = [(64 + 60 * math.cos(math.radians(60 * i + 30)), 64 + 60 * math.sin(math.radians(60 * i + 30))) for i in range(7)]
    hexa.line(outer, 4)
    cells.append(hexa)
    diamond = Layer(128, 128)
    diamond.line([(64, 6), (122, 64), (64, 122), (6, 64), (64, 6)], 3)
    diamond.polygon([(64, 44), (84, 64), (64, 84), (44, 64)])
    cells.append(diamond)
    chevrons = Layer(128, 128)
    for i in range(3):
        x = 20 + i * 30
        chevrons.line([(x, 20), (x + 36, 64), (x, 108)], 8, round_caps=False)
    cells.append(chevrons)
    dots = Layer(128, 128)
    for i in range(24):
        a = math.radians(i * 15)
        dots.circle(64 + 56 * math.cos(a), 64 + 56 * math.sin(a), 3.2)
    dots.ring(64, 64, 30, 27)
    cells.append(dots)
    tri = Layer(128, 128)
    tri.line([(64, 8), (120, 112), (8, 112), (64, 8)], 4)
    cells.append(tri)
    cross = Layer(128, 128)
    cross.ring(64, 64, 34, 31)
    for x0, y0, x1, y1 in ((64, 4, 64, 40), (64, 88, 64, 124), (4, 64, 40, 64), (88, 64, 124, 64)):
        cross.line([(x0, y0), (x1, y1)], 3)
    cells.append(cross)
    for i, layer in enumerate(cells):
        piece = clear(128, 128)
        paint(piece, layer, (255, 255, 255))
        img.alpha_composite(piece, ((i % 4) * 128, (i // 4) * 128))
    img.alpha_composite(_soft_disc(128), (384, 128))
    return img


def streak_sheet():
    """109.png (512 x 128): streaks, bands and the cursor's sheen pieces."""
    img = np.zeros((128, 512, 4))
    img[..., :3] = 255
    xx, _ = _grid(512, 1)
    # Streak (0, 0, 512, 16): bright core fading to the ends.
    x = np.arange(512)
    along = np.clip(np.minimum(x, 511 - x) / 160, 0, 1)
    y = np.arange(16)
    across = np.exp(-(((y - 7.5) / 3.5) ** 2))
    img[0:16, :, 3] = np.outer(across, along) * 255
    # Stripe band (0, 16, 256, 64): soft diagonal stripes.
    yy, xx = _grid(256, 64)[1], _grid(256, 64)[0]
    stripes = (np.sin((xx + yy) * 2 * math.pi / 16) > 0.3).astype(float)
    fade = np.clip(np.minimum(xx, 255 - xx) / 60, 0, 1) * np.clip(np.minimum(yy, 63 - yy) / 12, 0, 1)
    img[16:80, 0:256, 3] = stripes * fade * 200
    # Dot grid (256, 16, 128, 64).
    xx, yy = _grid(128, 64)
    dots = ((xx % 8 < 2) & (yy % 8 < 2)).astype(float)
    img[16:80, 256:384, 3] = dots * np.clip(1 - np.abs(xx - 64) / 64, 0, 1) * 255
    # Slash lines (384, 16, 128, 64).
    slash = (((xx * 1.0 - yy * 1.0) % 24) < 3).astype(float)
    img[16:80, 384:512, 3] = slash * 220
    # Sheen (0, 80, 64, 40): a slanted soft light for sweeping over a plate.
    xx, yy = _grid(64, 40)
    s = xx + (yy - 20) * 0.5
    img[80:120, 0:64, 3] = np.exp(-(((s - 32) / 9) ** 2)) * 255
    # Plate glow (64, 80, 128, 40): a wide horizontal falloff.
    xx, yy = _grid(128, 40)
    img[80:120, 64:192, 3] = np.clip(1 - np.abs(yy - 19.5) / 20, 0, 1) ** 1.5 * np.clip(np.minimum(xx, 127 - xx) / 30, 0, 1) * 255
    # Edge line (192, 80, 128, 4).
    img[80:84, 192:320, 3] = np.array([120, 255, 255, 120])[:, None]
    # Cursor dot (320, 80, 16, 16).
    img[80:96, 320:336] = np.asarray(_soft_disc(16), dtype=np.float64)
    return _rgba(img)


def arc_sheet():
    """110.png (512 x 128): an arc, a square frame, a plus cluster and bar pieces."""
    img = clear(512, 128)
    arc = Layer(256, 128)
    arc.arc(128, 128, 120, 180, 360, 4)
    arc.arc(128, 128, 100, 200, 340, 2)
    piece = clear(256, 128)
    paint(piece, arc, (255, 255, 255))
    img.alpha_composite(piece, (0, 0))
    square = Layer(64, 64)
    square.line([(4, 4), (60, 4), (60, 60), (4, 60), (4, 4)], 3)
    piece = clear(64, 64)
    paint(piece, square, (255, 255, 255))
    img.alpha_composite(piece, (256, 0))
    plus = Layer(64, 64)
    for cx, cy in ((16, 16), (48, 16), (16, 48), (48, 48)):
        plus.rect(cx - 7, cy - 1.5, cx + 7, cy + 1.5)
        plus.rect(cx - 1.5, cy - 7, cx + 1.5, cy + 7)
    piece = clear(64, 64)
    paint(piece, plus, (255, 255, 255))
    img.alpha_composite(piece, (320, 0))
    # Bar fill (0, 128-40 = 88, 256, 32): even body with a brighter top line.
    bar = np.zeros((32, 256, 4))
    bar[..., :3] = 255
    x = np.arange(256)
    fade = np.clip(np.minimum(x, 255 - x) / 40, 0, 1)
    bar[:, :, 3] = fade * 150
    bar[0:2, :, 3] = fade * 255
    img.alpha_composite(_rgba(bar), (0, 88))
    # Bar edge (256, 88, 16, 32): a vertical tick.
    edge = np.zeros((32, 16, 4))
    edge[..., :3] = 255
    edge[2:30, 6:10, 3] = 255
    img.alpha_composite(_rgba(edge), (256, 88))
    # Bar glow (288, 64, 128, 64).
    xx, yy = _grid(128, 64)
    d = np.sqrt(((xx - 63.5) / 64) ** 2 + ((yy - 31.5) / 32) ** 2)
    glow = np.zeros((64, 128, 4))
    glow[..., :3] = 255
    glow[..., 3] = np.clip(1 - d, 0, 1) ** 2 * 255
    img.alpha_composite(_rgba(glow), (384, 64))
    return img


def header_frame():
    """frame-002.png (512 x 32): the light plate under the session labels."""
    img = clear(512, 32)
    plate = Layer(480, 28)
    plate.polygon([(14, 0), (480, 0), (480, 28), (0, 28), (0, 14)])
    piece = clear(480, 28)
    paint_gradient(piece, plate, (255, 255, 255), (206, 206, 206))
    img.alpha_composite(piece, (0, 0))
    return img


def rail_frame():
    """frame-003.png (32 x 448): the light side rail with notches."""
    img = clear(32, 448)
    rail = Layer(20, 440)
    rail.rect(0, 0, 20, 440)
    for y in range(300, 436, 12):
        rail.rect(13, y, 20, y + 4, fill=0)
    piece = clear(20, 440)
    paint_gradient(piece, rail, (255, 255, 255), (214, 214, 214))
    img.alpha_composite(piece, (0, 0))
    return img


def corner_frame():
    """frame-004.png (128 x 64): frame corner brackets and rivets."""
    img = clear(128, 64)
    corner = Layer(32, 32)
    corner.rect(0, 0, 32, 2)
    corner.rect(0, 0, 2, 32)
    corner.rect(4, 4, 10, 6)
    corner.rect(4, 4, 6, 10)
    piece = clear(32, 32)
    paint(piece, corner, (255, 255, 255))
    img.alpha_composite(piece, (0, 0))
    rivet = Layer(16, 16)
    rivet.ring(8, 8, 6, 3.5)
    piece = clear(16, 16)
    paint(piece, rivet, (255, 255, 255))
    img.alpha_composite(piece, (32, 0))
    # Chevron strip (48, 0, 64, 16) for the moving shapes.
    chev = Layer(64, 16)
    for i in range(4):
        chev.line([(4 + i * 16, 2), (12 + i * 16, 8), (4 + i * 16, 14)], 2.4, round_caps=False)
    piece = clear(64, 16)
    paint(piece, chev, (255, 255, 255))
    img.alpha_composite(piece, (48, 0))
    return img


def foot_frame():
    """frame-006.png (256 x 96): separators and a glow dot."""
    img = np.zeros((96, 256, 4))
    img[..., :3] = 255
    x = np.arange(256)
    fade = np.clip(np.minimum(x, 255 - x) / 64, 0, 1)
    # Ticked separator (0, 0, 256, 8).
    img[3:5, :, 3] = fade * 255
    ticks = (x % 16 < 2).astype(float)
    img[0:8, :, 3] = np.maximum(img[0:8, :, 3], (ticks * fade * 160)[None, :])
    # Hairline gradient (0, 12, 256, 4).
    img[13:15, :, 3] = fade * 255
    # Glow dot (0, 32, 64, 64).
    img[32:96, 0:64] = np.asarray(_soft_disc(64), dtype=np.float64)
    return _rgba(img)


def selection_sheet():
    """selection-002.png (128 x 64): cursor plate pieces cut to be stretched."""
    img = clear(128, 64)
    cap = Layer(32, 40)
    cap.polygon([(12, 0), (32, 0), (32, 40), (0, 40), (0, 12)])
    piece = clear(32, 40)
    paint(piece, cap, (255, 255, 255))
    img.alpha_composite(piece, (0, 0))
    body = Layer(32, 40)
    body.rect(0, 0, 32, 40)
    piece = clear(32, 40)
    paint(piece, body, (255, 255, 255))
    img.alpha_composite(piece, (32, 0))
    lit_cap = clear(32, 40)
    paint_gradient(lit_cap, cap, (255, 255, 255), (200, 200, 200))
    edge = Layer(32, 40)
    edge.polygon([(12, 0), (32, 0), (32, 2), (11, 2), (0, 13), (0, 12)])
    paint(lit_cap, edge, (255, 255, 255))
    img.alpha_composite(lit_cap, (64, 0))
    lit_body = clear(32, 40)
    paint_gradient(lit_body, body, (255, 255, 255), (200, 200, 200))
    top = Layer(32, 40)
    top.rect(0, 0, 32, 2)
    paint(lit_body, top, (255, 255, 255))
    img.alpha_composite(lit_body, (96, 0))
    # Outline corner (0, 44, 16, 16).
    corner = Layer(16, 16)
    corner.rect(0, 0, 16, 2)
    corner.rect(0, 0, 2, 16)
    piece = clear(16, 16)
    paint(piece, corner, (255, 255, 255))
    img.alpha_composite(piece, (0, 44))
    return img


def rule_selection_sheet():
    """rule-selection.png (128 x 64): panel corners, tab and band."""
    img = clear(128, 64)
    corner = Layer(16, 16)
    corner.rect(0, 0, 16, 3)
    corner.rect(0, 0, 3, 16)
    piece = clear(16, 16)
    paint(piece, corner, (255, 255, 255))
    img.alpha_composite(piece, (0, 0))
    tab = Layer(64, 16)
    tab.polygon([(0, 0), (64, 0), (56, 16), (0, 16)])
    piece = clear(64, 16)
    paint(piece, tab, (255, 255, 255))
    img.alpha_composite(piece, (16, 0))
    band = np.zeros((34, 64, 4))
    band[..., :3] = 255
    band[..., 3] = np.linspace(255, 60, 34)[:, None]
    img.alpha_composite(_rgba(band), (0, 20))
    small = Layer(8, 8)
    small.rect(0, 0, 8, 2)
    small.rect(0, 0, 2, 8)
    piece = clear(8, 8)
    paint(piece, small, (255, 255, 255))
    img.alpha_composite(piece, (80, 0))
    return img


def icon_sheet():
    """icon-sheet.png (128 x 32): row marker, ring and the Next chevron."""
    img = clear(128, 32)
    marker = Layer(24, 24)
    marker.polygon([(12, 1), (23, 12), (12, 23), (1, 12)])
    hole = Layer(24, 24)
    hole.polygon([(12, 7), (17, 12), (12, 17), (7, 12)])
    marker.erase(hole)
    piece = clear(24, 24)
    paint(piece, marker, (255, 255, 255))
    img.alpha_composite(piece, (0, 0))
    ring = Layer(32, 32)
    ring.ring(16, 16, 15, 12.5)
    piece = clear(32, 32)
    paint(piece, ring, (255, 255, 255))
    img.alpha_composite(piece, (32, 0))
    chev = Layer(30, 30)
    chev.ring(15, 15, 13.5, 11.5)
    chev.polygon([(10.5, 8.4), (21.4, 15), (10.5, 21.6)])
    piece = clear(30, 30)
    paint(piece, chev.grown(1.0).blurred(0.7), (10, 12, 14), 0.6)
    paint(piece, chev, (255, 255, 255))
    img.alpha_composite(piece, (64, 0))
    return img


def _figure(layer, x, y, s=1.0):
    """A standing person pictogram with its top-left at (x, y), 48 x 112 at s 1."""
    layer.circle(x + 24 * s, y + 12 * s, 11 * s)
    layer.rounded(x + 8 * s, y + 27 * s, x + 40 * s, y + 70 * s, 8 * s)
    layer.rect(x + 11 * s, y + 62 * s, x + 22 * s, y + 112 * s)
    layer.rect(x + 26 * s, y + 62 * s, x + 37 * s, y + 112 * s)


def rule_art():
    """rule-art-1..4.png (256 x 128): pictograms for the rule illustrations."""
    sheets = {}
    one = clear(256, 128)
    fig = Layer(96, 128)
    _figure(fig, 24, 8)
    piece = clear(96, 128)
    paint(piece, fig, (255, 255, 255))
    one.alpha_composite(piece, (0, 0))
    flag = Layer(96, 128)
    flag.rect(14, 6, 20, 124)
    flag.polygon([(20, 8), (88, 24), (20, 58)])
    piece = clear(96, 128)
    paint(piece, flag, (255, 255, 255))
    one.alpha_composite(piece, (96, 0))
    sheets["rule-art-1.png"] = one

    two = clear(256, 128)
    target = Layer(128, 128)
    target.ring(64, 64, 60, 50)
    target.ring(64, 64, 38, 28)
    target.circle(64, 64, 12)
    piece = clear(128, 128)
    paint(piece, target, (255, 255, 255))
    two.alpha_composite(piece, (0, 0))
    sheets["rule-art-2.png"] = two

    three = clear(256, 128)
    arrow = Layer(128, 64)
    arrow.line([(6, 40), (40, 24), (76, 36), (104, 24)], 6, round_caps=False)
    arrow.polygon([(96, 8), (124, 22), (104, 40)])
    piece = clear(128, 64)
    paint(piece, arrow, (255, 255, 255))
    three.alpha_composite(piece, (0, 0))
    shield = Layer(96, 112)
    shield.polygon([(48, 2), (92, 16), (86, 70), (48, 110), (10, 70), (4, 16)])
    inner = Layer(96, 112)
    inner.polygon([(48, 14), (80, 24), (76, 66), (48, 96), (20, 66), (16, 24)])
    shield.erase(inner)
    piece = clear(96, 112)
    paint(piece, shield, (255, 255, 255))
    three.alpha_composite(piece, (128, 0))
    sheets["rule-art-3.png"] = three

    four = clear(256, 128)
    cross = Layer(128, 128)
    cross.ring(64, 64, 44, 40)
    cross.circle(64, 64, 4)
    for x0, y0, x1, y1 in ((64, 6, 64, 46), (64, 82, 64, 122), (6, 64, 46, 64), (82, 64, 122, 64)):
        cross.line([(x0, y0), (x1, y1)], 4)
    piece = clear(128, 128)
    paint(piece, cross, (255, 255, 255))
    four.alpha_composite(piece, (0, 0))
    sheets["rule-art-4.png"] = four
    return sheets


def build():
    images = {
        "107.png": backdrop(),
        "104.png": haze(),
        "105.png": vignette(),
        "108.png": shapes_sheet(),
        "109.png": streak_sheet(),
        "110.png": arc_sheet(),
        "frame-002.png": header_frame(),
        "frame-003.png": rail_frame(),
        "frame-004.png": corner_frame(),
        "frame-006.png": foot_frame(),
        "selection-002.png": selection_sheet(),
        "rule-selection.png": rule_selection_sheet(),
        "icon-sheet.png": icon_sheet(),
    }
    images.update(rule_art())
    return images


def write(images):
    for name, image in images.items():
        save_png(image, os.path.join(GAME_DIR, name))
