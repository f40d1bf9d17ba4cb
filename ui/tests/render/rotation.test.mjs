// The rotation table's rules: column texts, which slots show where, the
// scroll thumb, the action menu over a slot, and how pickers mark the table.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { describe, test } from "node:test";

import { createCatalog } from "../../render/catalog.js";
import { pickerMarks, rotationPlan, ruleName, slotTexts } from "../../render/rotation.js";

const catalog = createCatalog(JSON.parse(readFileSync(new URL("../fixtures/catalog-small.json", import.meta.url), "utf8")));
const screen = (name) => /** @type {import("../../render/catalog.js").Screen} */ (catalog.screen(name));

/** Slots shown by a plan. */
const shownSlots = (plan) => plan.slots.flatMap((s, k) => (s.hidden ? [] : [k]));

describe("column texts", () => {
  test("rule names", () => {
    const cases = [[0, "Deathmatch"], [1, "Team Deathmatch"], [2, "Unsupported rule"], [-1, "Unsupported rule"], ["0", "Unsupported rule"], [undefined, "Unsupported rule"]];
    for (const [rule, name] of cases) assert.equal(ruleName(rule), name, String(rule));
  });

  test("entries, unknown maps and the free slot", () => {
    const rotation = [{ rule: 1, map: 5, drebin: true }, { rule: 7, map: 99, drebin: false }, null];
    assert.deepEqual(slotTexts(rotation, 0, catalog), { rule: "Team Deathmatch", map: "Harbor Yard", option: "DP" });
    assert.deepEqual(slotTexts(rotation, 1, catalog), { rule: "Unsupported rule", map: "----", option: "" });
    // A malformed entry draws like an unknown one rather than stopping the table.
    assert.deepEqual(slotTexts(rotation, 2, catalog), { rule: "Unsupported rule", map: "----", option: "" });
    assert.deepEqual(slotTexts(rotation, 3, catalog), { rule: "----", map: "----", option: "" });
  });
});

describe("table plan", () => {
  test("an empty rotation shows one empty slot and a full thumb", () => {
    const plan = rotationPlan(0, 0, 0, null);
    assert.deepEqual(shownSlots(plan), [0]);
    assert.equal(plan.slots[0].empty, true);
    assert.equal(plan.slots[0].top, 134);
    assert.deepEqual(plan.thumb, { height: 326, top: 0 });
  });

  test("fifteen entries: no free slot, a 7/15 thumb", () => {
    const plan = rotationPlan(15, 3, 0, null);
    assert.deepEqual(shownSlots(plan), [0, 1, 2, 3, 4, 5, 6]);
    assert.equal(plan.slots.some((s) => s.empty), false);
    assert.ok(Math.abs(plan.thumb.height - 152.13) < 0.005, String(plan.thumb.height));
    const scrolled = rotationPlan(15, 10, 8, null);
    assert.deepEqual(shownSlots(scrolled), [8, 9, 10, 11, 12, 13, 14]);
    assert.ok(Math.abs(scrolled.thumb.top - 173.87) < 0.005, String(scrolled.thumb.top));
    assert.equal(scrolled.slots[10].top, 134 + 2 * 40);
    assert.deepEqual(scrolled.slots.flatMap((s, k) => (s.current ? [k] : [])), [10]);
  });

  test("the free slot follows the last entry; nothing after it", () => {
    assert.deepEqual(shownSlots(rotationPlan(3, 0, 0, null)), [0, 1, 2, 3]);
    assert.deepEqual(shownSlots(rotationPlan(9, 0, 3, null)), [3, 4, 5, 6, 7, 8, 9]);
    // Four shown slots fit the bar: the thumb fills it.
    assert.equal(rotationPlan(3, 0, 0, null).thumb.height, 326);
  });

  test("Next selected marks no slot", () => {
    const plan = rotationPlan(4, 15, 0, null);
    assert.equal(plan.next.selected, true);
    assert.equal(plan.next.opacity, "1");
    assert.equal(plan.slots.some((s) => s.current), false);
  });
});

