"""Map previews: a small isometric view of each map's site, in the lobby
palette, cut into the map sheets `map-113.png` to `map-119.png`.

Each preview is 288 x 152 px. The sheets are 512 x 512 textures holding two
or three previews each; the catalog names the crop of every map.
"""

import math
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "art"))

import numpy as np  # noqa: E402
from PIL import Image, ImageDraw, ImageFilter  # noqa: E402

import ground  # noqa: E402
from raster import AMBER, BONE, SLATE, SLATE_DEEP, SLATE_LIGHT  # noqa: E402

W, H = 288, 152
SS = 3  # supersampling
SHEET = 512
FIRST_SHEET = 113
# Crop positions per sheet: the first sheet holds three previews, the rest two.
SLOTS_FIRST = [(0, 0), (0, 160), (224, 336)]
SLOTS = [(0, 0), (224, 180)]

# Ground, sky and light colours per map: a hint of each place within the palette.
THEMES = {
    1: dict(ground=(58, 60, 58), sky=(20, 24, 28), light=AMBER),
    2: dict(ground=(150, 148, 140), sky=(44, 50, 56), light=(250, 214, 160)),
    3: dict(ground=(70, 76, 80), sky=(18, 24, 30), light=(214, 226, 232)),
    4: dict(ground=(46, 52, 56), sky=(12, 16, 22), light=AMBER, water=True),
    5: dict(ground=(60, 66, 58), sky=(22, 26, 26), light=AMBER, water=True),
    6: dict(ground=(64, 56, 48), sky=(26, 22, 20), light=(255, 150, 80)),
    7: dict(ground=(56, 62, 64), sky=(20, 26, 30), light=AMBER, water=True),
    8: dict(ground=(72, 74, 72), sky=(30, 34, 38), light=(240, 200, 150)),
    9: dict(ground=(66, 62, 56), sky=(26, 26, 30), light=AMBER),
    10: dict(ground=(48, 40, 38), sky=(24, 14, 12), light=(255, 120, 60)),
    11: dict(ground=(170, 178, 182), sky=(50, 58, 66), light=(220, 232, 240)),
    12: dict(ground=(52, 66, 56), sky=(18, 26, 24), light=(230, 236, 200)),
    13: dict(ground=(62, 68, 72), sky=(20, 26, 32), light=AMBER, water=True),
    14: dict(ground=(74, 64, 54), sky=(30, 24, 20), light=AMBER),
    15: dict(ground=(80, 84, 84), sky=(28, 32, 36), light=(226, 236, 236)),
}


def mix(a, b, t):
    return tuple(round(a[i] + (b[i] - a[i]) * t) for i in range(3))


def shade(colour, factor):
    return tuple(max(0, min(255, round(v * factor))) for v in colour)


class Iso:
    def __init__(self, site):
        span = site.w + site.h
        self.a = (W - 24) / span * SS
        self.b = self.a * 0.5
        self.hz = self.a * 1.6
        self.cu = site.x + site.w / 2
        self.cv = site.y + site.h / 2
        self.ox = W / 2 * SS
        self.oy = (H / 2 + 10) * SS

    def p(self, u, v, z=0.0):
        du, dv = u - self.cu, v - self.cv
        return (self.ox + (du - dv) * self.a, self.oy + (du + dv) * self.b - z * self.hz)


