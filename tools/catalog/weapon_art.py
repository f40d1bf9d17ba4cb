"""Weapon pictures: clean side-view silhouettes, white on transparent.

The document uses each picture as a mask and fills it with the row's
colour, so only alpha counts: the body is solid and the panel lines, vents
and grooves are cut out as thin transparent seams. Every picture is
256 x 80 px with the weapon facing right; the catalog names its bounding box.
"""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "art"))

from PIL import Image  # noqa: E402

from raster import Layer  # noqa: E402

WIDTH, HEIGHT = 256, 80
FILE_BASE = 200  # weapon number n is drawn in weapon-(200 + n).png


class Gun:
    """A silhouette in progress: body shapes add, seams cut."""

    def __init__(self):
        self.body = Layer(WIDTH, HEIGHT)
        self.cuts = Layer(WIDTH, HEIGHT)

    def rect(self, x0, y0, x1, y1):
        self.body.rect(x0, y0, x1, y1)

    def poly(self, *points):
        self.body.polygon(points)

    def round(self, x0, y0, x1, y1, r):
        self.body.rounded(x0, y0, x1, y1, r)

    def disc(self, cx, cy, r):
        self.body.circle(cx, cy, r)

    def seam(self, *points, width=1.0):
        self.cuts.line(list(points), width, round_caps=False)

    def hole(self, x0, y0, x1, y1, r=0.0):
        if r:
            self.cuts.rounded(x0, y0, x1, y1, r)
        else:
            self.cuts.rect(x0, y0, x1, y1)

    def ring_hole(self, cx, cy, r):
        self.cuts.circle(cx, cy, r)

    def image(self):
        self.body.erase(self.cuts)
        alpha = self.body.coverage()
        out = Image.new("RGBA", (WIDTH, HEIGHT), (0, 0, 0, 0))
        white = Image.new("RGBA", (WIDTH, HEIGHT), (255, 255, 255, 255))
        out.paste(white, (0, 0), alpha)
        return out


# ---- parts of long guns -----------------------------------------------------

def stock(g, kind, x, y):
    """A stock whose front top corner is at (x, y) (the receiver's rear)."""
    if kind == "fixed":
        g.poly((x, y), (x, y + 15), (x - 34, y + 24), (x - 52, y + 25), (x - 52, y + 4), (x - 30, y + 2))
        g.seam((x - 46, y + 5), (x - 46, y + 24))
    elif kind == "skeleton":
        g.poly((x, y), (x, y + 14), (x - 40, y + 22), (x - 46, y + 22), (x - 46, y + 2))
        g.hole(x - 38, y + 6, x - 10, y + 11, 2)
    elif kind == "folding":
        g.rect(x - 30, y + 2, x, y + 6)
        g.rect(x - 30, y + 12, x - 4, y + 15)
        g.rect(x - 34, y + 2, x - 29, y + 20)
    elif kind == "wood":
        g.poly((x, y), (x, y + 12), (x - 16, y + 15), (x - 56, y + 26), (x - 58, y + 25), (x - 58, y + 6), (x - 30, y + 2))
        g.seam((x - 52, y + 7), (x - 52, y + 25))
    elif kind == "thumbhole":
        g.poly((x, y), (x, y + 16), (x - 24, y + 20), (x - 58, y + 24), (x - 60, y + 3), (x - 28, y + 1))
        g.hole(x - 26, y + 6, x - 12, y + 13, 3)
        g.seam((x - 55, y + 4), (x - 55, y + 23))


def grip(g, x, y, length=16):
    g.poly((x, y), (x + 8, y), (x + 4, y + length), (x - 5, y + length))


def trigger_guard(g, x, y):
    g.body.line([(x, y), (x, y + 7), (x + 12, y + 7), (x + 13, y)], 2.0, round_caps=False)


def magazine(g, kind, x, y):
    if kind == "curved":
        g.poly((x, y), (x + 10, y), (x + 15, y + 14), (x + 19, y + 24), (x + 9, y + 26), (x + 4, y + 15))
        g.seam((x + 3, y + 10), (x + 12, y + 9))
    elif kind == "straight":
        g.poly((x, y), (x + 9, y), (x + 10, y + 22), (x + 1, y + 22))
    elif kind == "long":
        g.poly((x, y), (x + 8, y), (x + 9, y + 30), (x + 1, y + 30))
    elif kind == "drum":
        g.rect(x, y, x + 10, y + 6)
        g.disc(x + 7, y + 15, 12)
        g.ring_hole(x + 7, y + 15, 3)
    elif kind == "box":
        g.round(x - 4, y, x + 18, y + 16, 2)
        g.seam((x - 2, y + 8), (x + 16, y + 8))
    elif kind == "short":
        g.rect(x, y, x + 9, y + 12)


