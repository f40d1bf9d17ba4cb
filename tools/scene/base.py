"""The base lobby backdrop: the room picture with slowly drifting translucent
shapes (root 1), the screen frame and side rails (root 1001), and the menu
panel behind the rows (root 2001), with the tracks that keep them moving and
the overrides the rotation pages apply."""

from nodes import (ADD, PASS, PLAIN_QUAD, RECT, TEXTURED_QUAD, TEXTURED_RECT, WHITE, Group, hold, move, rgba,
                   set_, tint, track)

AMBER = (246, 170, 98)
BONE = (240, 233, 220)
STEEL = (155, 182, 177)
TEAL = (164, 215, 215)

# Drifting shapes: texture, crop size, centre, drawn size, angle, drift and
# turn per half cycle, half cycle in ticks, colour.
SHAPES = [
    (3, (128, 128), (980, 250), 420, 0, (-60, 30), 300, 9000, tint(STEEL, 14)),
    (4, (128, 128), (250, 520), 300, 200, (50, -40), -400, 7800, tint(STEEL, 12)),
    (5, (128, 128), (760, 600), 220, 512, (70, 20), 512, 6600, tint(AMBER, 9)),
    (6, (128, 128), (420, 200), 180, 0, (40, 50), 0, 8400, tint(STEEL, 10)),
    (7, (128, 128), (1120, 560), 340, 0, (-40, -30), 600, 10200, tint(STEEL, 11)),
    (8, (128, 128), (600, 330), 520, 1365, (30, -20), 180, 12000, tint(STEEL, 6)),
    (9, (128, 128), (180, 160), 200, 0, (30, 60), 1024, 7200, tint(AMBER, 8)),
    (15, (256, 128), (880, 700), 760, 0, (-30, 0), 0, 9600, tint(STEEL, 10)),
    (12, (256, 64), (300, 380), 560, -300, (80, 0), 0, 8000, tint(STEEL, 7)),
    (14, (128, 64), (1040, 420), 260, 0, (0, -50), 0, 6000, tint(STEEL, 8)),
    (17, (64, 64), (560, 120), 96, 0, (60, 10), 0, 5400, tint(AMBER, 10)),
]

# Shapes that keep their place and only turn, a whole turn per cycle.
TURNING = 10


