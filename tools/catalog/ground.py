"""The ground plan of each map: buildings on a cell grid, their rooms and
stairs. Floor plans and map previews are both drawn from it, so the preview
of a map shows the buildings that its floor plan lays out.

Cells are 16 px of the 512 x 440 floor plan. Everything is drawn from a
random generator seeded by the map id, so every run gives the same maps.
"""

import random

CELL = 16
COLS, ROWS = 32, 27  # 512 x 432 of the 512 x 440 plan; the last 8 px stay empty


class Building:
    def __init__(self, x, y, w, h, storeys, basement):
        self.x, self.y, self.w, self.h = x, y, w, h
        self.storeys = storeys      # floors above ground, at least 1
        self.basement = basement
        self.rooms = {}             # level -> list of (x, y, w, h)
        self.doors = {}             # level -> list of wall gaps ((x0, y0), (x1, y1))
        self.stairs = None          # (x, y, w, h) shared by every level

    def levels(self):
        return ([-1] if self.basement else []) + list(range(self.storeys))

    def overlaps(self, other, gap):
        return not (self.x + self.w + gap <= other.x or other.x + other.w + gap <= self.x or
                    self.y + self.h + gap <= other.y or other.y + other.h + gap <= self.y)


class Site:
    def __init__(self, map_id, x, y, w, h):
        self.map_id = map_id
        self.x, self.y, self.w, self.h = x, y, w, h
        self.buildings = []
        self.props = []     # small outdoor blocks (crates, tanks): (x, y, w, h, round)
        self.walls = []     # outdoor low walls: ((x0, y0), (x1, y1))


# Per map: site size in cells, building count and sizes, outdoor prop count.
STYLES = {
    1: dict(site=(28, 22), count=5, size=(5, 10), props=10, walls=3),
    2: dict(site=(30, 24), count=4, size=(4, 8), props=14, walls=2),
    3: dict(site=(20, 18), count=2, size=(7, 12), props=4, walls=2),
    4: dict(site=(30, 22), count=5, size=(5, 11), props=12, walls=2),
    5: dict(site=(24, 22), count=3, size=(6, 12), props=5, walls=4),
    6: dict(site=(22, 18), count=2, size=(8, 13), props=6, walls=1),
    7: dict(site=(28, 20), count=4, size=(4, 9), props=6, walls=3),
    8: dict(site=(30, 24), count=3, size=(7, 13), props=10, walls=2),
    9: dict(site=(24, 22), count=6, size=(4, 8), props=5, walls=4),
    10: dict(site=(22, 20), count=2, size=(8, 12), props=3, walls=2),
    11: dict(site=(28, 22), count=4, size=(4, 8), props=12, walls=4),
    12: dict(site=(26, 22), count=5, size=(4, 9), props=8, walls=2),
    13: dict(site=(30, 14), count=3, size=(6, 12), props=4, walls=1),
    14: dict(site=(26, 24), count=7, size=(4, 7), props=16, walls=2),
    15: dict(site=(28, 16), count=2, size=(9, 14), props=4, walls=2),
}


def _split_rooms(rng, x, y, w, h, depth=0):
    """Cuts a rectangle into rooms along cell lines; returns rooms and the
    doorways in the walls between them."""
    if depth > 3 or (w < 6 and h < 6) or (depth > 0 and rng.random() < 0.18):
        return [(x, y, w, h)], []
    vertical = w >= h if abs(w - h) > 2 else rng.random() < 0.5
    if vertical and w >= 6:
        cut = rng.randint(3, w - 3)
        a, da = _split_rooms(rng, x, y, cut, h, depth + 1)
        b, db = _split_rooms(rng, x + cut, y, w - cut, h, depth + 1)
        door_y = y + rng.randint(0, h - 1)
        return a + b, da + db + [((x + cut, door_y + 0.2), (x + cut, door_y + 0.8))]
    if h >= 6:
        cut = rng.randint(3, h - 3)
        a, da = _split_rooms(rng, x, y, w, cut, depth + 1)
        b, db = _split_rooms(rng, x, y + cut, w, h - cut, depth + 1)
        door_x = x + rng.randint(0, w - 1)
        return a + b, da + db + [((door_x + 0.2, y + cut), (door_x + 0.8, y + cut))]
    return [(x, y, w, h)], []