def scope(g, kind, x0, x1, y):
    """A sight along the top of the receiver between x0 and x1; y is the
    receiver's top."""
    if kind == "long":
        g.round(x0, y - 11, x1, y - 5, 3)
        g.round(x0 - 4, y - 13, x0 + 8, y - 3, 2)
        g.round(x1 - 10, y - 13, x1 + 2, y - 3, 2)
        g.rect((x0 + x1) / 2 - 3, y - 5, (x0 + x1) / 2 + 3, y)
        g.rect(x0 + 12, y - 5, x0 + 16, y)
        g.rect(x1 - 16, y - 5, x1 - 12, y)
    elif kind == "dot":
        g.round(x0, y - 9, x0 + 14, y - 1, 2)
        g.ring_hole(x0 + 7, y - 5, 2)
    elif kind == "rail":
        for x in range(int(x0), int(x1), 4):
            g.rect(x, y - 3, x + 2, y)
    elif kind == "iron":
        g.rect(x0, y - 5, x0 + 4, y)
        g.rect(x1 - 3, y - 4, x1, y)


def long_gun(length=200, receiver=(70, 34, 60, 12), barrel=None, stock_kind="fixed", mag="curved",
             guard="plain", sight="iron", bipod=False, muzzle="plain", bullpup=False, pump=False, tube=False,
             suppressor=0, brake=False, lever=False, foregrip=False, double=False):
    """A rifle-like silhouette. receiver: (x, y, length, height)."""
    g = Gun()
    rx, ry, rl, rh = receiver
    # Barrel and fore-end.
    bx1 = barrel if barrel else rx + rl + 70
    g.rect(rx + rl, ry + 3, bx1, ry + 7)
    if guard == "plain":
        g.round(rx + rl, ry + 1, rx + rl + 38, ry + rh, 2)
        g.seam((rx + rl + 4, ry + rh - 3), (rx + rl + 34, ry + rh - 3))
    elif guard == "vented":
        g.round(rx + rl, ry, rx + rl + 46, ry + rh, 2)
        for k in range(5):
            g.hole(rx + rl + 6 + k * 8, ry + 3, rx + rl + 10 + k * 8, ry + rh - 3, 1)
    elif guard == "slim":
        g.round(rx + rl, ry + 2, rx + rl + 30, ry + 10, 2)
    elif guard == "wood":
        g.poly((rx + rl, ry + 1), (rx + rl + 52, ry + 3), (rx + rl + 52, ry + 10), (rx + rl, ry + rh))
    if pump:
        g.round(rx + rl + 14, ry + 8, rx + rl + 46, ry + 15, 3)
        for k in range(4):
            g.seam((rx + rl + 19 + k * 7, ry + 9), (rx + rl + 19 + k * 7, ry + 14))
    if tube:
        g.rect(rx + rl, ry + 8, bx1 - 12, ry + 12)
    if suppressor:
        g.round(bx1 - 2, ry + 1, bx1 + suppressor, ry + 9, 2)
        g.seam((bx1 + 4, ry + 2), (bx1 + 4, ry + 8))
    if brake:
        g.rect(bx1 - 2, ry + 1, bx1 + 10, ry + 9)
        g.hole(bx1 + 1, ry + 3, bx1 + 4, ry + 7)
        g.hole(bx1 + 5, ry + 3, bx1 + 8, ry + 7)
    if muzzle == "flash":
        g.rect(bx1, ry + 2, bx1 + 8, ry + 8)
        g.seam((bx1 + 2, ry + 5), (bx1 + 8, ry + 5))
    # Front sight post.
    if sight in ("iron", "rail", "dot"):
        g.rect(bx1 - 10, ry - 3, bx1 - 7, ry + 3)
    # Receiver.
    g.round(rx, ry, rx + rl, ry + rh, 1.5)
    g.seam((rx + 8, ry + 4), (rx + rl - 20, ry + 4))
    g.hole(rx + rl - 18, ry + 3, rx + rl - 8, ry + 6)  # ejection port
    if bullpup:
        # Grip ahead of the magazine, which sits in the stock behind it.
        gx = rx + round(rl * 0.55)
        magazine(g, mag, rx + 14, ry + rh - 1)
        g.round(rx - 4, ry, rx + 4, ry + rh + 6, 2)  # butt plate
    else:
        gx = rx + 12
        magazine(g, mag, rx + rl - 22, ry + rh - 1)
    grip(g, gx, ry + rh - 1, 17)
    trigger_guard(g, gx + 8, ry + rh - 1)
    if lever:
        g.body.line([(gx + 6, ry + rh + 1), (gx + 8, ry + rh + 12), (gx + 24, ry + rh + 12), (gx + 22, ry + rh)], 2.5, round_caps=False)
    stock(g, stock_kind, rx, ry)
    scope(g, sight, rx + 10, rx + rl - 4, ry)
    if foregrip:
        x = rx + rl + 20
        g.poly((x, ry + rh - 1), (x + 7, ry + rh - 1), (x + 8, ry + rh + 13), (x + 1, ry + rh + 13))
    if double:
        g.rect(rx + rl, ry + 7, bx1, ry + 11)
        g.seam((rx + rl, ry + 7), (bx1, ry + 7), width=0.8)
    if bipod:
        x = rx + rl + 40
        g.body.line([(x, ry + 9), (x - 6, ry + 30)], 2.0)
        g.body.line([(x + 2, ry + 9), (x + 10, ry + 30)], 2.0)
    return g