def build():
    """Returns (nodes, tracks, rotation_frame)."""
    g = Group(1)
    tracks = []

    room = g.transform(0)
    g.add(room, TEXTURED_RECT, [[0, 0]], size=[1280, 720], texture=1, uv=[0, 0, 1280, 720])
    drift = g.transform(room)
    for index, (texture, crop, (x, y), width, angle, (dx, dy), turn, half, colour) in enumerate(SHAPES):
        height = round(width * crop[1] / crop[0])
        holder = g.transform(drift, x, y, angle=angle)
        g.add(holder, TEXTURED_RECT, [[-width / 2, -height / 2]], size=[width, height], texture=texture,
              uv=[0, 0, crop[0], crop[1]], colors=[colour], blend=ADD)
        if index == TURNING:
            # A steady whole turn: 4096 is the same as 0, so the loop is seamless.
            tracks.append(track(holder, set_(angle=0), move(half, angle=4096)))
        elif index < 8:
            tracks.append(track(
                holder,
                set_(vertices=[[x, y]], angle=angle),
                move(half, vertices=[[x + dx, y + dy]], angle=angle + turn),
                move(half, vertices=[[x, y]], angle=angle),
            ))
    haze = g.add(room, TEXTURED_RECT, [[0, 0]], size=[1280, 720], texture=2, uv=[0, 0, 1280, 720],
                 colors=[rgba(128, 128, 128, 22)], blend=ADD)
    tracks.append(track(haze, set_(colors=[rgba(128, 128, 128, 16)]), move(2400, colors=[rgba(128, 128, 128, 34)]),
                        move(2400, colors=[rgba(128, 128, 128, 16)])))
    g.add(room, TEXTURED_RECT, [[0, 0]], size=[1280, 720], texture=18, uv=[0, 0, 1280, 720])

    # The screen frame and rails.
    g.next_id = 1001
    frame = g.transform(0)
    g.add(frame, PLAIN_QUAD, [[0, 58], [1280, 58], [1280, 132], [0, 132]],
          colors=[rgba(*STEEL, 10), rgba(*STEEL, 4), rgba(*STEEL, 4), rgba(*STEEL, 10)])
    plate = g.add(frame, TEXTURED_RECT, [[700, 101]], size=[500, 26], texture=101, uv=[0, 0, 480, 28],
                  colors=[tint(BONE, 104)])
    tracks.append(track(plate, set_(colors=[tint(BONE, 104)]), hold(1500), move(300, colors=[tint((255, 246, 230), 118)]),
                        move(300, colors=[tint(BONE, 104)])))
    hairline = g.add(frame, TEXTURED_RECT, [[96, 130]], size=[1090, 4], texture=104, uv=[0, 0, 256, 4],
                     colors=[tint(AMBER, 70)])
    corners = g.add(frame, PASS, [[400, 400]])
    for x, y, w, h in ((88, 138, 32, 32), (1198, 138, -32, 32), (88, 512, 32, -32), (1198, 512, -32, -32)):
        g.add(corners, TEXTURED_RECT, [[x, y]], size=[w, h], texture=103, uv=[0, 0, 32, 32], colors=[tint(BONE, 40)])
    g.add(frame, TEXTURED_RECT, [[58, 140]], size=[20, 440], texture=102, uv=[0, 0, 20, 440], colors=[tint((214, 220, 214), 100)])
    rail_line = g.add(frame, RECT, [[56, 140]], size=[2, 440], colors=[rgba(*AMBER, 80)])
    light = g.add(frame, TEXTURED_RECT, [[36, 140]], size=[64, 64], texture=126, uv=[0, 0, 64, 64],
                  colors=[tint(AMBER, 50)], blend=ADD)
    tracks.append(track(light, set_(vertices=[[36, 100]]), move(1500, vertices=[[36, 540]]), hold(900)))
    g.add(frame, RECT, [[1206, 140]], size=[1, 440], colors=[rgba(*STEEL, 16)])
    g.add(frame, TEXTURED_RECT, [[96, 512]], size=[1090, 8], texture=105, uv=[0, 0, 256, 8], colors=[tint(STEEL, 36)])
    g.add(frame, TEXTURED_RECT, [[1120, 84]], size=[64, 16], texture=207, uv=[0, 0, 64, 16], colors=[tint(AMBER, 60)])
    g.add(frame, TEXTURED_RECT, [[60, 590]], size=[16, 16], texture=126, uv=[0, 0, 64, 64], colors=[tint(AMBER, 40)], blend=ADD)

    # The menu panel behind the rows, and the rotation table's furniture.
    g.next_id = 2001
    panel_root = g.transform(0)
    panel = g.add(panel_root, PLAIN_QUAD, [[96, 136], [1186, 136], [1186, 508], [96, 508]],
                  colors=[rgba(0, 0, 0, 26), rgba(0, 0, 0, 8), rgba(0, 0, 0, 8), rgba(0, 0, 0, 26)])
    sweep = g.add(panel_root, TEXTURED_QUAD, [[-420, 136], [-120, 136], [-180, 508], [-480, 508]], texture=11,
                  uv=[0, 0, 512, 16], colors=[tint(STEEL, 8)], blend=ADD)
    sweep_at = lambda x: [[x, 136], [x + 300, 136], [x + 240, 508], [x - 60, 508]]  # noqa: E731
    tracks.append(track(sweep, set_(vertices=sweep_at(-420)), move(3000, vertices=sweep_at(1400)), hold(1800)))
    g.add(panel_root, RECT, [[0, 612]], size=[1280, 108], colors=[rgba(0, 0, 0, 24)])
    head = g.add(panel_root, PLAIN_QUAD, [[118, 120], [1163, 120], [1163, 138], [118, 138]], visible=False,
                 colors=[rgba(20, 44, 46, 90), rgba(20, 44, 46, 40), rgba(20, 44, 46, 40), rgba(20, 44, 46, 90)])
    columns = [g.add(panel_root, RECT, [[x, 138]], size=[1, 280], colors=[rgba(*TEAL, 18)], visible=False)
               for x in (196, 653, 1104)]
    stripes = g.add(panel_root, TEXTURED_RECT, [[118, 138]], size=[1045, 280], texture=13, uv=[0, 0, 128, 64],
                    colors=[tint(TEAL, 5)], visible=False)

    rotation_frame = [
        {"node": head, "visible": True},
        *({"node": c, "visible": True} for c in columns),
        {"node": stripes, "visible": True},
        {"node": sweep, "visible": False},
        {"node": hairline, "colors": [tint(TEAL, 60)]},
        {"node": rail_line, "colors": [rgba(*TEAL, 70)]},
        {"node": panel, "vertices": [[96, 136], [1186, 136], [1186, 420], [96, 420]]},
        # The plate ends where the column head band starts (y 120), so that
        # the band does not darken its lower edge under the OPTIONS head; cut,
        # not squashed, so its slanted corner keeps its shape.
        {"node": plate, "colors": [tint((226, 236, 234), 104)], "size": [500, 19], "uv": [0, 0, 480, 19]},
    ]
    return g.nodes, tracks, rotation_frame
