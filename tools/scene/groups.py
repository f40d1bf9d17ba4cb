"""The page-driven node groups: selection cursors, frames, wheel bars and the
rule illustrations, with their presets under the names the cue step asks for.

Every group's root is a transform that the cue step places; below it each
part (a cursor, a frame, a bar) hangs from its own hidden holder, and the
presets show the parts they use. So one group can serve as a frame in one
copy and as a cursor in another.
"""

from nodes import (ADD, RECT, TEXTURED_RECT, WHITE, Group, hold, move, once, rgba, set_, tint, track)

AMBER = (246, 170, 98)
BONE = (240, 233, 220)
STEEL = (155, 182, 177)
ARROW = (255, 154, 69)
PLATE_LEFT = [91, 63, 34, 108]
PLATE_RIGHT = [83, 58, 33, 90]
SHADOW = [88, 61, 33, 28]

ENTRY_TICKS = 30


def _alpha(colour, a):
    return [colour[0], colour[1], colour[2], a]


class Cursor:
    """A selection plate with shadow, glow, sheen and corner brackets."""

    def __init__(self, g, parent, arrows=False, next_mark=False, ring=False):
        self.holder = g.transform(parent, visible=False)
        h = self.holder
        self.glow = g.add(h, TEXTURED_RECT, [[0, -10]], size=[1045, 60], texture=602, uv=[0, 0, 128, 40],
                          colors=[tint(AMBER, 20)], blend=ADD)
        self.shadow_cap = g.add(h, TEXTURED_RECT, [[8, 8]], size=[32, 40], texture=401, uv=[0, 0, 32, 40], colors=[SHADOW])
        self.shadow_body = g.add(h, TEXTURED_RECT, [[40, 8]], size=[1013, 40], texture=402, uv=[0, 0, 32, 40],
                                 colors=[SHADOW])
        self.cap = g.add(h, TEXTURED_RECT, [[0, 0]], size=[32, 40], texture=403, uv=[0, 0, 32, 40], colors=[PLATE_LEFT])
        self.body = g.add(h, TEXTURED_RECT, [[32, 0]], size=[1013, 40], texture=404, uv=[0, 0, 32, 40],
                          colors=[PLATE_LEFT, PLATE_RIGHT, PLATE_RIGHT, PLATE_LEFT])
        self.sheen = g.add(h, TEXTURED_RECT, [[0, 0]], size=[64, 40], texture=601, uv=[0, 0, 64, 40],
                           colors=[tint((255, 236, 210), 0)], blend=ADD)
        self.tick = g.add(h, RECT, [[-6, 0]], size=[3, 40], colors=[rgba(*AMBER, 128)])
        self.brackets = [g.add(h, TEXTURED_RECT, [[0, 0]], size=[24, 24], texture=303, uv=[0, 0, 24, 24],
                               colors=[tint((255, 214, 160), 96)]) for _ in range(4)]
        self.arrows = None
        if arrows:
            self.arrows = [g.add(h, TEXTURED_RECT, [[0, 0]], size=[48, 40], texture=305, uv=[0, 0, 48, 40],
                                 colors=[tint(ARROW)], visible=False) for _ in range(2)]
        self.next_mark = None
        if next_mark:
            self.next_mark = g.add(h, TEXTURED_RECT, [[0, 0]], size=[30, 30], texture=1102, uv=[0, 0, 30, 30],
                                   colors=[WHITE], visible=False)
        self.ring = None
        if ring:
            self.ring = g.add(h, TEXTURED_RECT, [[0, 0]], size=[40, 40], texture=1101, uv=[0, 0, 32, 32],
                              colors=[tint(AMBER, 100)], blend=ADD, visible=False)

    def geometry(self, x, y, w, h):
        """The still fields of every part for a plate at (x, y), w x h."""
        b = 4
        fields = {
            self.glow: {"vertices": [[x, y - 10]], "size": [w, h + 20]},
            self.shadow_cap: {"vertices": [[x + 8, y + 8]], "size": [32, h]},
            self.shadow_body: {"vertices": [[x + 40, y + 8]], "size": [w - 32, h]},
            self.cap: {"vertices": [[x, y]], "size": [32, h]},
            self.body: {"vertices": [[x + 32, y]], "size": [w - 32, h]},
            self.sheen: {"vertices": [[x, y]], "size": [64, h]},
            self.tick: {"vertices": [[x - 6, y]], "size": [3, h]},
        }
        # Corner brackets; negative sizes mirror the one bracket piece.
        corners = [(x - b, y - b, 24, 24), (x + w + b, y - b, -24, 24), (x - b, y + h + b, 24, -24),
                   (x + w + b, y + h + b, -24, -24)]
        for node, (cx, cy, cw, ch) in zip(self.brackets, corners):
            fields[node] = {"vertices": [[cx, cy]], "size": [cw, ch]}
        return fields

    def presets(self, x, y, w, h, arrows=None, next_mark=None, ring=None):
        """The entry preset (plays once) and the steady preset (loops)."""
        still = self.geometry(x, y, w, h)
        entry = [once(self.holder, set_(visible=True))]
        steady = [track(self.holder, set_(visible=True))]
        for node in (self.cap, self.tick, self.shadow_cap):
            f = still[node]
            colour = SHADOW if node == self.shadow_cap else PLATE_LEFT if node == self.cap else rgba(*AMBER, 128)
            entry.append(once(node, set_(**f, colors=[_alpha(colour, 0)]), move(12, colors=[colour])))
            steady.append(track(node, set_(**f)))
        for node in (self.body, self.shadow_body):
            f = still[node]
            grown = f["size"]
            entry.append(once(node, set_(vertices=f["vertices"], size=[0, h]), move(24, size=grown)))
            steady.append(track(node, set_(**f)))
        entry.append(once(self.glow, set_(**still[self.glow], colors=[tint(AMBER, 60)]),
                          move(ENTRY_TICKS, colors=[tint(AMBER, 20)])))
        steady.append(track(self.glow, set_(**still[self.glow], colors=[tint(AMBER, 16)]),
                            move(150, colors=[tint(AMBER, 40)]), move(150, colors=[tint(AMBER, 16)])))
        steady.append(track(self.sheen, set_(vertices=[[x, y]], size=[64, h], colors=[tint((255, 236, 210), 0)]),
                            move(40, colors=[tint((255, 236, 210), 30)]),
                            move(160, vertices=[[x + w - 64, y]], colors=[tint((255, 236, 210), 10)]),
                            move(20, colors=[tint((255, 236, 210), 0)]), hold(380)))
        entry.append(once(self.sheen, set_(size=[64, h])))
        for i, node in enumerate(self.brackets):
            f = still[node]
            (cx, cy), (cw, ch) = f["vertices"][0], f["size"]
            ox, oy = (-1 if cw > 0 else 1), (-1 if ch > 0 else 1)
            entry.append(once(node, set_(vertices=[[cx + ox * 18, cy + oy * 18]], size=f["size"],
                                         colors=[tint((255, 214, 160), 0)]),
                              move(24, vertices=f["vertices"], colors=[tint((255, 214, 160), 96)])))
            steady.append(track(node, set_(**f), hold(60 * i), move(90, vertices=[[cx + ox * 3, cy + oy * 3]]),
                                move(90, vertices=[[cx, cy]]), duration=420))
        if arrows is not None and self.arrows:
            for node, (ax, ay, mirrored) in zip(self.arrows, arrows):
                w_arrow = -48 if mirrored else 48
                vx = ax + 48 if mirrored else ax
                push = 10 if mirrored else -10
                entry.append(once(node, set_(visible=True, vertices=[[vx + push, ay]], size=[w_arrow, 40],
                                             colors=[tint(ARROW, 0)]),
                                  move(20, vertices=[[vx, ay]], colors=[tint(ARROW)])))
                steady.append(track(node, set_(visible=True, vertices=[[vx, ay]], size=[w_arrow, 40], colors=[tint(ARROW)]),
                                    move(120, vertices=[[vx - push // 3, ay]], colors=[tint(ARROW, 100)]),
                                    move(120, vertices=[[vx, ay]], colors=[tint(ARROW)])))
        if next_mark is not None and self.next_mark:
            nx, ny = next_mark
            entry.append(once(self.next_mark, set_(visible=True, vertices=[[nx - 12, ny]], colors=[_alpha(WHITE, 0)]),
                              move(20, vertices=[[nx, ny]], colors=[WHITE])))
            steady.append(track(self.next_mark, set_(visible=True, vertices=[[nx, ny]]), move(150, vertices=[[nx + 4, ny]]),
                                move(150, vertices=[[nx, ny]])))
        if ring is not None and self.ring:
            rx, ry = ring
            entry.append(once(self.ring, set_(visible=True, vertices=[[rx, ry]], colors=[tint(AMBER, 0)]),
                              move(ENTRY_TICKS, colors=[tint(AMBER, 100)])))
            steady.append(track(self.ring, set_(visible=True, vertices=[[rx, ry]], colors=[tint(AMBER, 100)]),
                                move(150, colors=[tint(AMBER, 50)]), move(150, colors=[tint(AMBER, 100)])))
        return entry, steady


class Frame:
    """A dark panel with hairline edges and small corners, for lists that open
    over the rotation table and for the Team Deathmatch panel."""

    def __init__(self, g, parent, band=False):
        self.holder = g.transform(parent, visible=False)
        h = self.holder
        self.fill = g.add(h, RECT, [[0, 0]], size=[100, 100], colors=[rgba(6, 10, 12, 96)])
        self.band = g.add(h, TEXTURED_RECT, [[0, 0]], size=[100, 34], texture=503, uv=[0, 0, 64, 34],
                          colors=[tint(STEEL, 26)], visible=False) if band else None
        self.tab = g.add(h, TEXTURED_RECT, [[0, 0]], size=[64, 6], texture=502, uv=[0, 0, 64, 16],
                         colors=[tint(AMBER, 110)], visible=band)
        self.edges = [g.add(h, RECT, [[0, 0]], size=[1, 1], colors=[rgba(*STEEL, 36)]) for _ in range(4)]
        self.corners = [g.add(h, TEXTURED_RECT, [[0, 0]], size=[16, 16], texture=501, uv=[0, 0, 16, 16],
                              colors=[tint(BONE, 90)]) for _ in range(4)]

    def preset(self, x, y, w, h, fill=None, band_height=None):
        """Still frame tracks for a box at (x, y), w x h."""
        tracks = [track(self.holder, set_(visible=True))]
        tracks.append(track(self.fill, set_(vertices=[[x, y]], size=[w, h], **({"colors": [fill]} if fill else {}))))
        if band_height is not None and self.band:
            tracks.append(track(self.band, set_(visible=True, vertices=[[x + 2, y + 2]], size=[w - 4, band_height])))
        tracks.append(track(self.tab, set_(vertices=[[x + 12, y - 3]])))
        edges = [([x, y], [w, 1]), ([x, y + h - 1], [w, 1]), ([x, y], [1, h]), ([x + w - 1, y], [1, h])]
        for node, (v, s) in zip(self.edges, edges):
            tracks.append(track(node, set_(vertices=[v], size=s)))
        corners = [(x, y, 16, 16), (x + w, y, -16, 16), (x, y + h, 16, -16), (x + w, y + h, -16, -16)]
        for node, (cx, cy, cw, ch) in zip(self.corners, corners):
            tracks.append(track(node, set_(vertices=[[cx, cy]], size=[cw, ch])))
        return tracks


def _pair(presets, entry_name, steady_name, made):
    presets[entry_name], presets[steady_name] = made


def selection():
    """Room page cursor: one group, presets per row height."""
    g = Group(3001)
    root = g.transform(0, 115, 133)
    c = Cursor(g, root, next_mark=True, ring=True)
    presets = {}
    x, w = 3, 1045
    _pair(presets, "b3d4e8", "5230ff", c.presets(x, 5, w, 40))
    # Conditions: a ring lights behind the stance icon (row icon at 485 + 118).
    _pair(presets, "b5d4e8", "523107", c.presets(x, 5, w, 40, ring=(485 + 118 - 115 - 4, 5)))
    # Comment row: label line plus one, two or three and more comment lines.
    _pair(presets, "53aee4", "c41959", c.presets(x, 5, w, 80))
    _pair(presets, "53aee5", "c4195a", c.presets(x, 5, w, 112))
    _pair(presets, "b4d4e8", "523103", c.presets(x, 5, w, 160))
    # Next: taller row, the arrow at its right end.
    _pair(presets, "b554e8", "523105", c.presets(x, 3, w, 44, next_mark=(x + w - 42, 10)))
    return g.nodes, presets


def rules():
    """Rule settings and Team Deathmatch: the panel's outer frame (copy +2000),
    its inner frame (copy 0) and the cursor (copy +1000)."""
    g = Group(4001)
    root = g.transform(0, 115, 166)
    outer = Frame(g, root)
    inner = Frame(g, root, band=True)
    c = Cursor(g, root, arrows=True, next_mark=True)
    presets = {}
    # The outer frame's top runs just under the Common Settings row above the
    # panel (its text ends at y 163), not through it.
    presets["8517c5"] = outer.preset(-6, -2, 1062, 154, fill=rgba(6, 10, 12, 40))
    presets["b24e81"] = inner.preset(36, 2, 1012, 142, fill=rgba(10, 16, 18, 50), band_height=34)
    # Team Deathmatch fields: rows 126..1160 wide 34, arrows at 612 and 922 of the row.
    arrows = [(126 + 612 - 115, 1, True), (126 + 922 - 115, 1, False)]
    _pair(presets, "4ea2f8", "8a6f6a", c.presets(11, 4, 1034, 34, arrows=arrows))
    _pair(presets, "4ea2b0", "894f6a", c.presets(3, 4, 1045, 40))
    _pair(presets, "4ea2ac", "893f6a", c.presets(3, 3, 1045, 44, next_mark=(3 + 1045 - 42, 10)))
    return g.nodes, presets


def common():
    g = Group(7001)
    root = g.transform(0, 115, 132)
    c = Cursor(g, root, arrows=True)
    arrows = [(118 + 524 - 115, 3, True), (118 + 998 - 115, 3, False)]
    presets = {}
    _pair(presets, "4ea378", "8c6f6a", c.presets(3, 6, 1045, 34, arrows=arrows))
    return g.nodes, presets


def rotation():
    g = Group(8001)
    root = g.transform(0, 115, 130)
    c = Cursor(g, root, next_mark=True)
    presets = {}
    _pair(presets, "4ea22c", "873f6a", c.presets(3, 4, 1045, 40))
    _pair(presets, "4ea238", "876f6a", c.presets(3, 3, 1045, 44, next_mark=(3 + 1045 - 42, 10)))
    return g.nodes, presets


def actions():
    """Action menu: frame (copy 0) around two or three actions above or below
    the owner row, and the cursor (copy +1000)."""
    g = Group(9001)
    root = g.transform(0, 115, 130)
    frame = Frame(g, root)
    c = Cursor(g, root)
    presets = {}
    for name, count, above in (("eba3a7", 2, True), ("eb9fa7", 2, False), ("e57ae5", 3, True), ("e57ae4", 3, False)):
        top = 4 - count * 40 if above else 44
        presets[name] = frame.preset(1, top - 2, 472, count * 40 + 4)
    _pair(presets, "74e7e4", "9e2003", c.presets(3, 6, 468, 40))
    return g.nodes, presets


def options():
    """Option list: frame (copy 0) at the list's column, cursor (copy +1000)."""
    g = Group(18001)
    root = g.transform(0, 115, 130)
    frame = Frame(g, root)
    c = Cursor(g, root)
    presets = {}
    left = 690 - 115
    for above_name, below_name, rows in (("edeb14", "ede714", 2), ("edeb15", "ede715", 3), ("c0bb77", "c0bb76", 4)):
        presets[above_name] = frame.preset(left - 3, 4 - rows * 40 - 2, 478, rows * 40 + 4)
        presets[below_name] = frame.preset(left - 3, 44 - 2, 478, rows * 40 + 4)
    _pair(presets, "74e7e4", "9e2003", c.presets(5, 4, 472, 40))
    return g.nodes, presets


def picker():
    """Wheel bars (copies 0 to 1024 by 128) with their row marker 15015, and
    the wheel cursor (copy +2000). A bar and the cursor span 36 to 520 px of
    the wheel's place: a rules wheel then ends at the map column's line and a
    maps wheel before the options column."""
    g = Group(15001)
    root = g.transform(0, 115, 131)
    bar = g.transform(root, visible=False)
    fill = g.add(bar, TEXTURED_RECT, [[40, 5]], size=[476, 32], texture=701, uv=[0, 0, 256, 32], colors=[tint(STEEL, 30)])
    edge = g.add(bar, TEXTURED_RECT, [[36, 5]], size=[16, 32], texture=702, uv=[0, 0, 16, 32], colors=[tint(STEEL, 60)])
    glow = g.add(bar, TEXTURED_RECT, [[60, -8]], size=[436, 58], texture=703, uv=[0, 0, 128, 64],
                 colors=[tint(AMBER, 0)], blend=ADD)
    plate = g.add(bar, TEXTURED_RECT, [[40, 3]], size=[476, 36], texture=306, uv=[0, 0, 256, 36],
                  colors=[tint(AMBER, 0)])
    g.next_id = 15015
    g.add(root, TEXTURED_RECT, [[36, 8]], size=[24, 24], texture=1002, uv=[0, 0, 24, 24], colors=[tint((255, 214, 160))],
          visible=False)
    cursor = g.transform(root, visible=False)
    brackets = [g.add(cursor, TEXTURED_RECT, [[0, 0]], size=[24, 24], texture=303, uv=[0, 0, 24, 24],
                      colors=[tint((255, 214, 160), 110)]) for _ in range(4)]
    arrows = []
    for angle in (-1024, 1024):
        holder = g.transform(cursor, 278, 22, angle=angle, scale=0.5)
        arrows.append(holder)
        g.add(holder, TEXTURED_RECT, [[40, -20]], size=[48, 40], texture=305, uv=[0, 0, 48, 40], colors=[tint(ARROW)])
    line = g.add(cursor, RECT, [[40, 42]], size=[476, 2], colors=[rgba(*AMBER, 90)])

    presets = {}
    presets["3c0262"] = [
        track(bar, set_(visible=True)),
        track(fill, set_(colors=[tint(AMBER, 44)])),
        track(edge, set_(colors=[tint(AMBER, 128)])),
        track(glow, set_(colors=[tint(AMBER, 26)])),
        track(plate, set_(colors=[tint(AMBER, 70)])),
    ]
    presets["804bad"] = [track(bar, set_(visible=True))]
    box = [(36, -1, 24, 24), (520, -1, -24, 24), (36, 45, 24, -24), (520, 45, -24, -24)]
    entry = [once(cursor, set_(visible=True)), once(line, set_(size=[0, 2]), move(24, size=[476, 2]))]
    steady = [track(cursor, set_(visible=True))]
    for node, (bx, by, bw, bh) in zip(brackets, box):
        ox, oy = (-1 if bw > 0 else 1), (-1 if bh > 0 else 1)
        entry.append(once(node, set_(vertices=[[bx + ox * 16, by + oy * 16]], size=[bw, bh]),
                          move(20, vertices=[[bx, by]])))
        steady.append(track(node, set_(vertices=[[bx, by]], size=[bw, bh])))
    for holder, dy in zip(arrows, (-1, 1)):
        entry.append(once(holder, set_(scale=0.1), move(30, scale=0.5)))
        steady.append(track(holder, set_(vertices=[[278, 22 + 30 * dy]]), move(120, vertices=[[278, 22 + 34 * dy]]),
                            move(120, vertices=[[278, 22 + 30 * dy]])))
    entry.extend(once(holder, set_(vertices=[[278, 22 + 30 * dy]])) for holder, dy in zip(arrows, (-1, 1)))
    presets["502857"] = entry
    presets["808efc"] = steady
    return g.nodes, presets