# ---- the rest ----------------------------------------------------------------

def pistol(kind, sight=None):
    g = Gun()
    x, y = 92, 26
    if kind in ("pistol", "silenced", "stun", "flare", "mpistol"):
        slide = {"pistol": 62, "silenced": 58, "stun": 54, "flare": 50, "mpistol": 60}[kind]
        g.round(x, y, x + slide, y + 11, 1.5)
        for k in range(5):
            g.seam((x + 5 + k * 3, y + 2), (x + 5 + k * 3, y + 9))
        g.rect(x + 4, y + 11, x + slide - 6, y + 16)  # frame
        g.poly((x + 2, y + 14), (x + 16, y + 14), (x + 12, y + 40), (x - 4, y + 40))
        g.seam((x + 2, y + 20), (x + 13, y + 20))
        trigger_guard(g, x + 16, y + 15)
        g.rect(x + slide - 5, y - 2, x + slide - 2, y)
        if sight == "dot":
            g.round(x + 14, y - 9, x + 30, y - 1, 2)
            g.ring_hole(x + 22, y - 5, 2)
            g.rect(x + slide, y + 2, x + slide + 10, y + 10)
            for k in range(2):
                g.hole(x + slide + 2 + k * 4, y + 4, x + slide + 4 + k * 4, y + 8)
        if kind == "silenced":
            g.round(x + slide, y + 1, x + slide + 44, y + 10, 3)
            g.seam((x + slide + 6, y + 2), (x + slide + 6, y + 9))
        if kind == "mpistol":
            g.poly((x + 28, y + 15), (x + 37, y + 15), (x + 37, y + 52), (x + 28, y + 52))
            g.rect(x - 26, y + 3, x, y + 6)
            g.rect(x - 28, y + 3, x - 24, y + 20)
        if kind == "flare":
            g.round(x + slide - 4, y - 3, x + slide + 16, y + 14, 4)
            g.ring_hole(x + slide + 10, y + 5, 3)
        if kind == "stun":
            g.round(x + slide - 4, y - 2, x + slide + 12, y + 16, 3)
            g.hole(x + slide + 4, y + 2, x + slide + 10, y + 12, 1)
            g.rect(x + 14, y + 22, x + 18, y + 30)
    elif kind == "revolver":
        g.rect(x + 30, y + 2, x + 86, y + 9)
        g.rect(x + 30, y + 9, x + 60, y + 12)
        g.round(x + 10, y - 1, x + 36, y + 17, 3)
        for k in range(3):
            g.seam((x + 14, y + 3 + k * 5), (x + 32, y + 3 + k * 5))
        g.poly((x + 2, y), (x + 12, y), (x + 12, y + 16), (x + 2, y + 16))
        g.poly((x + 2, y + 12), (x + 14, y + 14), (x + 6, y + 40), (x - 8, y + 38))
        trigger_guard(g, x + 14, y + 17)
        g.rect(x + 82, y - 2, x + 85, y + 2)
        g.poly((x - 2, y - 2), (x + 4, y - 2), (x + 4, y + 2))
    return g


