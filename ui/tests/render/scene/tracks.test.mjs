// Keyframe track evaluation: set, move and hold steps, looping and holding,
// duration overrides, and which fields a running move interpolates.
import assert from "node:assert/strict";
import { describe, test } from "node:test";

import { evaluateTrack, presetLength } from "../../../render/scene/tracks.js";

const set = (fields) => ({ op: 7, ticks: 0, ...fields });
const move = (ticks, fields) => ({ op: 8, ticks, ...fields });
const hold = (ticks) => ({ op: 4, ticks });

// From x 0 to 100 over 100 ticks, then 50 ticks of rest: 150 in all.
const slide = (extra = {}) => ({ node: 1, steps: [set({ vertices: [[0, 0]] }), move(100, { vertices: [[100, 10]] }), hold(50)], ...extra });

describe("time within a track", () => {
  const cases = [
    // [name, track, time, expected vertices]
    ["start", slide(), 0, [[0, 0]]],
    ["a quarter of the move", slide(), 25, [[25, 2.5]]],
    ["the move's end takes its fields", slide(), 100, [[100, 10]]],
    ["resting after the move", slide(), 140, [[100, 10]]],
    ["looping by default: 150 is 0 again", slide(), 150, [[0, 0]]],
    ["looping: 175 is 25", slide(), 175, [[25, 2.5]]],
    ["loop true repeats as well", slide({ loop: true }), 175, [[25, 2.5]]],
    ["loop false holds the end past its length", slide({ loop: false }), 10_000, [[100, 10]]],
    ["loop false within its length", slide({ loop: false }), 50, [[50, 5]]],
    ["duration overrides the steps' sum: repeats after 200", slide({ duration: 200 }), 225, [[25, 2.5]]],
    ["duration shorter than the steps: the move never ends", slide({ duration: 80 }), 90, [[10, 1]]],
  ];
  for (const [name, track, time, vertices] of cases) {
    test(name, () => assert.deepEqual(evaluateTrack(track, time).vertices, vertices));
  }
});

describe("steps", () => {
  test("a set merges at once and costs no time; later sets win", () => {
    const track = { node: 1, steps: [set({ scale: 1, angle: 5 }), set({ scale: 2 }), hold(10)] };
    assert.deepEqual(evaluateTrack(track, 3), { scale: 2, angle: 5 });
  });

  test("a hold still running returns what was set before it, not what follows", () => {
    const track = { node: 1, steps: [set({ scale: 1 }), hold(10), set({ scale: 9 })] };
    assert.deepEqual(evaluateTrack(track, 5), { scale: 1 });
    // A zero-length track (every step 0 ticks) walks all its steps.
    assert.deepEqual(evaluateTrack({ node: 1, steps: [set({ scale: 1 }), set({ scale: 3 })] }, 99), { scale: 3 });
  });

  test("a finished move merges every field it carries, also those that do not interpolate", () => {
    const track = { node: 1, steps: [move(10, { visible: false, texture: 7, angle: 100 }), hold(10)] };
    assert.deepEqual(evaluateTrack(track, 12), { visible: false, texture: 7, angle: 100 });
  });

  test("a move without anything set before it changes nothing until it ends", () => {
    const track = { node: 1, steps: [move(10, { scale: 3 }), hold(10)] };
    assert.deepEqual(evaluateTrack(track, 5), {});
    assert.deepEqual(evaluateTrack(track, 10), { scale: 3 });
  });

  test("unknown ops pass their ticks like a hold", () => {
    const track = { node: 1, steps: [set({ scale: 1 }), { op: 2, ticks: 10, scale: 50 }, move(10, { scale: 3 })] };
    assert.deepEqual(evaluateTrack(track, 15), { scale: 2 });
  });
});

describe("what a running move interpolates", () => {
  test("only fields present on both sides take part; the others keep their values", () => {
    const track = {
      node: 1,
      steps: [set({ scale: 1, colors: [[0, 0, 0, 0]], uv: [0, 0, 8, 8] }), move(10, { scale: 3, angle: 400, size: [10, 10], visible: false })],
    };
    const half = evaluateTrack(track, 5);
    assert.deepEqual(half, { scale: 2, colors: [[0, 0, 0, 0]], uv: [0, 0, 8, 8] });
  });

  test("vertices and colours element by element; an element the step lacks stays", () => {
    const track = {
      node: 1,
      steps: [
        set({ vertices: [[0, 0], [10, 10]], colors: [[0, 0, 0, 0], [128, 128, 128, 128]] }),
        move(4, { vertices: [[40, 80]], colors: [[128, 64, 32, 16]] }),
      ],
    };
    const quarter = evaluateTrack(track, 1);
    assert.deepEqual(quarter.vertices, [[10, 20], [10, 10]]);
    assert.deepEqual(quarter.colors, [[32, 16, 8, 4], [128, 128, 128, 128]]);
  });

  test("uv and size element by element", () => {
    const track = { node: 1, steps: [set({ uv: [0, 0, 16, 16], size: [0, 40] }), move(8, { uv: [8, 8, 32, 32], size: [100] })] };
    const quarter = evaluateTrack(track, 2);
    assert.deepEqual(quarter.uv, [2, 2, 20, 20]);
    assert.deepEqual(quarter.size, [25, 40]);
  });

  test("interpolation never changes the step's own arrays or the held ones", () => {
    const start = [[0, 0]];
    const end = [[10, 10]];
    const track = { node: 1, steps: [set({ vertices: start }), move(10, { vertices: end })] };
    evaluateTrack(track, 5);
    assert.deepEqual(start, [[0, 0]]);
    assert.deepEqual(end, [[10, 10]]);
  });
});

test("a preset's length is its longest track's step ticks, whatever their durations", () => {
  const tracks = [slide({ duration: 1000 }), { node: 2, steps: [move(30, { scale: 1 })] }, { node: 3, steps: [] }];
  assert.equal(presetLength(tracks), 150);
  assert.equal(presetLength([]), 0);
});
