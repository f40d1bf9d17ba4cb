// The compositor's pixel step and the choice of a composite by kind and index.
import assert from "node:assert/strict";
import { test } from "node:test";

import { roundHalfEven, spriteKey, spriteSlot, tintPixels } from "../../render/sprite_pixels.js";

test("rounding sends halves to the even neighbour and everything else to the nearest", () => {
  const cases = [
    [0.5, 0], [1.5, 2], [2.5, 2], [3.5, 4], [127.5, 128], [254.5, 254],
    [0.49, 0], [0.51, 1], [2.4999, 2], [2.5001, 3], [-0.5, 0], [-1.5, -2], [7, 7],
  ];
  for (const [value, rounded] of cases) assert.equal(roundHalfEven(value), rounded, String(value));
});

test("a layer's alpha is scaled by a/128 and rounded halves to even", () => {
  // Alpha 64 of 128 halves every coverage: odd bytes land on halves.
  const alphas = [0, 1, 3, 5, 7, 64, 255];
  const pixels = alphas.flatMap((alpha) => [255, 255, 255, alpha]);
  tintPixels(pixels, [255, 255, 255, 64]);
  assert.deepEqual(pixels.filter((_, i) => i % 4 === 3), [0, 0, 2, 2, 4, 32, 128]);
  // The colours are left alone by white.
  assert.ok(pixels.filter((_, i) => i % 4 !== 3).every((byte) => byte === 255));
});

test("colour channels are multiplied by their component of 255", () => {
  const cases = [
    // [pixel, colour, result]
    // A near-white ring under the stance 1 red: 234 * 50 / 255 = 45.88.
    [[234, 234, 234, 255], [255, 50, 50, 128], [234, 46, 46, 255]],
    // The grey disc under its cyan.
    [[111, 111, 111, 255], [0, 200, 255, 128], [0, 87, 111, 255]],
    // White at full alpha changes nothing: the option badges keep their own colours.
    [[200, 120, 30, 77], [255, 255, 255, 128], [200, 120, 30, 77]],
    // Components above full brighten and clamp; below zero clamp to 0.
    [[200, 100, 50, 200], [510, 510, -40, 256], [255, 200, 0, 255]],
  ];
  for (const [pixel, color, result] of cases) {
    assert.deepEqual(tintPixels(Uint8ClampedArray.from(pixel), color), Uint8ClampedArray.from(result), `${pixel} by ${color}`);
  }
});

test("kinds and indexes select a composite, or none outside its table", () => {
  const counts = { conditions: 5, options: 2 };
  const cases = [
    // [kind, index, slot]
    ["key", 0, { table: "key" }],
    ["key", 7, { table: "key" }],
    ["option", 0, { table: "options", index: 0 }],
    ["option", 1, { table: "options", index: 1 }],
    ["option", 2, null],
    ["condition", 0, { table: "conditions", index: 0 }],
    ["condition", 4, { table: "conditions", index: 4 }],
    ["condition", 5, null],
    ["condition", -1, null],
    ["condition", 1.5, null],
    // Any other kind means the stances.
    ["badge", 3, { table: "conditions", index: 3 }],
  ];
  for (const [kind, index, slot] of cases) assert.deepEqual(spriteSlot(kind, index, counts), slot, `${kind} ${index}`);
  assert.equal(spriteKey("condition", 2), "condition2");
});