def throwable(kind):
    g = Gun()
    cx, cy = 128, 42
    if kind == "grenade":
        g.disc(cx, cy + 4, 18)
        g.rect(cx - 6, cy - 20, cx + 6, cy - 12)
        g.body.line([(cx + 6, cy - 18), (cx + 16, cy - 14), (cx + 18, cy + 2)], 3.0)
        g.body.ring(cx - 12, cy - 18, 6, 3.5)
        for k in (-8, 0, 8):
            g.seam((cx - 16, cy + 4 + k), (cx + 16, cy + 4 + k))
        g.seam((cx, cy - 12), (cx, cy + 22))
    elif kind == "smoke":
        g.round(cx - 13, cy - 18, cx + 13, cy + 26, 3)
        g.rect(cx - 8, cy - 24, cx + 8, cy - 17)
        g.body.line([(cx + 8, cy - 22), (cx + 18, cy - 16), (cx + 18, cy + 10)], 3.0)
        g.hole(cx - 10, cy - 6, cx + 10, cy - 3)
        g.hole(cx - 10, cy + 14, cx + 10, cy + 17)
        for k in range(3):
            g.ring_hole(cx - 6 + k * 6, cy - 20, 1.5)
    elif kind == "flash":
        g.round(cx - 11, cy - 14, cx + 11, cy + 28, 5)
        g.rect(cx - 7, cy - 22, cx + 7, cy - 13)
        g.body.line([(cx + 7, cy - 20), (cx + 16, cy - 14), (cx + 16, cy + 12)], 3.0)
        for k in range(4):
            g.hole(cx - 7, cy - 8 + k * 9, cx + 7, cy - 4 + k * 9, 2)
    elif kind == "mine":
        g.poly((cx - 40, cy - 8), (cx + 40, cy - 8), (cx + 34, cy + 14), (cx - 34, cy + 14))
        g.body.line([(cx - 30, cy - 8), (cx - 42, cy + 26)], 2.5)
        g.body.line([(cx + 30, cy - 8), (cx + 42, cy + 26)], 2.5)
        g.rect(cx - 4, cy - 16, cx + 4, cy - 8)
        g.seam((cx - 34, cy - 2), (cx + 34, cy - 2))
        g.hole(cx - 20, cy + 3, cx + 20, cy + 8, 2)
        g.body.line([(cx + 4, cy - 14), (cx + 60, cy - 16)], 1.0, round_caps=False)
    return g


def melee(kind):
    g = Gun()
    y = 40
    if kind == "knife":
        g.poly((126, y - 8), (196, y - 7), (214, y - 1), (198, y + 4), (126, y + 4))
        for k in range(5):
            g.seam((134 + k * 6, y - 8), (136 + k * 6, y - 5))
        g.seam((130, y), (194, y), width=0.8)
        g.rect(118, y - 14, 126, y + 10)
        g.round(64, y - 6, 120, y + 6, 5)
        for k in range(4):
            g.seam((74 + k * 10, y - 6), (74 + k * 10, y + 6))
        g.disc(62, y, 6)
    elif kind == "baton":
        g.round(58, y - 7, 122, y + 7, 5)
        for k in range(6):
            g.seam((64 + k * 8, y - 7), (64 + k * 8, y + 7))
        g.rect(122, y - 5, 168, y + 5)
        g.rect(168, y - 4, 196, y + 4)
        g.round(194, y - 6, 208, y + 6, 3)
        g.seam((200, y - 6), (200, y + 6))
        g.body.ring(52, y, 7, 4)
    return g


def launcher():
    g = Gun()
    y = 30
    g.round(30, y, 226, y + 16, 4)
    g.round(22, y - 3, 40, y + 19, 3)
    g.round(216, y - 3, 232, y + 19, 3)
    g.seam((60, y + 3), (200, y + 3))
    g.round(110, y - 12, 140, y - 2, 2)
    g.rect(122, y - 2, 128, y)
    grip(g, 92, y + 15, 18)
    trigger_guard(g, 100, y + 15)
    grip(g, 150, y + 15, 14)
    g.poly((226, y + 3), (242, y + 1), (242, y + 15), (226, y + 13))
    return g


def item(kind):
    g = Gun()
    if kind == "scanner":
        g.round(92, 18, 168, 62, 6)
        g.hole(100, 24, 150, 50, 3)
        g.body.ring(125, 37, 10, 8)
        g.body.circle(125, 37, 2)
        g.body.line([(125, 37), (132, 30)], 1.2)
        g.hole(154, 26, 162, 32, 1)
        g.hole(154, 36, 162, 42, 1)
        g.rect(160, 10, 164, 18)
        g.disc(162, 9, 3)
    elif kind == "medkit":
        g.round(84, 24, 172, 66, 6)
        g.round(112, 14, 144, 26, 4)
        g.hole(118, 18, 138, 24, 2)
        g.hole(122, 32, 134, 58, 1)
        g.hole(114, 39, 142, 51, 1)
        g.seam((88, 30), (168, 30))
    return g


