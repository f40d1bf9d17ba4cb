// The catalog's resolution and lookups, and the placement rules of catalog
// pages, against a small fixture catalog in the embedded form.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { describe, test } from "node:test";

import { createCatalog, floorLayers, floorName, resolvePool, weaponNumber, weaponRestricted } from "../../render/catalog.js";
import {
  catalogRowDisabled,
  dimensionLines,
  previewTop,
  rowPlacement,
  weaponPlace,
  weaponRowState,
} from "../../render/catalog_pages.js";

const document = JSON.parse(readFileSync(new URL("../fixtures/catalog-small.json", import.meta.url), "utf8"));
const catalog = createCatalog(document);

describe("string pool", () => {
  test("a reference becomes the pool entry itself, shared by every place that names it", () => {
    const shared = { file: "a.png" };
    const tree = { a: "@1", list: ["@1", { deep: "@0" }], n: 4, none: null, yes: true };
    const resolved = resolvePool(["zero", shared], tree);
    assert.equal(resolved.a, shared);
    assert.equal(resolved.list[0], shared);
    assert.equal(resolved.list[1].deep, "zero");
    assert.deepEqual([resolved.n, resolved.none, resolved.yes], [4, null, true]);
    // The embedded tree stays as it was: it may be resolved again.
    assert.equal(tree.a, "@1");
  });

  test("only '@' followed by decimal digits is a reference", () => {
    const pool = ["x"];
    for (const text of ["@", "@a", "a@0", "@0 ", "@-0", "@0x", "", "0"]) {
      assert.equal(resolvePool(pool, { text }).text, text, JSON.stringify(text));
    }
    assert.equal(resolvePool(pool, "@00"), "x");
  });

  test("a pool entry is not walked again", () => {
    const resolved = resolvePool(["@1", ["@0"]], { a: "@0", b: "@1" });
    assert.equal(resolved.a, "@1");
    assert.deepEqual(resolved.b, ["@0"]);
  });

  test("a reference past the pool's end is an error, not a silent undefined", () => {
    assert.throws(() => resolvePool(["x"], { a: "@1" }), /@1 is past the end/);
  });

  test("the fixture's shared records resolve to one value", () => {
    const rows = catalog.screen("weapons-0")?.rows ?? [];
    assert.equal(rows[2].icon, rows[3].icon);
    assert.equal(catalog.screen("rules")?.title, "RULES & MAPS");
  });
});

describe("lookups", () => {
  test("screens by page name", () => {
    const cases = [
      ["catalog/rules", "rules"],
      ["catalog/maps-1", "maps"],
      ["rules", null],
      ["catalog/", null],
      ["catalog/unknown", null],
      // Names from the helper never reach Object's own members.
      ["catalog/constructor", null],
      ["catalog/__proto__", null],
      ["room", null],
    ];
    for (const [page, layout] of cases) assert.equal(catalog.page(page)?.layout ?? null, layout, page);
    assert.equal(catalog.page(undefined), null);
  });

  test("maps by id", () => {
    assert.equal(catalog.map(5)?.name, "Harbor Yard");
    for (const id of [16, 99, 0, -5, 5.5, "5", null, undefined, "toString"]) assert.equal(catalog.map(id), null, String(id));
  });
});

describe("weapon numbers and restriction bits", () => {
  test("weapon numbers from the details name", () => {
    const cases = [
      ["weapon-info-w3-0", 3],
      ["weapon-info-w0-2", 0],
      ["weapon-info-i0-0", 96],
      ["weapon-info-i22-1", 118],
      ["weapon-info-x1-0", null],
      ["weapon-info-w3", null],
      ["weapon-info-w-3-0", null],
      ["xweapon-info-w3-0", null],
      ["layout-5-0", null],
      [undefined, null],
    ];
    for (const [details, n] of cases) assert.equal(weaponNumber(details), n, String(details));
  });

  test("item 22 is bit 6 of element 14", () => {
    const mask = new Array(16).fill(0);
    mask[14] = 1 << 6;
    assert.equal(weaponRestricted(mask, weaponNumber("weapon-info-i22-0")), true);
    mask[14] = 0xff & ~(1 << 6);
    assert.equal(weaponRestricted(mask, 118), false);
    assert.equal(weaponRestricted(mask, 119), true);
  });

  test("no mask, a short mask or no weapon number restricts nothing", () => {
    assert.equal(weaponRestricted(undefined, 3), false);
    assert.equal(weaponRestricted([255], 118), false);
    assert.equal(weaponRestricted(new Array(16).fill(255), null), false);
  });
});

