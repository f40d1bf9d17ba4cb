// The web platform's gamepads mapped to actions.
import assert from "node:assert/strict";
import { test } from "node:test";

import { heldActions, padActions } from "../../client/gamepad.js";

/** A pad with the given buttons pressed and axes. */
function pad({ pressed = [], axes = [0, 0], mapping = "standard", connected = true } = {}) {
  const buttons = Array.from({ length: 17 }, (_, i) => ({ pressed: pressed.includes(i), value: 0 }));
  return { buttons, axes, mapping, connected };
}

test("buttons by mapping: a standard pad and any other pad", () => {
  // button, standard pad, other pad (editor open, so every row counts)
  const table = [
    [12, "up", "up"],
    [13, "down", "down"],
    [14, "left", "left"],
    [15, "right", "right"],
    [0, "confirm", "erase_back"],
    [1, "back", "confirm"],
    [2, "erase_back", "back"],
    [4, "previous-tab", "previous-tab"],
    [5, "next-tab", "next-tab"],
    [3, "space", "space"],
    [8, "shift", "shift"],
    [9, "finish", "finish"],
    [6, null, null],
    [16, null, null],
  ];
  for (const [button, standard, other] of table) {
    const expect = (action) => (action ? [action] : []);
    assert.deepEqual(padActions(pad({ pressed: [button] }), true), expect(standard), `standard button ${button}`);
    assert.deepEqual(padActions(pad({ pressed: [button], mapping: "" }), true), expect(other), `other button ${button}`);
  }
});

test("sticks count only strictly past 0.6", () => {
  const cases = [
    { axes: [0, -0.6], held: [] },
    { axes: [0, -0.61], held: ["up"] },
    { axes: [0, 0.6], held: [] },
    { axes: [0, 0.7], held: ["down"] },
    { axes: [-0.9, 0], held: ["left"] },
    { axes: [0.61, 0.61], held: ["down", "right"] },
    { axes: [], held: [] },
  ];
  for (const { axes, held } of cases) {
    assert.deepEqual(padActions(pad({ axes }), false), held, JSON.stringify(axes));
  }
});

test("the editing buttons count only while the editor is open; the set follows the table's order", () => {
  const all = pad({ pressed: [9, 8, 3, 5, 4, 2, 1, 0, 15, 12] });
  assert.deepEqual(padActions(all, false), ["up", "right", "confirm", "back", "erase_back", "previous-tab", "next-tab"]);
  assert.deepEqual(padActions(all, true), [
    "up", "right", "confirm", "back", "erase_back", "previous-tab", "next-tab", "space", "shift", "finish",
  ]);
});

test("the union over connected pads, in pad order, each action once", () => {
  const pads = [
    null,
    pad({ pressed: [1] }),
    pad({ pressed: [0], connected: false }),
    pad({ pressed: [0, 1], mapping: "" }),
    pad({ axes: [0, 1] }),
  ];
  assert.deepEqual(heldActions(pads, false), ["back", "confirm", "erase_back", "down"]);
  assert.deepEqual(heldActions([], false), []);
});
