"""Rule illustrations shown beside the rules picker: a slowly turning ring
(preset "2b7872", on menu ticks) and, per rule, pictograms that tell what the
rule is about: every fighter for himself (Deathmatch), two sides (Team
Deathmatch), a relay to seize, a beacon to watch, a courier's run, an outpost
under siege, a duel, the last one standing, and so on.
"""

from nodes import ADD, TEXTURED_RECT, Group, move, set_, tint, track

AMBER = (246, 170, 98)
BONE = (240, 233, 220)
STEEL = (130, 188, 214)
RED = (232, 110, 90)

CENTRE = (930, 270)

# Pictogram crops: texture id -> (crop width, crop height).
FIGURE, FLAG, TARGET, PATH, SHIELD, SIGHT = 901, 902, 903, 904, 905, 906
CROPS = {FIGURE: (96, 128), FLAG: (96, 128), TARGET: (128, 128), PATH: (128, 64), SHIELD: (96, 112), SIGHT: (128, 128)}

SLOTS = 6


def _sprite(texture, x, y, scale, colour, bob=0, period=240, spin=0):
    return {"texture": texture, "x": x, "y": y, "scale": scale, "colour": colour, "bob": bob, "period": period,
            "spin": spin}


def _scenes():
    """Rule number -> sprites, positions relative to the centre."""
    lone = [_sprite(FIGURE, dx, dy, 0.5, BONE, bob=4, period=200 + 40 * i)
            for i, (dx, dy) in enumerate(((-120, -60), (110, -70), (-100, 70), (120, 60)))]
    two_sides = [_sprite(FIGURE, -150, -20, 0.6, RED, bob=3), _sprite(FIGURE, -90, 10, 0.5, RED, bob=3, period=260),
                 _sprite(FIGURE, 150, -20, 0.6, STEEL, bob=3), _sprite(FIGURE, 90, 10, 0.5, STEEL, bob=3, period=260)]
    return {
        0: [_sprite(SIGHT, 0, 0, 0.8, AMBER, spin=4096)] + lone,
        1: two_sides + [_sprite(SHIELD, 0, 0, 0.6, BONE, bob=2)],
        2: [_sprite(FLAG, 0, -10, 0.8, AMBER, bob=6), _sprite(FIGURE, -140, 20, 0.5, RED, bob=3),
            _sprite(FIGURE, 140, 20, 0.5, STEEL, bob=3, period=260)],
        3: [_sprite(TARGET, 0, 0, 0.9, AMBER, spin=-4096), _sprite(FIGURE, -150, 30, 0.5, RED, bob=3),
            _sprite(FIGURE, 150, 30, 0.5, STEEL, bob=3)],
        4: [_sprite(PATH, -40, 40, 1.2, AMBER, bob=2), _sprite(FIGURE, 60, -30, 0.6, BONE, bob=5),
            _sprite(FIGURE, -120, -40, 0.5, STEEL, bob=3)],
        5: [_sprite(SHIELD, 0, 0, 1.0, AMBER, bob=3), _sprite(FIGURE, -130, 30, 0.5, STEEL, bob=3),
            _sprite(FIGURE, 130, 30, 0.5, RED, bob=3, period=280)],
        6: [_sprite(SIGHT, 40, -20, 0.7, RED, spin=4096), _sprite(FIGURE, 40, -20, 0.5, BONE, bob=4),
            _sprite(FIGURE, -140, 40, 0.5, STEEL, bob=3)],
        # Last Light: one fighter left standing in a beacon's glow.
        7: [_sprite(TARGET, 0, 0, 1.1, AMBER, spin=4096), _sprite(FIGURE, 0, 0, 0.7, BONE, bob=4)],
        # Signal Sweep: a sweeping sight over a signal point.
        12: [_sprite(TARGET, 0, 0, 0.8, STEEL, spin=-4096), _sprite(SIGHT, 60, -20, 0.6, AMBER, spin=4096)],
        # Convoy Guard: a route with a guard and its shield.
        13: [_sprite(PATH, 0, 40, 1.3, AMBER, bob=2), _sprite(SHIELD, -60, -40, 0.6, STEEL, bob=3),
             _sprite(FIGURE, 60, -40, 0.5, STEEL, bob=4)],
        # Lantern Hunt: a light to find, searchers on both sides.
        15: [_sprite(TARGET, 0, -10, 0.7, AMBER, spin=-4096), _sprite(FIGURE, -140, 20, 0.5, RED, bob=4),
             _sprite(FIGURE, 140, 20, 0.5, STEEL, bob=4, period=260)],
        # Long Holdout: a large shield with a defender behind it.
        16: [_sprite(SHIELD, 0, 0, 1.2, STEEL, bob=2), _sprite(FIGURE, 0, 10, 0.5, AMBER, bob=3)],
    }


NAMES = {0: "0008cd", 1: "0158cd", 2: "0150f3", 3: "011470", 4: "015605", 5: "220ea5", 6: "1794ad", 7: "22d605",
         12: "0154cd", 13: "cc39e6", 15: "2a9470", 16: "2a0ca5"}


def build():
    g = Group(14001)
    root = g.transform(0)
    cx, cy = CENTRE
    ring_holder = g.transform(root, cx, cy)
    g.add(ring_holder, TEXTURED_RECT, [[-150, -150]], size=[300, 300], texture=3, uv=[0, 0, 128, 128],
                 colors=[tint(STEEL, 30)], blend=ADD)
    glow = g.add(ring_holder, TEXTURED_RECT, [[-180, -180]], size=[360, 360], texture=126, uv=[0, 0, 64, 64],
                 colors=[tint(AMBER, 14)], blend=ADD)
    slots = []
    for _ in range(SLOTS):
        holder = g.transform(root, cx, cy, visible=False)
        sprite = g.add(holder, TEXTURED_RECT, [[-48, -64]], size=[96, 128], texture=FIGURE, uv=[0, 0, 96, 128],
                       colors=[tint(BONE)])
        slots.append((holder, sprite))

    presets = {
        "2b7872": [
            track(ring_holder, set_(angle=0), move(12000, angle=4096)),
            track(glow, set_(colors=[tint(AMBER, 10)]), move(600, colors=[tint(AMBER, 22)]), move(600, colors=[tint(AMBER, 10)])),
        ]
    }
    for rule, sprites in _scenes().items():
        tracks = []
        for (holder, sprite), s in zip(slots, sprites):
            w, h = CROPS[s["texture"]]
            x, y = cx + s["x"], cy + s["y"]
            tracks.append(track(sprite, set_(texture=s["texture"], uv=[0, 0, w, h], vertices=[[-w / 2, -h / 2]], size=[w, h],
                                             colors=[tint(s["colour"], 0)]),
                                move(60, colors=[tint(s["colour"], 110)]), loop=False))
            tracks.append(track(holder, set_(visible=True, vertices=[[x, y]], scale=0.0, angle=0), move(30, scale=s["scale"]),
                                loop=False))
            if s["spin"]:
                tracks.append(track(holder, set_(angle=0), move(9000, angle=s["spin"])))
            elif s["bob"]:
                p = s["period"]
                tracks.append(track(holder, set_(vertices=[[x, y]]), move(p, vertices=[[x, y - s["bob"]]]),
                                    move(p, vertices=[[x, y]])))
        presets[NAMES[rule]] = tracks
    return g.nodes, presets