describe("map floors", () => {
  const basement = { layers: ["b.png", "g.png", "u.png"], grid: "grid.png", basement: true };
  const plain = { layers: ["g.png", "u.png"], grid: "grid.png", basement: false };
  const near = 127 / 128;
  const faint = 32 / 128;
  test("layers shown and their opacity, and the floor's name", () => {
    const cases = [
      // [plan, floor, [layer, opacity]..., name]
      [basement, 0, [[0, near], [1, faint]], "LEVEL-1"],
      [basement, 1, [[0, faint], [1, near]], "LEVEL  1"],
      [basement, 2, [[0, faint], [1, faint], [2, near]], "LEVEL  2"],
      [plain, 0, [[0, near]], "LEVEL  1"],
      [plain, 1, [[0, faint], [1, near]], "LEVEL  2"],
      // A basement with nothing above it shows only itself.
      [{ layers: ["b.png"], grid: "g.png", basement: true }, 0, [[0, near]], "LEVEL-1"],
    ];
    for (const [plan, floor, layers, name] of cases) {
      const shown = floorLayers(/** @type {any} */ (plan), /** @type {number} */ (floor)).map((l) => [l.layer, l.opacity]);
      assert.deepEqual(shown, layers, `${plan.basement ? "basement" : "plain"} floor ${floor}`);
      assert.equal(floorName(/** @type {any} */ (plan), /** @type {number} */ (floor)), name);
    }
  });
});

describe("weapon grid", () => {
  test("five columns and four lines from the scroll row, all inside the frame", () => {
    const cases = [
      // [row, scroll, shown, left, top]
      [7, 5, true, 536, 176],
      [4, 5, false],
      [5, 5, true, 118, 176],
      [24, 5, true, 954, 428],
      [25, 5, false],
      [0, 0, true, 118, 176],
      [19, 0, true, 954, 428],
      [20, 0, false],
    ];
    for (const [i, scroll, shown, left, top] of cases) {
      const place = weaponPlace(/** @type {number} */ (i), /** @type {number} */ (scroll), 20);
      assert.equal(place.shown, shown, `row ${i} at scroll ${scroll}`);
      if (shown) assert.deepEqual([place.left, place.top], [left, top], `row ${i} at scroll ${scroll}`);
    }
    // The tiles are 80 high: the last line must end above the frame's bottom edge (510).
    assert.ok(weaponPlace(19, 0, 20).top + 80 <= 510);
  });

  const weapons = /** @type {import("../../render/catalog.js").Screen} */ (catalog.screen("weapons-0"));
  const mask = new Array(16).fill(0);
  mask[0] = 1 << 3;
  const state = (i, editable, rows = weapons.rows.length, m = mask) => weaponRowState(weapons.rows[i], i, rows, m, editable);

  test("lock-all rows work only when editable and there is something to lock", () => {
    assert.equal(state(0, true).disabled, false);
    assert.equal(state(1, true).disabled, false);
    assert.equal(state(0, false).disabled, true);
    // A screen with only "All Unlock" and "All Lock".
    assert.equal(state(0, true, 2).disabled, true);
    assert.equal(state(1, true, 2).disabled, true);
    const twoRows = /** @type {import("../../render/catalog.js").Screen} */ (catalog.screen("weapons-dp-4"));
    assert.equal(weaponRowState(twoRows.rows[1], 1, twoRows.rows.length, mask, true).disabled, true);
  });

  test("labels, restriction and pressed state", () => {
    const cases = [
      // [row, editable, label, restricted, pressed]
      [0, true, "All Unlock", false, null],
      [0, false, "Inspect All Unlock", false, null],
      [4, true, "Unlock Rifle 3", true, "true"],
      [5, true, "Lock Rifle 4", false, "false"],
      [4, false, "Inspect Rifle 3", true, "true"],
      // Unnumbered: never restricted, whatever the mask.
      [21, true, "Lock Odd Thing", false, null],
    ];
    for (const [i, editable, label, restricted, pressed] of cases) {
      const s = state(i, editable, undefined, i === 21 ? new Array(16).fill(255) : mask);
      assert.deepEqual([s.label, s.restricted, s.pressed], [label, restricted, pressed], `row ${i}, editable ${editable}`);
    }
    assert.equal(weaponRowState(weapons.rows[4], 4, weapons.rows.length, undefined, true).restricted, false);
  });
});