def prism(draw, iso, x, y, w, h, z0, z1, top, left, right, outline=None):
    """A box from cell (x, y) of w x h cells between heights z0 and z1."""
    a, b, c, d = (x, y), (x + w, y), (x + w, y + h), (x, y + h)
    # Visible sides from this view: the +v side (left face) and the +u side (right face).
    draw.polygon([iso.p(*d, z0), iso.p(*c, z0), iso.p(*c, z1), iso.p(*d, z1)], fill=left)
    draw.polygon([iso.p(*b, z0), iso.p(*c, z0), iso.p(*c, z1), iso.p(*b, z1)], fill=right)
    draw.polygon([iso.p(*a, z1), iso.p(*b, z1), iso.p(*c, z1), iso.p(*d, z1)], fill=top)
    if outline:
        draw.line([iso.p(*d, z1), iso.p(*c, z1), iso.p(*b, z1)], fill=outline, width=SS)
        draw.line([iso.p(*c, z1), iso.p(*c, z0)], fill=shade(outline, 0.6), width=max(1, SS // 2))


def windows(draw, iso, b, z0, z1, colour, rng_seed):
    """Lit windows along both visible faces, one row per storey."""
    storeys = max(1, round(z1 - z0))
    for s in range(storeys):
        zm = z0 + s + 0.45
        for i in range(b.w):
            if (i * 7 + s * 3 + rng_seed) % 5 in (0, 3):
                u = b.x + i + 0.5
                p0, p1 = iso.p(u - 0.18, b.y + b.h, zm), iso.p(u + 0.18, b.y + b.h, zm + 0.25)
                draw.rectangle([min(p0[0], p1[0]), min(p0[1], p1[1]), max(p0[0], p1[0]), max(p0[1], p1[1])], fill=colour)
        for j in range(b.h):
            if (j * 5 + s * 2 + rng_seed) % 4 == 1:
                v = b.y + j + 0.5
                p0, p1 = iso.p(b.x + b.w, v - 0.18, zm), iso.p(b.x + b.w, v + 0.18, zm + 0.25)
                draw.rectangle([min(p0[0], p1[0]), min(p0[1], p1[1]), max(p0[0], p1[0]), max(p0[1], p1[1])], fill=colour)


def render(m, site):
    theme = THEMES[m["id"]]
    iso = Iso(site)
    size = (W * SS, H * SS)
    # Sky: a vertical gradient with a warm haze towards the horizon.
    ys = np.linspace(0.0, 1.0, size[1])[:, None]
    sky_top = np.array(SLATE_DEEP, dtype=float)
    sky_low = np.array(theme["sky"], dtype=float) * 1.6
    sky = sky_top + (sky_low - sky_top) * (ys ** 1.4)[..., None]
    pixels = np.broadcast_to(sky, (size[1], size[0], 3)).copy()
    image = Image.fromarray(pixels.clip(0, 255).astype(np.uint8), "RGB").convert("RGBA")
    draw = ImageDraw.Draw(image)

    # Ground slab with a visible thickness.
    g = theme["ground"]
    prism(draw, iso, site.x, site.y, site.w, site.h, -0.6, 0, g, shade(g, 0.55), shade(g, 0.4))
    if theme.get("water"):
        # A strip of dark water along the near edge of the site.
        band = 3
        draw.polygon([iso.p(site.x, site.y + site.h - band, 0.01), iso.p(site.x + site.w, site.y + site.h - band, 0.01),
                      iso.p(site.x + site.w, site.y + site.h, 0.01), iso.p(site.x, site.y + site.h, 0.01)],
                     fill=shade((32, 52, 60), 1.0))
        for k in range(1, 6):
            t = k / 6
            v = site.y + site.h - band * t
            draw.line([iso.p(site.x + 1, v, 0.02), iso.p(site.x + site.w - 1, v, 0.02)], fill=(70, 96, 104), width=1)
    # Ground grid, faint.
    grid = shade(g, 1.18)
    for u in range(site.x, site.x + site.w + 1, 2):
        draw.line([iso.p(u, site.y, 0.0), iso.p(u, site.y + site.h, 0.0)], fill=grid, width=1)
    for v in range(site.y, site.y + site.h + 1, 2):
        draw.line([iso.p(site.x, v, 0.0), iso.p(site.x + site.w, v, 0.0)], fill=grid, width=1)

    # Shadows: the light stands high behind the site, so each block throws
    # its footprint forwards (towards +v) by its height.
    shadow = Image.new("L", size, 0)
    sd = ImageDraw.Draw(shadow)
    for b in site.buildings:
        reach = b.storeys * 1.1 + 0.4
        sd.polygon([iso.p(b.x, b.y + b.h, 0), iso.p(b.x + b.w, b.y + b.h, 0), iso.p(b.x + b.w + reach * 0.35, b.y + b.h + reach, 0),
                    iso.p(b.x + reach * 0.35, b.y + b.h + reach, 0)], fill=120)
        sd.polygon([iso.p(b.x + b.w, b.y, 0), iso.p(b.x + b.w, b.y + b.h, 0), iso.p(b.x + b.w + reach * 0.35, b.y + b.h + reach, 0),
                    iso.p(b.x + b.w + reach * 0.35, b.y + reach, 0)], fill=120)
    shadow = shadow.filter(ImageFilter.GaussianBlur(1.5 * SS))
    dark = Image.new("RGBA", size, (4, 6, 8, 255))
    dark.putalpha(shadow)
    image.alpha_composite(dark)
    draw = ImageDraw.Draw(image)

    # Everything that stands on the ground, far to near.
    things = []
    for b in site.buildings:
        things.append((b.x + b.y + b.w + b.h, "b", b))
    for p in site.props:
        things.append((p[0] + p[1] + p[2] + p[3], "p", p))
    for wall in site.walls:
        (ax, ay), (bx, by) = wall
        things.append((max(ax, bx) + max(ay, by), "w", wall))
    things.sort(key=lambda t: t[0])
    top_colour = mix(SLATE_LIGHT, BONE, 0.5)
    light = theme["light"]
    for _, kind, thing in things:
        if kind == "b":
            b = thing
            z1 = b.storeys * 1.0 + 0.2
            prism(draw, iso, b.x, b.y, b.w, b.h, 0, z1, top_colour, SLATE_LIGHT, SLATE, outline=BONE)
            # Storey lines on both faces.
            for k in range(1, b.storeys):
                z = k * 1.0
                draw.line([iso.p(b.x, b.y + b.h, z), iso.p(b.x + b.w, b.y + b.h, z), iso.p(b.x + b.w, b.y, z)],
                          fill=shade(SLATE_LIGHT, 0.7), width=max(1, SS // 2))
            # A parapet: the roof inset a little and darker inside the rim.
            inset = 0.3
            draw.polygon([iso.p(b.x + inset, b.y + inset, z1), iso.p(b.x + b.w - inset, b.y + inset, z1),
                          iso.p(b.x + b.w - inset, b.y + b.h - inset, z1), iso.p(b.x + inset, b.y + b.h - inset, z1)],
                         fill=shade(top_colour, 0.8))
            draw.line([iso.p(b.x + inset, b.y + b.h - inset, z1), iso.p(b.x + inset, b.y + inset, z1),
                       iso.p(b.x + b.w - inset, b.y + inset, z1)], fill=shade(top_colour, 0.62), width=max(1, SS // 2))
            # Roof plant: a small box on the roof of taller buildings.
            if b.storeys > 1:
                prism(draw, iso, b.x + 1, b.y + 1, 2, 2, z1, z1 + 0.35, mix(top_colour, BONE, 0.3), SLATE_LIGHT, SLATE)
            windows(draw, iso, b, 0, z1 - 0.2, shade(light, 0.95), b.x * 3 + b.y)
        elif kind == "p":
            x, y, w, h, _ = thing
            prism(draw, iso, x + 0.15, y + 0.15, w - 0.3, h - 0.3, 0, 0.45 if w * h < 3 else 0.7,
                  mix(g, BONE, 0.35), shade(g, 0.75), shade(g, 0.55))
        else:
            (ax, ay), (bx, by) = thing
            x, y = min(ax, bx), min(ay, by)
            w, h = max(0.3, abs(bx - ax)), max(0.3, abs(by - ay))
            prism(draw, iso, x, y, w, h, 0, 0.25, mix(g, BONE, 0.2), shade(g, 0.7), shade(g, 0.5))

    # Light: amber glows at the building entrances, added on top.
    glow = Image.new("L", size, 0)
    gd = ImageDraw.Draw(glow)
    for b in site.buildings:
        cx, cy = iso.p(b.x + b.w / 2, b.y + b.h, 0.1)
        r = 10 * SS
        gd.ellipse([cx - r, cy - r * 0.6, cx + r, cy + r * 0.6], fill=150)
    glow = glow.filter(ImageFilter.GaussianBlur(6 * SS))
    lit = Image.new("RGBA", size, light + (255,))
    lit.putalpha(glow.point(lambda v: round(v * 0.55)))
    image.alpha_composite(lit)

    image = image.resize((W, H), Image.LANCZOS)
    # Vignette and a thin bone frame, matching the lobby's panels.
    arr = np.asarray(image).astype(float)
    yy, xx = np.mgrid[0:H, 0:W]
    d = np.sqrt(((xx - W / 2) / (W / 2)) ** 2 + ((yy - H / 2) / (H / 2)) ** 2)
    arr[..., :3] *= (1.0 - 0.45 * np.clip(d - 0.55, 0, 1) ** 1.2)[..., None]
    image = Image.fromarray(arr.clip(0, 255).astype(np.uint8), "RGBA")
    frame = ImageDraw.Draw(image)
    frame.rectangle([0, 0, W - 1, H - 1], outline=shade(BONE, 0.55))
    return image


def build(maps, sites):
    """Returns ({map id: preview record}, {file: sheet image})."""
    records, sheets = {}, {}
    placed = [m for m in maps if m.get("floors")]
    slots = []
    sheet = FIRST_SHEET
    queue = list(placed)
    while queue:
        positions = SLOTS_FIRST if sheet == FIRST_SHEET else SLOTS
        for index, position in enumerate(positions):
            if not queue:
                break
            slots.append((queue.pop(0), sheet, index, position))
        sheet += 1
    for m, number, index, (x, y) in slots:
        name = f"map-{number}.png"
        if name not in sheets:
            sheets[name] = Image.new("RGBA", (SHEET, SHEET), (0, 0, 0, 0))
        sheets[name].paste(render(m, sites[m["id"]]), (x, y))
        records[m["id"]] = {
            "file": name, "x": x, "y": y, "width": W, "height": H,
            "flags": 0, "hash": f"{(m['id'] * 2654435761) & 0xffffffff:08x}", "index": index,
            "object": number, "uv_lod": 0,
        }
    return records, sheets
