"""Floor plans: one white-on-transparent mask per floor and a grid per map.

The document fills each mask with a flat colour, so only alpha counts:
walls are solid, floors faint, stairs hatched, outdoor ground fainter still.
"""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "art"))

from PIL import Image, ImageDraw  # noqa: E402

import ground as site_model  # noqa: E402

WIDTH, HEIGHT = 512, 440
SUPER = 4
CELL = site_model.CELL
FIRST_NUMBER = 101

GROUND_ALPHA = 34
FLOOR_ALPHA = 92
PROP_ALPHA = 170
WALL_ALPHA = 255


class Mask:
    """A supersampled alpha mask drawn in plan pixels."""

    def __init__(self):
        self.image = Image.new("L", (WIDTH * SUPER, HEIGHT * SUPER), 0)
        self.draw = ImageDraw.Draw(self.image)

    def box(self, x0, y0, x1, y1, alpha):
        self.draw.rectangle([round(x0 * SUPER), round(y0 * SUPER), round(x1 * SUPER) - 1, round(y1 * SUPER) - 1], fill=alpha)

    def ellipse(self, x0, y0, x1, y1, alpha):
        self.draw.ellipse([round(x0 * SUPER), round(y0 * SUPER), round(x1 * SUPER) - 1, round(y1 * SUPER) - 1], fill=alpha)

    def line(self, points, width, alpha):
        self.draw.line([(round(x * SUPER), round(y * SUPER)) for x, y in points], fill=alpha, width=max(1, round(width * SUPER)))

    def outline(self, x0, y0, x1, y1, width, alpha):
        w = width
        self.box(x0, y0, x1, y0 + w, alpha)
        self.box(x0, y1 - w, x1, y1, alpha)
        self.box(x0, y0, x0 + w, y1, alpha)
        self.box(x1 - w, y0, x1, y1, alpha)

    def rgba(self):
        alpha = self.image.resize((WIDTH, HEIGHT), Image.BOX)
        out = Image.new("RGBA", (WIDTH, HEIGHT), (255, 255, 255, 0))
        out.putalpha(alpha)
        # Fully transparent pixels carry no colour, so the file compresses well
        # and a viewer shows white only where the mask is.
        blank = Image.new("RGBA", (WIDTH, HEIGHT), (0, 0, 0, 0))
        return Image.composite(out, blank, alpha)


def px(cells):
    return cells * CELL


def draw_stairs(mask, stairs):
    x, y, w, h = stairs
    x0, y0, x1, y1 = px(x) + 2, px(y) + 2, px(x + w) - 2, px(y + h) - 2
    mask.box(x0, y0, x1, y1, 60)
    steps = 7
    for i in range(steps + 1):
        sy = y0 + (y1 - y0) * i / steps
        mask.line([(x0, sy), (x1, sy)], 1.2, 210)
    mask.line([((x0 + x1) / 2, y1 - 3), ((x0 + x1) / 2, y0 + 4)], 1.2, 230)
    mid = (x0 + x1) / 2
    mask.line([(mid - 4, y0 + 9), (mid, y0 + 4), (mid + 4, y0 + 9)], 1.2, 230)


