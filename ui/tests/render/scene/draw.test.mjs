// From nodes to quads: the colour rule, point truncation, corners (a negative
// size flips), texel corners with the kind-3 inset, the tree walk, and the
// assembled node list with its copies.
import assert from "node:assert/strict";
import { describe, test } from "node:test";

import {
  combineColors,
  cornerColor,
  drawScene,
  nodeCorners,
  texelCorners,
  transformPoint,
  truncate16,
} from "../../../render/scene/draw.js";
import { assembleScene, WorkingSet } from "../../../render/scene/model.js";

describe("colours", () => {
  test("combining multiplies with 128 as one, floors, and stops at 255", () => {
    assert.deepEqual(combineColors([128, 128, 128, 128], [10, 20, 30, 40]), [10, 20, 30, 40]);
    assert.deepEqual(combineColors([64, 3, 255, 255], [3, 64, 255, 128]), [1, 1, 255, 255]);
  });

  const halving = [
    // [name, flags, expected rgb of [255, 100, 7, 64]]
    ["no bits", 3, [255, 100, 7]],
    ["bit 16", 3 | (1 << 16), [128, 50, 4]],
    ["bit 18", 3 | (1 << 18), [128, 50, 4]],
    ["bit 15 keeps the colour even with 16 and 18", 3 | (1 << 15) | (1 << 16) | (1 << 18), [255, 100, 7]],
    ["other high bits do nothing", 3 | (1 << 17) | (1 << 20), [255, 100, 7]],
  ];
  for (const [name, flags, rgb] of halving) {
    test(`halving rule: ${name}`, () => {
      assert.deepEqual(cornerColor({ flags, colors: [[255, 100, 7, 64]] }, 0), [...rgb, 64]);
    });
  }

  test("a corner without its own colour takes the first; no colours at all is [255, 255, 255, 128]", () => {
    const node = { flags: 3, colors: [[1, 2, 3, 4], [5, 6, 7, 8]] };
    assert.deepEqual(cornerColor(node, 1), [5, 6, 7, 8]);
    assert.deepEqual(cornerColor(node, 3), [1, 2, 3, 4]);
    assert.deepEqual(cornerColor({ flags: 3 }, 2), [255, 255, 255, 128]);
  });
});

describe("point transform", () => {
  const cases = [
    // [name, transform, point, expected]
    ["moves", { x: 10, y: 20, angle: 0, scale: 1 }, [1, 2], [11, 22]],
    ["truncates toward zero to 1/16", { x: 0, y: 0, angle: 0, scale: 1 }, [0.1, -0.1], [0.0625, -0.0625]],
    ["scales", { x: 0, y: 0, angle: 0, scale: 0.5 }, [3, 5], [1.5, 2.5]],
    ["a quarter turn maps x onto y", { x: 100, y: 100, angle: 1024, scale: 1 }, [10, 0], [100, 110]],
    ["a half turn at scale 2", { x: 0, y: 0, angle: 2048, scale: 2 }, [10, 5], [-20, -10]],
  ];
  for (const [name, t, [px, py], expected] of cases) {
    test(name, () => {
      const [x, y] = transformPoint(t, px, py);
      // Rotations leave a rounding error far under 1/16, which truncation turns one way or the other.
      assert.ok(Math.abs(x - expected[0]) <= 1 / 16 && Math.abs(y - expected[1]) <= 1 / 16, `${x}, ${y}`);
      assert.equal(x * 16, Math.trunc(x * 16));
      assert.equal(y * 16, Math.trunc(y * 16));
    });
  }

  test("truncation is toward zero on both sides", () => {
    assert.equal(truncate16(1.99), 1.9375);
    assert.equal(truncate16(-1.99), -1.9375);
  });
});

describe("corners", () => {
  test("one vertex and a size make a rectangle in corner order", () => {
    assert.deepEqual(nodeCorners({ vertices: [[10, 20]], size: [30, 40] }), [[10, 20], [40, 20], [40, 60], [10, 60]]);
  });

  test("a negative height flips the rectangle: it extends upwards from its vertex", () => {
    // Corner 0 (texel top-left) is at the bottom now: the picture is upside down.
    assert.deepEqual(nodeCorners({ vertices: [[10, 100]], size: [30, -40] }), [[10, 100], [40, 100], [40, 60], [10, 60]]);
  });

  test("four vertices are used as they are; one vertex without a size gives none", () => {
    const quad = [[0, 0], [5, 1], [6, 6], [1, 5]];
    assert.deepEqual(nodeCorners({ vertices: quad }), quad);
    assert.equal(nodeCorners({ vertices: [[0, 0]] }), null);
  });
});

describe("texel corners", () => {
  test("kind 3 pulls each corner a quarter texel towards the centre", () => {
    assert.deepEqual(texelCorners({ uv: [0, 0, 32, 40] }, 3), [[0.25, 0.25], [31.75, 0.25], [31.75, 39.75], [0.25, 39.75]]);
  });

  test("kind 3 rounds to 1/16 first; a zero-width rectangle is not moved", () => {
    assert.deepEqual(texelCorners({ uv: [10.03, 4, 10.03, 8] }, 3), [[10, 4.25], [10, 4.25], [10, 7.75], [10, 7.75]]);
  });

  test("a mirrored uv rectangle moves inwards too", () => {
    assert.deepEqual(texelCorners({ uv: [48, 0, 0, 40] }, 3)[0], [47.75, 0.25]);
  });

  test("other kinds take the rectangle as it is; eight numbers are four corners; none is 0 0 1 1", () => {
    assert.deepEqual(texelCorners({ uv: [0, 0, 32, 40] }, 4), [[0, 0], [32, 0], [32, 40], [0, 40]]);
    assert.deepEqual(texelCorners({ uv: [1, 2, 3, 4, 5, 6, 7, 8] }, 9), [[1, 2], [3, 4], [5, 6], [7, 8]]);
    assert.deepEqual(texelCorners({}, 3), [[0.25, 0.25], [0.75, 0.25], [0.75, 0.75], [0.25, 0.75]]);
  });
});