describe("action menu", () => {
  const menu = (owner, choices, selected = 0) => ({ owner, choices, selected });

  test("below the owner: slots under it hidden", () => {
    const plan = rotationPlan(10, 1, 0, menu(3, [0, 1, 2]));
    assert.deepEqual(
      { top: plan.actions?.top, height: plan.actions?.height, above: plan.actions?.above },
      { top: 294, height: 120, above: false },
    );
    assert.deepEqual(shownSlots(plan), [0, 1, 2, 3]);
    assert.deepEqual(plan.slots.flatMap((s, k) => (s.current ? [k] : [])), [3]);
    assert.equal(plan.slots[3].owner, true);
  });

  test("from the sixth visible row on it opens above", () => {
    const plan = rotationPlan(10, 0, 0, menu(5, [0, 2]));
    assert.deepEqual({ top: plan.actions?.top, above: plan.actions?.above }, { top: 254, above: true });
    assert.deepEqual(shownSlots(plan), [0, 1, 2, 5, 6]);
    // Counted from the scroll row, not from slot 0.
    const scrolled = rotationPlan(14, 0, 4, menu(9, [0, 1, 2]));
    assert.equal(scrolled.actions?.above, true);
    assert.equal(scrolled.actions?.top, 134 + 5 * 40 - 120);
    assert.deepEqual(shownSlots(scrolled), [4, 5, 9, 10]);
  });

  test("actions shown in the order of the choices", () => {
    const plan = rotationPlan(4, 0, 0, menu(1, [0, 2], 2));
    assert.deepEqual(
      plan.actions?.rows.map((r) => (r.shown ? [r.top, r.selected] : null)),
      [[0, false], null, [40, true]],
    );
    const reordered = rotationPlan(4, 0, 0, menu(1, [2, 0]));
    assert.deepEqual(reordered.actions?.rows.map((r) => (r.shown ? r.top : null)), [40, null, 0]);
  });

  test("no choices: an empty menu, the owner still marked", () => {
    const plan = rotationPlan(4, 0, 0, menu(2, []));
    assert.equal(plan.actions?.height, 0);
    assert.equal(plan.actions?.rows.some((r) => r.shown), false);
    assert.equal(plan.slots[2].owner, true);
    assert.deepEqual(shownSlots(plan), [0, 1, 2, 3, 4]);
  });

  test("with a menu the Next row is dimmed and never selected", () => {
    const plan = rotationPlan(4, 15, 0, menu(15, [0]));
    assert.deepEqual(plan.next, { selected: false, opacity: "0.2" });
  });
});

describe("picker marking", () => {
  const marksOf = (name, edited, scroll) => {
    const mark = pickerMarks(screen(name), edited, scroll, catalog);
    return Array.from({ length: 15 }, (_, k) => mark(k));
  };

  test("maps picker: the edited slot bright, its map cell blank, its rule the screen's", () => {
    const marks = marksOf("maps-1", 2, 0);
    assert.deepEqual(marks.map((m) => m.opacity), marks.map((_, k) => (k === 2 ? "1" : "0.15")));
    assert.equal(marks[2].hideMap, true);
    assert.equal(marks[2].rule, "Team Deathmatch");
    assert.equal(marks[2].hideRule, false);
    assert.equal(marks.filter((m) => m.hideMap).length, 1);
    assert.equal(marks[1].rule, undefined);
  });

  test("rules picker: only the edited rule cell gives way to the wheel", () => {
    const marks = marksOf("rules", 4, 1);
    assert.deepEqual(marks.flatMap((m, k) => (m.hideRule ? [k] : [])), [4]);
    assert.equal(marks.some((m) => m.hideMap || m.hideOption || m.rule !== undefined), false);
  });

  test("map options: the edited slot shows the choice so far; the list covers the slots beside it", () => {
    const below = marksOf("options-1-5", 2, 0);
    assert.deepEqual([below[2].rule, below[2].map, below[2].option], ["Team Deathmatch", "Harbor Yard", ""]);
    assert.deepEqual(below.flatMap((m, k) => (m.hideMap ? [k] : [])), [3, 4, 5, 6]);
    assert.deepEqual(below.flatMap((m, k) => (m.hideOption ? [k] : [])), [3, 4, 5, 6]);
    assert.equal(below[2].hideMap, false);
    // Sixth visible row: the list ends above it.
    const above = marksOf("options-1-5", 6, 1);
    assert.deepEqual(above.flatMap((m, k) => (m.hideMap ? [k] : [])), [2, 3, 4, 5]);
    // A two-row list covers two slots.
    const short = marksOf("options-1-6", 0, 0);
    assert.deepEqual(short.flatMap((m, k) => (m.hideMap ? [k] : [])), [1, 2]);
    assert.equal(short[0].map, "Glass Works");
  });
});
