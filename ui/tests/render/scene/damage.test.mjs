// What a frame of the background redraws: the box of the quads that differ
// from the last frame, in canvas pixels, and nothing when none do.
import assert from "node:assert/strict";
import { describe, test } from "node:test";

import { frameDamage, intersectBoxes, QUAD_FLOATS } from "../../../render/scene/damage.js";

/**
 * A frame of axis-aligned quads, each [x, y, width, height, state, alpha],
 * written as the renderer writes them (corners 0 1 2, 0 2 3).
 */
function frameOf(quads) {
  const vertices = new Float32Array(quads.length * QUAD_FLOATS);
  const states = new Int32Array(quads.length);
  quads.forEach(([x, y, w, h, state = 8, alpha = 1], q) => {
    const corners = [[x, y], [x + w, y], [x + w, y + h], [x, y + h]];
    [0, 1, 2, 0, 2, 3].forEach((corner, v) => {
      vertices.set([...corners[corner], 0, 0, 1, 1, 1, alpha], q * QUAD_FLOATS + v * 8);
    });
    states[q] = state;
  });
  return { vertices, states, count: quads.length };
}

const backdrop = [0, 0, 1280, 720];
const shape = [300, 200, 100, 50];
const cursor = [100, 130, 460, 30, 3208];
const glow = [900, 500, 200, 100, 16];

describe("the box a frame redraws", () => {
  const cases = [
    ["the same quads: nothing", [backdrop, shape, cursor], [backdrop, shape, cursor], 1, null],
    ["the cursor moved down a row: its old and new box", [backdrop, cursor], [backdrop, [100, 170, 460, 30, 3208]], 1, { x: 99, y: 129, width: 462, height: 72 }],
    ["at a smaller scale the box is in canvas pixels, rounded out", [backdrop, cursor], [backdrop, [100, 170, 460, 30, 3208]], 0.5, { x: 49, y: 64, width: 232, height: 37 }],
    ["only its colour changed: its own box", [backdrop, shape], [backdrop, [...shape, 8, 0.5]], 1, { x: 299, y: 199, width: 102, height: 52 }],
    ["only its texture or blend changed: its own box", [backdrop, shape], [backdrop, [...shape.slice(0, 4), 9]], 1, { x: 299, y: 199, width: 102, height: 52 }],
    ["a cursor appeared between two unchanged quads", [backdrop, glow], [backdrop, cursor, glow], 1, { x: 99, y: 129, width: 462, height: 32 }],
    ["a cursor went away", [backdrop, cursor, glow], [backdrop, glow], 1, { x: 99, y: 129, width: 462, height: 32 }],
    ["two changes far apart: one box around both", [backdrop, shape, glow], [backdrop, [310, 200, 100, 50], [900, 510, 200, 100, 16]], 1, { x: 299, y: 199, width: 802, height: 412 }],
    ["the backdrop itself moved: the whole canvas", [backdrop, cursor], [[-4, 0, 1288, 720], cursor], 1, { x: 0, y: 0, width: 1280, height: 720 }],
    ["a change wholly off the canvas: nothing", [backdrop, [1400, 800, 50, 50]], [backdrop, [1500, 800, 50, 50]], 1, null],
    ["a change at the edge is cut to the canvas", [backdrop, [1250, 700, 60, 40]], [backdrop, [1260, 700, 60, 40]], 1, { x: 1249, y: 699, width: 31, height: 21 }],
    ["from nothing drawn to a frame: all it draws", [], [shape], 1, { x: 299, y: 199, width: 102, height: 52 }],
  ];
  for (const [name, before, after, scale, expected] of cases) {
    test(name, () => {
      const width = Math.round(1280 * scale);
      const height = Math.round(720 * scale);
      assert.deepEqual(frameDamage(frameOf(before), frameOf(after), scale, width, height), expected);
    });
  }
});

test("boxes cut by the wheel band: their common part, or none", () => {
  const band = { x: 0, y: 134, width: 1280, height: 280 };
  assert.deepEqual(intersectBoxes({ x: 99, y: 100, width: 462, height: 72 }, band), { x: 99, y: 134, width: 462, height: 38 });
  assert.equal(intersectBoxes({ x: 99, y: 500, width: 462, height: 72 }, band), null);
});