describe("map preview and rows", () => {
  test("preview top follows the edited rotation row", () => {
    const cases = [
      [undefined, 173],
      [{ selected: 2, scroll: 0 }, 253],
      [{ selected: 5, scroll: 0 }, 182],
      [{ selected: 9, scroll: 4 }, 182],
      [{ selected: 4, scroll: 0 }, 333],
      [{ selected: 6, scroll: 0 }, 222],
      // Past the table's last row it stays at the seventh.
      [{ selected: 12, scroll: 0 }, 222],
    ];
    for (const [frame, top] of cases) assert.equal(previewTop(frame), top, JSON.stringify(frame));
  });

  test("the dimension lines", () => {
    assert.deepEqual(dimensionLines(catalog.map(5)), ["H:015", "D:080", "W:100", "HARBOR YARD"]);
    assert.deepEqual(dimensionLines(catalog.map(17)), ["FAR RIDGE"]);
    assert.deepEqual(dimensionLines(catalog.map(99)), [""]);
  });

  const screen = (name) => /** @type {import("../../render/catalog.js").Screen} */ (catalog.screen(name));
  test("row placement by layout", () => {
    const cases = [
      // [screen, row, scroll, frame, shown, top]
      ["preview-1-5", 1, 0, undefined, true, 456],
      ["preview-1-5", 1, 3, undefined, true, 456],
      // The game line sits under the heading and the column head.
      ["preview-1-5", 0, 0, undefined, true, 238],
      ["settings-1", 2, 0, undefined, true, 456],
      ["settings-1", 1, 0, undefined, true, 172],
      ["rule-1", 1, 0, undefined, true, 238],
      ["maps-1", 2, 1, undefined, true, 178],
      ["maps-1", 0, 1, undefined, false],
      ["maps-1", 8, 1, undefined, false],
      ["maps-1", 8, 2, undefined, true, 378],
      // Map options open under (or above) the edited rotation row.
      ["options-1-5", 0, 0, { selected: 2, scroll: 0 }, true, 254],
      ["options-1-5", 4, 0, { selected: 2, scroll: 0 }, false],
      ["options-1-5", 4, 1, { selected: 2, scroll: 0 }, true, 374],
      ["options-1-5", 0, 0, { selected: 5, scroll: 0 }, true, 174],
      ["options-1-6", 0, 0, { selected: 6, scroll: 0 }, true, 294],
    ];
    for (const [name, i, scroll, frame, shown, top] of cases) {
      const place = rowPlacement(screen(name), i, scroll, frame);
      assert.equal(place?.shown, shown, `${name} row ${i} scroll ${scroll}`);
      if (shown) assert.equal(place?.top, top, `${name} row ${i} scroll ${scroll}`);
    }
  });

  test("picker rows are left to the wheel", () => {
    assert.equal(rowPlacement(screen("rules"), 0, 0, { selected: 1, scroll: 0 }), null);
    assert.equal(rowPlacement(screen("maps-1"), 3, 0, { selected: 1, scroll: 0 }), null);
  });

  test("without choices only links are enabled; choices decide alone", () => {
    const rows = screen("options-1-5").rows;
    assert.deepEqual(rows.map((r, i) => catalogRowDisabled(r, i, undefined)), [false, true, true, true, true]);
    // An editable options screen offers its fields through the choices.
    assert.deepEqual(rows.map((r, i) => catalogRowDisabled(r, i, [1, 2])), [true, false, false, true, true]);
    assert.deepEqual(rows.map((r, i) => catalogRowDisabled(r, i, [])), [true, true, true, true, true]);
    const maps = screen("maps-1").rows;
    assert.deepEqual(maps.slice(0, 4).map((r, i) => catalogRowDisabled(r, i, [0, 2])), [false, true, false, true]);
  });
});
