// The keyboard map, with the editor open and closed.
import assert from "node:assert/strict";
import { test } from "node:test";

import { keyAction, keyDown } from "../../client/keymap.js";

test("each key's action with the editor open and closed", () => {
  // code, editor open, editor closed
  const table = [
    ["KeyZ", "erase_back", "details"],
    ["KeyV", "space", null],
    ["Space", "shift", null],
    ["Enter", "finish", null],
    ["Escape", "back", "back"],
    ["ArrowUp", "up", "up"],
    ["ArrowDown", "down", "down"],
    ["ArrowLeft", "left", "left"],
    ["ArrowRight", "right", "right"],
    ["KeyX", "confirm", "confirm"],
    ["KeyC", "back", "back"],
    ["KeyQ", "previous-tab", "previous-tab"],
    ["KeyE", "next-tab", "next-tab"],
    // Physical codes, not characters: the numpad Enter and letters typed as text are not keys here.
    ["NumpadEnter", null, null],
    ["x", null, null],
    ["Backspace", null, null],
    ["Tab", null, null],
  ];
  for (const [code, open, closed] of table) {
    assert.equal(keyAction(code, true), open, `${code} with the editor open`);
    assert.equal(keyAction(code, false), closed, `${code} with the editor closed`);
  }
});

test("an automatic repetition raises again only for a direction", () => {
  const cases = [
    { code: "KeyX", repeat: false, open: false, result: { raise: { action: "confirm", repeat: false } } },
    { code: "KeyX", repeat: true, open: false, result: { raise: null } },
    { code: "ArrowUp", repeat: true, open: false, result: { raise: { action: "up", repeat: true } } },
    { code: "ArrowRight", repeat: true, open: true, result: { raise: { action: "right", repeat: true } } },
    { code: "KeyZ", repeat: true, open: true, result: { raise: null } },
    // No action: the key keeps its default handling.
    { code: "Space", repeat: false, open: false, result: null },
    { code: "Enter", repeat: false, open: false, result: null },
    { code: "Space", repeat: false, open: true, result: { raise: { action: "shift", repeat: false } } },
  ];
  for (const { code, repeat, open, result } of cases) {
    assert.deepEqual(keyDown(code, repeat, open), result, `${code} repeat=${repeat} open=${open}`);
  }
});
