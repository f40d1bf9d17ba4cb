// The mouse wheel over the menu.
import assert from "node:assert/strict";
import { test } from "node:test";

import { largestFirstRow, wheelTurn } from "../../client/wheel.js";
import { screenOf } from "../../render/catalog.js";

const rows = (n) => Array.from({ length: n }, (_, i) => ({ label: `row ${i}` }));
const SCREENS = {
  "weapons-0": { layout: "weapons", rows: rows(37), visible: 20 },
  "weapons-1": { layout: "weapons", rows: rows(12), visible: 20 },
  "weapons-2": { layout: "weapons", rows: rows(40), visible: 20 },
  "common-readonly": { layout: "common", rows: rows(21), visible: 9 },
  "maps-0": { layout: "maps", rows: rows(20), visible: 7 },
  rules: { layout: "rules", rows: rows(12), visible: 7 },
  "options-0-1": { layout: "map-options", rows: rows(3), visible: 4 },
};
const lookup = (name) => SCREENS[name] ?? null;

function state(page, extra = {}) {
  return { page, revision: 1, scroll: 0, ...extra };
}

function turn(s, deltaY) {
  return wheelTurn(s, screenOf(s.page, lookup), deltaY);
}

test("the largest first row by page", () => {
  const rotation = (n) => Array.from({ length: n }, () => ({ rule: 0, map: 1 }));
  const cases = [
    // Weapon grids move a whole line of five: 37 - 20 = 17, up to 20.
    { name: "weapon grid, rounded up", page: "catalog/weapons-0", largest: 20 },
    { name: "weapon grid that fits", page: "catalog/weapons-1", largest: 0 },
    { name: "weapon grid, exact multiple", page: "catalog/weapons-2", largest: 20 },
    { name: "catalog list", page: "catalog/common-readonly", largest: 12 },
    { name: "catalog with fewer rows than visible", page: "catalog/options-0-1", largest: 0 },
    { name: "unknown catalog screen", page: "catalog/nowhere", largest: 0 },
    { name: "common page", page: "common", largest: 12 },
    { name: "empty rotation", page: "rotation", rotation: rotation(0), largest: 0 },
    { name: "rotation of 6: seven slots fit", page: "rotation", rotation: rotation(6), largest: 0 },
    { name: "rotation of 7", page: "rotation", rotation: rotation(7), largest: 1 },
    { name: "rotation of 10", page: "rotation", rotation: rotation(10), largest: 4 },
    { name: "full rotation of 15", page: "rotation", rotation: rotation(15), largest: 8 },
    { name: "rotation missing", page: "rotation", largest: 0 },
    { name: "room", page: "room", largest: 0 },
    { name: "settings", page: "settings", largest: 0 },
  ];
  for (const { name, page, rotation: r, largest } of cases) {
    const s = state(page, r ? { rotation: r } : {});
    assert.equal(largestFirstRow(s, screenOf(page, lookup)), largest, name);
  }
});

test("a turn asks for the first row one step on, clamped, and raised even when unchanged", () => {
  const cases = [
    { name: "down on common", s: state("common", { scroll: 3 }), delta: 100, index: 4 },
    { name: "up on common", s: state("common", { scroll: 3 }), delta: -3, index: 2 },
    { name: "up at the top", s: state("common", { scroll: 0 }), delta: -100, index: 0 },
    { name: "down at the end", s: state("common", { scroll: 12 }), delta: 100, index: 12 },
    { name: "weapon grid steps by five", s: state("catalog/weapons-0", { scroll: 5 }), delta: 1, index: 10 },
    { name: "weapon grid clamps to the last line", s: state("catalog/weapons-0", { scroll: 20 }), delta: 1, index: 20 },
    { name: "no scroll in the state counts as 0", s: state("common", { scroll: undefined }), delta: 1, index: 1 },
  ];
  for (const { name, s, delta, index } of cases) {
    assert.deepEqual(turn(s, delta), { action: { action: "scroll", index }, prevent: true }, name);
  }
});

test("an open picker wheel turns with the wheel instead of scrolling", () => {
  const frame = { rotation_frame: { selected: 2, scroll: 0 }, rotation: [] };
  assert.deepEqual(turn(state("catalog/maps-0", frame), 5), { action: { action: "down" }, prevent: true });
  assert.deepEqual(turn(state("catalog/rules", frame), -5), { action: { action: "up" }, prevent: true });
  // Without the frame a maps list scrolls like any list.
  assert.deepEqual(turn(state("catalog/maps-0", { scroll: 0 }), 5), { action: { action: "scroll", index: 1 }, prevent: true });
});

test("turns that raise nothing", () => {
  const cases = [
    { name: "no state", s: null, delta: 1 },
    { name: "editor open", s: state("common", { editor: { text: "" } }), delta: 1 },
    { name: "tips open", s: state("common", { details: "" }), delta: 1 },
    { name: "no vertical movement", s: state("common"), delta: 0 },
    { name: "page without scrolling", s: state("room"), delta: 1 },
  ];
  for (const { name, s, delta } of cases) {
    assert.equal(s === null ? wheelTurn(null, null, delta) : turn(s, delta), null, name);
  }
  // A tips value of null is a closed dialog.
  assert.notEqual(turn(state("common", { details: null }), 1), null);
});