/** Draws nodes (as one base list) and returns the quads the sink got. */
function quadsOf(nodes, { textures = { 0: [1, 1], 5: [32, 16] }, clip = () => false } = {}) {
  const assembled = assembleScene({ nodes, tracks: [], textures: {} });
  const work = new WorkingSet(assembled);
  const quads = [];
  drawScene({
    assembled,
    nodes: work.nodes,
    texture: (id) => (textures[id] ? { width: textures[id][0], height: textures[id][1] } : null),
    clip,
    sink: {
      quad: (texture, blend, clipped, positions, texels, colors) =>
        quads.push({ texture, blend, clipped, positions: [...positions], texels: [...texels], colors: [...colors] }),
    },
  });
  return quads;
}

const T = (id, parent, extra = {}) => ({ id, parent, flags: 0, vertices: [[0, 0]], colors: [[128, 128, 128, 128]], visible: true, ...extra });
const R = (id, parent, extra = {}) => ({ id, parent, flags: 2, vertices: [[0, 0]], size: [4, 4], colors: [[255, 255, 255, 64]], visible: true, ...extra });

describe("the tree walk", () => {
  test("transforms add their offsets and tint their children", () => {
    const [quad] = quadsOf([T(1, 0, { vertices: [[100, 50]], colors: [[64, 128, 128, 128]] }), R(2, 1, { vertices: [[1, 2]] })]);
    assert.deepEqual(quad.positions, [101, 52, 105, 52, 105, 56, 101, 56]);
    // Plain: red 255 × 64 / 128 = 127, divided by 255; alpha 64 doubled to 128, divided by 255.
    assert.deepEqual(quad.colors.slice(0, 4).map((c) => Math.round(c * 255)), [127, 255, 255, 128]);
  });

  test("a textured node divides its colour by 128, and texels by the crop size", () => {
    const [quad] = quadsOf([R(1, 0, { flags: 3, texture: 5, uv: [0, 0, 32, 16], colors: [[64, 128, 128, 128]] })]);
    assert.deepEqual(quad.colors.slice(0, 4), [0.5, 1, 1, 1]);
    assert.deepEqual(quad.texels.slice(0, 2), [0.25 / 32, 0.25 / 16]);
  });

  test("hidden nodes hide their subtree; kind 10 is not drawn but its children are, with its parent's transform", () => {
    const quads = quadsOf([
      T(1, 0, { vertices: [[10, 0]] }),
      T(2, 1, { visible: false }),
      R(3, 2),
      { id: 4, parent: 1, flags: 10, vertices: [[500, 500]], visible: true },
      R(5, 4),
    ]);
    assert.equal(quads.length, 1);
    assert.deepEqual(quads[0].positions.slice(0, 2), [10, 0]);
  });

  test("a quad whose texture is not loaded is skipped, its children still drawn", () => {
    const quads = quadsOf([R(1, 0, { flags: 3, texture: 99 }), R(2, 1, { vertices: [[7, 7]] })]);
    assert.deepEqual(quads.map((q) => q.positions[0]), [7]);
  });

  test("roots are drawn in list order, each depth first, and a root's clipping covers its subtree", () => {
    const quads = quadsOf([R(1, 0, { vertices: [[1, 0]] }), R(3, 1, { vertices: [[3, 0]] }), R(2, 0, { vertices: [[2, 0]] }), R(4, 3, { vertices: [[4, 0]] })], {
      clip: (id) => id === 1,
    });
    assert.deepEqual(quads.map((q) => [q.positions[0], q.clipped]), [[1, true], [3, true], [4, true], [2, false]]);
  });

  test("the blend of the node goes with its quad; absent is normal", () => {
    const quads = quadsOf([R(1, 0, { blend: 8193 }), R(2, 0, {})]);
    assert.deepEqual(quads.map((q) => q.blend), [8193, 4112]);
  });
});

describe("assembly", () => {
  test("copies raise ids and non-zero parents by their offsets, in assembly order", () => {
    const group = (first) => [T(first, 0), R(first + 1, first)];
    const scene = { nodes: [T(1, 0)], tracks: [], textures: {}, ruleNodes: group(4001), actionNodes: group(9001), illustrationNodes: group(14001) };
    const { nodes, roots, children, index } = assembleScene(scene);
    assert.deepEqual(nodes.map((n) => n.id), [1, 6001, 6002, 4001, 4002, 5001, 5002, 9001, 9002, 10001, 10002, 14001, 14002]);
    assert.equal(nodes[index.get(6002)].parent, 6001);
    assert.equal(nodes[index.get(6001)].parent, 0);
    assert.deepEqual(roots.map((i) => nodes[i].id), [1, 6001, 4001, 5001, 9001, 10001, 14001]);
    assert.deepEqual(children[index.get(10001)].map((i) => nodes[i].id), [10002]);
  });

  test("a working set starts from the scene as loaded every time", () => {
    const assembled = assembleScene({ nodes: [T(1, 0)], tracks: [], textures: {} });
    const work = new WorkingSet(assembled);
    work.place(1, 5, 6);
    work.show(1, false);
    work.reset();
    assert.deepEqual(work.get(1).vertices, [[0, 0]]);
    assert.equal(work.get(1).visible, true);
  });
});