def build_site(m):
    """The site of one map from its record in content.MAPS."""
    style = STYLES[m["id"]]
    rng = random.Random(m["id"] * 7919 + 17)
    sw, sh = style["site"]
    site = Site(m["id"], (COLS - sw) // 2, (ROWS - sh) // 2, sw, sh)
    storeys = m["floors"] - (1 if m["basement"] else 0)
    lo, hi = style["size"]
    tries = 0
    while len(site.buildings) < style["count"] and tries < 4000:
        tries += 1
        w, h = rng.randint(lo, hi), rng.randint(lo, hi)
        if w > sw - 2 or h > sh - 2:
            continue
        x = rng.randint(site.x + 1, site.x + sw - w - 1)
        y = rng.randint(site.y + 1, site.y + sh - h - 1)
        b = Building(x, y, w, h, 1, False)
        if any(b.overlaps(o, 2) for o in site.buildings):
            continue
        site.buildings.append(b)
    # The largest building carries the upper floors and the basement.
    site.buildings.sort(key=lambda b: -(b.w * b.h))
    main = site.buildings[0]
    main.storeys = storeys
    main.basement = m["basement"]
    for i, b in enumerate(site.buildings[1:]):
        if storeys > 2 and i == 0:
            b.storeys = storeys - 1
        elif storeys > 1 and i % 2 == 1:
            b.storeys = 2
    for b in site.buildings:
        if b.storeys > 1 or b.basement:
            sx = b.x + (1 if rng.random() < 0.5 else b.w - 3)
            sy = b.y + 1
            b.stairs = (sx, sy, 2, 3)
        for level in b.levels():
            # Upper floors and basements are cut into fewer, larger rooms.
            if level == 0:
                rooms, doors = _split_rooms(rng, b.x, b.y, b.w, b.h)
            else:
                rooms, doors = _split_rooms(rng, b.x, b.y, b.w, b.h, depth=2)
            b.rooms[level] = rooms
            b.doors[level] = doors
    tries = 0
    while len(site.props) < style["props"] and tries < 4000:
        tries += 1
        w, h = rng.choice([(1, 1), (1, 2), (2, 1), (2, 2), (1, 3), (3, 1)])
        x = rng.randint(site.x + 1, site.x + sw - w - 1)
        y = rng.randint(site.y + 1, site.y + sh - h - 1)
        probe = Building(x, y, w, h, 1, False)
        if any(probe.overlaps(o, 1) for o in site.buildings):
            continue
        if any(probe.overlaps(Building(px, py, pw, ph, 1, False), 0) for px, py, pw, ph, _ in site.props):
            continue
        site.props.append((x, y, w, h, rng.random() < 0.3 and w == h))
    for _ in range(style["walls"]):
        if rng.random() < 0.5:
            y = rng.randint(site.y + 1, site.y + sh - 1)
            x0 = rng.randint(site.x, site.x + sw // 2)
            site.walls.append(((x0, y), (min(site.x + sw, x0 + rng.randint(4, 9)), y)))
        else:
            x = rng.randint(site.x + 1, site.x + sw - 1)
            y0 = rng.randint(site.y, site.y + sh // 2)
            site.walls.append(((x, y0), (x, min(site.y + sh, y0 + rng.randint(4, 8)))))
    return site


def plan_levels(m):
    """The layer levels of a map, lowest first: -1 for a basement, then 0.."""
    storeys = m["floors"] - (1 if m["basement"] else 0)
    return ([-1] if m["basement"] else []) + list(range(storeys))
