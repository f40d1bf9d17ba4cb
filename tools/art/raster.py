"""Small drawing helpers shared by the art generators.

Shapes are drawn on a canvas SUPER times larger than the target and box-filtered
down, which gives clean anti-aliased edges from Pillow's aliased primitives.
Every output is written with fixed PNG settings and no metadata so that a second
run produces the same bytes.
"""

import math
import os

from PIL import Image, ImageChops, ImageDraw, ImageFilter

SUPER = 8

REPO = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
GAME_DIR = os.path.join(REPO, "ui", "game")
DATA_DIR = os.path.join(REPO, "ui", "render", "data")

# The lobby palette: dark slate, bone white, amber.
SLATE_DEEP = (14, 18, 21)
SLATE = (34, 41, 46)
SLATE_LIGHT = (62, 72, 78)
BONE = (240, 233, 220)
BONE_DIM = (201, 210, 212)
AMBER = (246, 170, 98)
AMBER_DEEP = (217, 150, 78)


def save_png(image, path):
    """Writes an image with settings that do not vary between runs."""
    os.makedirs(os.path.dirname(path), exist_ok=True)
    image.save(path, format="PNG", optimize=False, compress_level=9)


class Layer:
    """A supersampled coverage mask (mode L) with drawing in target pixels."""

    def __init__(self, width, height):
        self.width = width
        self.height = height
        self.mask = Image.new("L", (width * SUPER, height * SUPER), 0)
        self.draw = ImageDraw.Draw(self.mask)

    @staticmethod
    def _s(value):
        return round(value * SUPER)

    def _box(self, x0, y0, x1, y1):
        return [self._s(x0), self._s(y0), self._s(x1) - 1, self._s(y1) - 1]

    def circle(self, cx, cy, r, fill=255):
        self.draw.ellipse(self._box(cx - r, cy - r, cx + r, cy + r), fill=fill)

    def ring(self, cx, cy, r_out, r_in, fill=255):
        self.circle(cx, cy, r_out, fill)
        self.circle(cx, cy, r_in, 0)

    def rect(self, x0, y0, x1, y1, fill=255):
        self.draw.rectangle(self._box(x0, y0, x1, y1), fill=fill)

    def rounded(self, x0, y0, x1, y1, radius, fill=255):
        self.draw.rounded_rectangle(self._box(x0, y0, x1, y1), radius=self._s(radius), fill=fill)

    def polygon(self, points, fill=255):
        self.draw.polygon([(self._s(x), self._s(y)) for x, y in points], fill=fill)

    def line(self, points, width, fill=255, round_caps=True):
        """A polyline of the given width; round caps and joins when asked."""
        scaled = [(self._s(x), self._s(y)) for x, y in points]
        self.draw.line(scaled, fill=fill, width=self._s(width), joint="curve")
        if round_caps:
            r = width / 2
            for x, y in (points[0], points[-1]):
                self.circle(x, y, r, fill)

    def arc(self, cx, cy, r, start_deg, end_deg, width, fill=255):
        """A stroked arc with round ends; angles clockwise from three o'clock."""
        steps = max(8, int(abs(end_deg - start_deg) / 3))
        points = []
        for i in range(steps + 1):
            a = math.radians(start_deg + (end_deg - start_deg) * i / steps)
            points.append((cx + r * math.cos(a), cy + r * math.sin(a)))
        self.line(points, width, fill)

    def erase(self, other):
        """Removes the coverage of another layer from this one."""
        self.mask = ImageChops.subtract(self.mask, other.mask)
        self.draw = ImageDraw.Draw(self.mask)

    def grown(self, radius):
        """A copy whose shape is dilated by radius target pixels (for outlines)."""
        size = self._s(radius) * 2 + 1
        copy = Layer(self.width, self.height)
        copy.mask = self.mask.filter(ImageFilter.MaxFilter(size | 1))
        copy.draw = ImageDraw.Draw(copy.mask)
        return copy

    def blurred(self, radius):
        copy = Layer(self.width, self.height)
        copy.mask = self.mask.filter(ImageFilter.GaussianBlur(radius * SUPER))
        copy.draw = ImageDraw.Draw(copy.mask)
        return copy

    def coverage(self):
        """The coverage at target size (mode L)."""
        return self.mask.resize((self.width, self.height), Image.BOX)


def paint(target, layer, colour, opacity=1.0, offset=(0, 0)):
    """Composites a flat colour through a layer's coverage onto an RGBA image."""
    alpha = layer.coverage()
    if opacity != 1.0:
        alpha = alpha.point(lambda v: round(v * opacity))
    solid = Image.new("RGBA", alpha.size, colour + (255,))
    solid.putalpha(alpha)
    if offset != (0, 0):
        shifted = Image.new("RGBA", target.size, (0, 0, 0, 0))
        shifted.paste(solid, offset)
        solid = shifted
    target.alpha_composite(solid)


def paint_gradient(target, layer, top, bottom, opacity=1.0, angle_deg=90):
    """Like paint, with a linear colour gradient (top→bottom for angle 90)."""
    w, h = target.size
    grad = Image.new("RGBA", (w, h))
    px = grad.load()
    a = math.radians(angle_deg)
    dx, dy = math.cos(a), math.sin(a)
    span = abs(dx) * (w - 1) + abs(dy) * (h - 1) or 1
    x_base = 0 if dx >= 0 else w - 1
    y_base = 0 if dy >= 0 else h - 1
    for y in range(h):
        for x in range(w):
            t = ((x - x_base) * dx + (y - y_base) * dy) / span
            t = min(1.0, max(0.0, t))
            px[x, y] = tuple(round(top[i] + (bottom[i] - top[i]) * t) for i in range(3)) + (255,)
    alpha = layer.coverage()
    if opacity != 1.0:
        alpha = alpha.point(lambda v: round(v * opacity))
    grad.putalpha(alpha)
    target.alpha_composite(grad)


def clear(width, height):
    return Image.new("RGBA", (width, height), (0, 0, 0, 0))