# Long guns per kind: the parameters of long_gun.
LONG_GUNS = {
    "rifle": dict(stock_kind="fixed", mag="curved", guard="vented", sight="rail", muzzle="flash"),
    "carbine": dict(receiver=(78, 34, 56, 12), barrel=196, stock_kind="skeleton", mag="curved", guard="slim", sight="dot"),
    "bullpup": dict(receiver=(52, 32, 104, 14), barrel=214, stock_kind="none", mag="curved", guard="slim", sight="dot", bullpup=True),
    "battle": dict(receiver=(64, 33, 66, 13), barrel=228, stock_kind="wood", mag="straight", guard="wood", sight="iron", muzzle="flash"),
    "burst": dict(receiver=(70, 33, 62, 12), barrel=210, stock_kind="fixed", mag="straight", guard="vented", sight="dot"),
    "smg": dict(receiver=(86, 34, 52, 11), barrel=184, stock_kind="folding", mag="long", guard="slim", sight="iron"),
    "drum": dict(receiver=(76, 34, 58, 12), barrel=190, stock_kind="wood", mag="drum", guard="wood", sight="iron"),
    "pdw": dict(receiver=(90, 32, 60, 13), barrel=172, stock_kind="skeleton", mag="short", guard="slim", sight="dot"),
    "lmg": dict(receiver=(64, 32, 70, 14), barrel=232, stock_kind="fixed", mag="box", guard="vented", sight="rail", bipod=True, muzzle="flash"),
    "shotgun": dict(receiver=(70, 34, 50, 12), barrel=222, stock_kind="wood", mag="none", guard="none", sight="iron", pump=True, tube=True),
    "autoshot": dict(receiver=(72, 33, 60, 13), barrel=206, stock_kind="fixed", mag="box", guard="vented", sight="rail"),
    "double": dict(receiver=(78, 33, 40, 12), barrel=200, stock_kind="wood", mag="none", guard="wood", sight="none", double=True),
    "dmr": dict(receiver=(66, 34, 66, 12), barrel=226, stock_kind="thumbhole", mag="straight", guard="vented", sight="long"),
    "sniper": dict(receiver=(62, 35, 64, 11), barrel=238, stock_kind="thumbhole", mag="short", guard="slim", sight="long"),
    "heavy": dict(receiver=(58, 33, 74, 14), barrel=230, stock_kind="thumbhole", mag="straight", guard="vented", sight="long", bipod=True, brake=True),
    "lever": dict(receiver=(72, 34, 46, 11), barrel=224, stock_kind="wood", mag="none", guard="wood", sight="iron", tube=True, lever=True),
}


def draw(kind, **fittings):
    """The silhouette of a kind; fittings override the kind's parameters
    (a suppressor, a sight, a grip) so two weapons of one kind differ."""
    if kind in LONG_GUNS:
        return long_gun(**{**LONG_GUNS[kind], **fittings})
    if kind in ("pistol", "revolver", "mpistol", "silenced", "flare", "stun"):
        return pistol(kind, **fittings)
    if kind in ("grenade", "smoke", "flash", "mine"):
        return throwable(kind)
    if kind in ("knife", "baton"):
        return melee(kind)
    if kind == "launcher":
        return launcher()
    return item(kind)


def bounding_box(image):
    box = image.getchannel("A").getbbox()
    x0, y0, x1, y1 = box
    x0, y0 = max(0, x0 - 2), max(0, y0 - 2)
    x1, y1 = min(WIDTH, x1 + 2), min(HEIGHT, y1 + 2)
    return x0, y0, x1 - x0, y1 - y0


def build(entries):
    """entries: (weapon number, kind, fittings). Returns ({weapon number: icon
    record}, {file: image})."""
    icons, images = {}, {}
    for index, (number, kind, fittings) in enumerate(entries):
        g = draw(kind, **fittings)
        image = g.image()
        name = f"weapon-{FILE_BASE + number:03d}.png"
        x, y, w, h = bounding_box(image)
        images[name] = image
        icons[number] = {
            "file": name, "x": x, "y": y, "width": w, "height": h,
            "flags": 0, "hash": f"{(number * 2246822519) & 0xffffffff:08x}", "index": index,
            "object": FILE_BASE + number, "uv_lod": 0, "composite": False,
        }
    return icons, images
