// Held controller buttons into actions, against a fake high-resolution time.
import assert from "node:assert/strict";
import { test } from "node:test";

import { PressedSet } from "../../client/repeat.js";

const FOCUSED = { focused: true, editorOpen: false };

/**
 * Runs a script of polls: each step is [time, held, context?] and the
 * actions raised by that poll are compared.
 */
function run(steps) {
  const set = new PressedSet();
  return steps.map(([time, held, context = FOCUSED]) => [time, set.process(held, time, context)]);
}

const raised = (action, repeat) => ({ action, repeat });

test("a fresh press acts at once; a held direction repeats at 400 ms, then every 110 ms", () => {
  const polls = [0, 35, 385, 399, 400, 435, 509, 510, 620].map((t) => [t, ["down"]]);
  assert.deepEqual(run(polls), [
    [0, [raised("down", false)]],
    [35, []],
    [385, []],
    [399, []],
    [400, [raised("down", true)]],
    [435, []],
    [509, []],
    [510, [raised("down", true)]],
    [620, [raised("down", true)]],
  ]);
});

test("only directions repeat; a release and a new press acts afresh", () => {
  assert.deepEqual(
    run([
      [0, ["confirm"]],
      [500, ["confirm"]],
      [1000, ["confirm"]],
      [1035, []],
      [1070, ["confirm"]],
    ]),
    [
      [0, [raised("confirm", false)]],
      [500, []],
      [1000, []],
      [1035, []],
      [1070, [raised("confirm", false)]],
    ],
  );
});

test("one deadline for all: a fresh press postpones a held direction's repetition", () => {
  assert.deepEqual(
    run([
      [0, ["up"]],
      [300, ["up", "confirm"]],
      [400, ["up", "confirm"]],
      [699, ["up", "confirm"]],
      [700, ["up", "confirm"]],
    ]),
    [
      [0, [raised("up", false)]],
      [300, [raised("confirm", false)]],
      [400, []],
      [699, []],
      [700, [raised("up", true)]],
    ],
  );
});

test("with the editor closed, erase is details and the editing buttons are skipped", () => {
  const closed = { focused: true, editorOpen: false };
  const open = { focused: true, editorOpen: true };
  const held = ["erase_back", "space", "shift", "finish"];
  assert.deepEqual(run([[0, held, closed]]), [[0, [raised("details", false)]]]);
  assert.deepEqual(run([[0, held, open]]), [
    [0, [raised("erase_back", false), raised("space", false), raised("shift", false), raised("finish", false)]],
  ]);
});

test("presses while unfocused are raised neither then nor on return; directions resume repeating", () => {
  const away = { focused: false, editorOpen: false };
  assert.deepEqual(
    run([
      [0, ["confirm", "left"], away],
      [35, ["confirm", "left"], away],
      [70, ["confirm", "left"]],
      [105, ["confirm", "left"]],
      [140, ["confirm"]],
      [175, ["confirm", "left"]],
    ]),
    [
      [0, []],
      [35, []],
      // The deadline never moved while away, so the held direction repeats at once.
      [70, [raised("left", true)]],
      [105, []],
      [140, []],
      [175, [raised("left", false)]],
    ],
  );
});