def draw_building_level(mask, b, level, ground):
    x0, y0, x1, y1 = px(b.x), px(b.y), px(b.x + b.w), px(b.y + b.h)
    mask.box(x0, y0, x1, y1, FLOOR_ALPHA)
    # Interior walls: the rooms' edges, with doorways cut back out.
    for rx, ry, rw, rh in b.rooms[level]:
        mask.outline(px(rx), px(ry), px(rx + rw), px(ry + rh), 2, WALL_ALPHA)
    for (ax, ay), (bx, by) in b.doors[level]:
        if ax == bx:
            mask.box(px(ax) - 2, px(ay), px(ax) + 2, px(by), FLOOR_ALPHA)
        else:
            mask.box(px(ax), px(ay) - 2, px(bx), px(ay) + 2, FLOOR_ALPHA)
    mask.outline(x0, y0, x1, y1, 4, WALL_ALPHA)
    # Windows: short breaks in the outer wall with a thin pane across,
    # every third cell where no room wall meets the outside.
    for cx in range(b.x + 1, b.x + b.w - 1, 3):
        for wy in (y0, y1 - 4):
            mask.box(px(cx) + 3, wy, px(cx + 1) - 3, wy + 4, FLOOR_ALPHA)
            mask.box(px(cx) + 3, wy + 1.5, px(cx + 1) - 3, wy + 2.5, 230)
    for cy in range(b.y + 1, b.y + b.h - 1, 3):
        for wx in (x0, x1 - 4):
            mask.box(wx, px(cy) + 3, wx + 4, px(cy + 1) - 3, FLOOR_ALPHA)
            mask.box(wx + 1.5, px(cy) + 3, wx + 2.5, px(cy + 1) - 3, 230)
    # Fittings: a block against a wall in the larger rooms.
    for i, (rx, ry, rw, rh) in enumerate(b.rooms[level]):
        if rw * rh >= 9 and (rx + ry + i + level) % 3 != 0:
            fx, fy = (px(rx) + 6, px(ry) + 6) if (rx + i) % 2 else (px(rx + rw) - 6 - CELL, px(ry + rh) - 6 - CELL // 2)
            mask.box(fx, fy, fx + CELL, fy + CELL // 2, 150)
    if ground:
        # The entrance: a gap in the outer wall in the middle of the south side.
        mid = (x0 + x1) / 2
        mask.box(mid - 8, y1 - 4, mid + 8, y1, FLOOR_ALPHA)
        mask.line([(mid - 10, y1 + 3), (mid + 10, y1 + 3)], 1.5, 200)
    if b.stairs is not None:
        draw_stairs(mask, b.stairs)


def draw_layer(site, level):
    mask = Mask()
    ground = level == 0
    if ground:
        sx0, sy0 = px(site.x), px(site.y)
        sx1, sy1 = px(site.x + site.w), px(site.y + site.h)
        mask.box(sx0, sy0, sx1, sy1, GROUND_ALPHA)
        # The site fence: a dashed line around the ground.
        dash = 10
        for x in range(sx0, sx1, dash * 2):
            mask.box(x, sy0, min(sx1, x + dash), sy0 + 2, 150)
            mask.box(x, sy1 - 2, min(sx1, x + dash), sy1, 150)
        for y in range(sy0, sy1, dash * 2):
            mask.box(sx0, y, sx0 + 2, min(sy1, y + dash), 150)
            mask.box(sx1 - 2, y, sx1, min(sy1, y + dash), 150)
        for (ax, ay), (bx, by) in site.walls:
            mask.line([(px(ax), px(ay)), (px(bx), px(by))], 3, 200)
        for x, y, w, h, round_ in site.props:
            if round_:
                mask.ellipse(px(x) + 2, px(y) + 2, px(x + w) - 2, px(y + h) - 2, PROP_ALPHA)
            else:
                mask.box(px(x) + 2, px(y) + 2, px(x + w) - 2, px(y + h) - 2, PROP_ALPHA)
    for b in site.buildings:
        if level in b.rooms:
            draw_building_level(mask, b, level, ground)
    if level < 0:
        # A basement's access tunnel runs out from the stairs towards the
        # site edge, so the lower floor reads as more than a box.
        b = site.buildings[0]
        sx, sy, sw, sh = b.stairs
        ty = px(sy) + CELL
        mask.box(px(site.x) + 8, ty - 10, px(b.x), ty + 10, FLOOR_ALPHA)
        mask.line([(px(site.x) + 8, ty - 10), (px(b.x), ty - 10)], 3, WALL_ALPHA)
        mask.line([(px(site.x) + 8, ty + 10), (px(b.x), ty + 10)], 3, WALL_ALPHA)
        mask.line([(px(site.x) + 8, ty - 10), (px(site.x) + 8, ty + 10)], 3, WALL_ALPHA)
    return mask.rgba()


def draw_grid(site):
    mask = Mask()
    x0, y0 = px(site.x), px(site.y)
    x1, y1 = px(site.x + site.w), px(site.y + site.h)
    for c in range(site.x, site.x + site.w + 1):
        major = (c - site.x) % 4 == 0
        mask.line([(px(c), y0), (px(c), y1)], 1.0 if major else 0.6, 200 if major else 90)
    for r in range(site.y, site.y + site.h + 1):
        major = (r - site.y) % 4 == 0
        mask.line([(x0, px(r)), (x1, px(r))], 1.0 if major else 0.6, 200 if major else 90)
    # Corner brackets and a north mark outside the grid.
    arm = 14
    for cx, cy, dx, dy in ((x0, y0, 1, 1), (x1, y0, -1, 1), (x0, y1, 1, -1), (x1, y1, -1, -1)):
        ox, oy = cx - 6 * dx, cy - 6 * dy
        mask.line([(ox, oy + arm * dy), (ox, oy), (ox + arm * dx, oy)], 2, 255)
    nx, ny = x1 + 18, y0 + 4
    if nx + 8 < WIDTH:
        mask.line([(nx, ny + 18), (nx, ny)], 2, 255)
        mask.line([(nx - 5, ny + 6), (nx, ny), (nx + 5, ny + 6)], 2, 255)
    return mask.rgba()


def build(maps):
    """Draws every plan. Returns ({map id: floorplan record}, {file: image},
    {map id: site})."""
    plans, images, sites = {}, {}, {}
    number = FIRST_NUMBER
    for m in maps:
        if not m.get("floors"):
            continue
        site = site_model.build_site(m)
        sites[m["id"]] = site
        layers = []
        for level in site_model.plan_levels(m):
            name = f"floor-{number:03d}.png"
            number += 1
            images[name] = draw_layer(site, level)
            layers.append(name)
        grid = f"floor-{number:03d}.png"
        number += 1
        images[grid] = draw_grid(site)
        plans[m["id"]] = {
            "layers": layers,
            "grid": grid,
            "initial": 1 if m["basement"] else 0,
            "basement": m["basement"],
            "source": "tools/catalog/floors.py",
        }
    return plans, images, sites
