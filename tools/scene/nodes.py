"""Small builders for scene nodes, tracks and presets.

Colours follow the scene's rule: 128 is full intensity and full alpha; a
textured node's red, green and blue divide by 128, a plain node's by 255.
"""

import hashlib
import json

NORMAL = 4112
ADD = 4128
SUBTRACT = 8193

# Node kinds (flags bits 0 to 3).
TRANSFORM = 0
RECT = 2
TEXTURED_RECT = 3
TEXTURED_QUAD = 4
PLAIN_QUAD = 6
CORNER_UV_QUAD = 9
PASS = 10

WHITE = [128, 128, 128, 128]


def rgba(r, g, b, a=128):
    return [r, g, b, a]


def tint(rgb, a=128):
    """A textured node's colour from a 0-255 colour: halves red, green, blue."""
    return [rgb[0] // 2, rgb[1] // 2, rgb[2] // 2, a]


class Group:
    """Nodes of one group, numbered from its root id."""

    def __init__(self, first):
        self.first = first
        self.next_id = first
        self.nodes = []

    def add(self, parent, kind, vertices, *, size=None, colors=None, texture=None, uv=None,
            blend=NORMAL, visible=True, scale=None, angle=None, flags=0, id=None):
        node_id = self.next_id if id is None else id
        self.next_id = max(self.next_id, node_id + 1)
        node = {"id": node_id, "parent": parent, "flags": kind | flags, "vertices": vertices}
        if size is not None:
            node["size"] = size
        node["colors"] = colors if colors is not None else [WHITE]
        node["visible"] = visible
        if texture is not None:
            node["texture"] = texture
        if uv is not None:
            node["uv"] = uv
        node["blend"] = blend
        if scale is not None:
            node["scale"] = scale
        if angle is not None:
            node["angle"] = angle
        self.nodes.append(node)
        return node_id

    def transform(self, parent, x=0, y=0, **fields):
        return self.add(parent, TRANSFORM, [[x, y]], **fields)


def set_(**fields):
    return {"op": 7, "ticks": 0, **fields}


def move(ticks, **fields):
    return {"op": 8, "ticks": ticks, **fields}


def hold(ticks):
    return {"op": 4, "ticks": ticks}


def track(node, *steps, loop=None, duration=None):
    record = {"node": node, "steps": list(steps)}
    if duration is not None:
        record["duration"] = duration
    if loop is not None:
        record["loop"] = loop
    digest = hashlib.sha256(json.dumps(record, sort_keys=True).encode()).hexdigest()
    record["hash"] = digest[:6]
    return record


def once(node, *steps):
    """A track that plays once and holds its end."""
    return track(node, *steps, loop=False)
