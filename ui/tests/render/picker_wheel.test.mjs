// The picker wheel and the option list: states made from session states,
// the slide over time, the placement of repeated rows, and anchor tops.
import assert from "node:assert/strict";
import { describe, test } from "node:test";

import {
  anchorTop,
  makeOptionListState,
  makeWheelState,
  PickerState,
  wheelPlacements,
  wheelRows,
} from "../../render/picker_wheel.js";

const EPOCH = 1_772_000_000_000;

/** A wheel at rest or sliding; time is given as ms of helper time after the epoch. */
function wheel(extra = {}) {
  return { selected: 0, previous: null, direction: 0, count: 12, anchor: 0, marked: 0, map: false, epoch: EPOCH, offset: 0, ...extra };
}

/** Rows at `ms` of helper time after the epoch, through the state's own offset. */
function at(w, ms) {
  return wheelRows(w, EPOCH + ms - w.offset);
}

const pick = (rows, ...keys) => rows.map((row) => keys.map((k) => row[k]));

describe("a slide after a move down (previous 3, selected 4, anchor 2)", () => {
  // An offset that is not zero: the wheel runs on helper time, not document time.
  const w = wheel({ previous: 3, selected: 4, direction: 1, anchor: 2, offset: -7_000 });

  test("at 0 ticks the previous item is still on the anchor row, full size", () => {
    const rows = at(w, 0);
    assert.deepEqual(pick(rows, "item", "y"), [
      [0, -40], [1, 0], [2, 40], [3, 80], [4, 120], [5, 160], [6, 200], [7, 240], [8, 280],
    ]);
    assert.equal(rows[3].scale, 1);
    // The newly selected item is at the selected size from the start.
    assert.equal(rows[4].scale, 1);
    assert.equal(rows[2].scale, 0.75);
  });

  test("at 12 ticks (40 ms) every row has moved up 36 px", () => {
    const rows = at(w, 40);
    assert.deepEqual(rows.map((row) => row.y), [-76, -36, 4, 44, 84, 124, 164, 204, 244]);
    // Half way through its shrink: 1 - 12/30 * 0.25.
    assert.equal(rows[3].scale, 0.9);
  });

  test("the slide ends at 50 ticks and stays at rest afterwards", () => {
    for (const ms of [167, 1_000, 3_600_000]) {
      const rows = at(w, ms);
      const byItem = new Map(rows.map((row) => [row.item, row]));
      assert.deepEqual([byItem.get(4).y, byItem.get(4).scale], [80, 1], `${ms} ms`);
      assert.deepEqual([byItem.get(3).y, byItem.get(3).scale], [40, 0.75], `${ms} ms`);
    }
  });

  test("just before 50 ticks it is still sliding, nearly there", () => {
    const rows = at(w, 166);
    assert.equal(rows[3].item, 3);
    assert.ok(rows[3].y > 40 && rows[3].y < 40.1, String(rows[3].y));
  });

  test("a document clock behind the epoch holds the slide at its start", () => {
    assert.deepEqual(at(w, -500), at(w, 0));
  });

  test("a move up slides the other way", () => {
    const up = wheel({ previous: 4, selected: 3, direction: -1, anchor: 2 });
    assert.deepEqual(at(up, 40).map((row) => row.y), [-4, 36, 76, 116, 156, 196, 236, 276, 316]);
    assert.deepEqual(pick(at(up, 200), "item", "y")[3], [3, 80]);
  });
});

test("no slide without a direction, even with a previous selection", () => {
  const rows = at(wheel({ previous: 3, selected: 4, direction: 0, anchor: 2 }), 0);
  assert.deepEqual(pick(rows, "item", "y", "scale")[3], [4, 80, 1]);
  assert.deepEqual(pick(rows, "item", "scale")[2], [3, 0.75]);
});

test("12 rules, selected 0, anchor 6: the list wraps, the outer rows are hidden", () => {
  const rows = at(wheel({ anchor: 6 }), 10_000);
  assert.deepEqual(pick(rows, "item", "visible"), [
    [5, false], [6, true], [7, true], [8, true], [9, true], [10, true], [11, true], [0, true], [1, false],
  ]);
  // The rows just outside the band sit exactly on its edges and are never shown.
  assert.deepEqual([rows[0].y, rows[8].y], [-40, 280]);
  assert.equal(rows[7].y, 240);
});

test("the marked item is flagged wherever it shows", () => {
  const rows = at(wheel({ count: 3, marked: 1 }), 10_000);
  assert.deepEqual(rows.filter((row) => row.marked).map((row) => row.item), [1, 1, 1]);
});

test("a short list repeats: each item goes where its last visible wheel row is", () => {
  // Three items, anchor 2, selected 0: wheel rows 0..6 show 1 2 0 1 2 0 1.
  const placed = wheelPlacements(at(wheel({ count: 3, anchor: 2 }), 10_000));
  assert.deepEqual(
    [...placed.entries()].sort(([a], [b]) => a - b),
    [
      [0, { top: 200, fontSize: 28.6875 }],
      [1, { top: 240, fontSize: 21.515625 }],
      [2, { top: 160, fontSize: 21.515625 }],
    ],
  );
  // A list of one fills the band with itself.
  assert.deepEqual([...wheelPlacements(at(wheel({ count: 1 }), 10_000)).entries()], [[0, { top: 240, fontSize: 28.6875 }]]);
  // An empty list has nothing to show.
  assert.deepEqual(wheelRows(wheel({ count: 0 }), EPOCH), []);
});

test("anchor tops: below the edited row, above it from the sixth row on", () => {
  const cases = [
    // [anchor, count, top]
    [2, 3, 254],
    [5, 3, 214],
    [6, 5, 214],
    [0, 1, 174],
    [4, 5, 334],
    // Above the row, a list of one ends right on top of it (row 6 is at 374).
    [6, 1, 334],
  ];
  for (const [anchor, count, top] of cases) assert.equal(anchorTop(anchor, count), top, `anchor ${anchor}, count ${count}`);
});

describe("states from session states", () => {
  const SCREENS = {
    rules: {
      layout: "rules",
      rows: Array.from({ length: 12 }, (_, i) => ({ label: `rule ${i}`, link: `maps-${[0, 1, 2, 3, 4, 5, 6, 7, 12, 13, 15, 16][i]}` })),
    },
    "maps-1": {
      layout: "maps",
      rows: [1, 2, 3, 5, 8].map((mapId) => ({ label: `map ${mapId}`, mapId })),
    },
    "options-1-5": { layout: "map-options", rows: [{}, {}, {}] },
  };
  const lookup = (name) => SCREENS[name] ?? null;
  const rotation = [
    { rule: 0, map: 1 },
    { rule: 13, map: 8 },
    { rule: 1, map: 5 },
    { map: 99 },
  ];
  const session = (page, extra = {}) => ({
    page,
    revision: 1,
    epoch: EPOCH,
    selected: 2,
    scroll: 0,
    rotation,
    rotation_frame: { selected: 1, scroll: 0 },
    ...extra,
  });
  const screen = (s) => (s.page.startsWith("catalog/") ? lookup(s.page.slice(8)) : null);
  const wheelOf = (s, offset = 0) => makeWheelState(s, screen(s), offset);

  test("a rules picker: every member, the marked rule by its maps link", () => {
    const s = session("catalog/rules", { previous_selection: 1, selection_direction: 1, selection_epoch: EPOCH + 900 });
    assert.deepEqual(wheelOf(s, -250), {
      selected: 2,
      previous: 1,
      direction: 1,
      count: 12,
      anchor: 1,
      marked: 9,
      map: false,
      epoch: EPOCH + 900,
      offset: -250,
    });
  });

  test("the marked row by entry", () => {
    const cases = [
      // [page, rotation_frame.selected, marked]
      ["catalog/maps-1", 1, 4],
      ["catalog/maps-1", 2, 3],
      // An entry without a rule counts as rule 0; without a match, row 0.
      ["catalog/rules", 3, 0],
      ["catalog/maps-1", 3, 0],
      // Past the end of the rotation: rule 0, map 2.
      ["catalog/rules", 4, 0],
      ["catalog/maps-1", 4, 1],
    ];
    for (const [page, entry, marked] of cases) {
      const s = session(page, { rotation_frame: { selected: entry, scroll: 0 } });
      assert.equal(wheelOf(s).marked, marked, `${page}, entry ${entry}`);
    }
  });

  test("absent members: no previous, no direction, the page epoch", () => {
    const w = wheelOf(session("catalog/maps-1"));
    assert.deepEqual([w.previous, w.direction, w.epoch, w.map], [null, 0, EPOCH, true]);
    // A previous selection alone never slides.
    const rows = wheelRows(wheelOf(session("catalog/maps-1", { previous_selection: 1 })), EPOCH);
    assert.equal(rows[2].item, 2);
    assert.equal(rows[2].y, 40);
  });

  test("the anchor stays on the visible rotation table", () => {
    const anchor = (frame) => wheelOf(session("catalog/rules", { rotation_frame: frame })).anchor;
    assert.equal(anchor({ selected: 9, scroll: 3 }), 6);
    assert.equal(anchor({ selected: 11, scroll: 3 }), 6);
    assert.equal(anchor({ selected: 2, scroll: 3 }), 0);
  });

  test("which state exists on which page", () => {
    const cases = [
      // [page, rotation_frame present, wheel, option list]
      ["catalog/rules", true, true, false],
      ["catalog/maps-1", true, true, false],
      ["catalog/options-1-5", true, false, true],
      ["catalog/rules", false, false, false],
      ["catalog/options-1-5", false, false, false],
      ["rotation", true, false, false],
      ["catalog/unknown", true, false, false],
    ];
    for (const [page, framed, hasWheel, hasList] of cases) {
      const s = session(page, framed ? {} : { rotation_frame: undefined });
      assert.equal(wheelOf(s) !== null, hasWheel, `${page} wheel`);
      assert.equal(makeOptionListState(s, screen(s), 0) !== null, hasList, `${page} option list`);
    }
  });

  test("an option list state", () => {
    const s = session("catalog/options-1-5", { selected: 1, scroll: 0, rotation_frame: { selected: 8, scroll: 3 } });
    assert.deepEqual(makeOptionListState(s, screen(s), 12), { anchor: 5, count: 3, selected: 1, scroll: 0, epoch: EPOCH, offset: 12 });
  });

  test("the holder follows each drawn state and clears when the picker closes", () => {
    let offset = 40;
    const picker = new PickerState({ screens: lookup, offset: () => offset });
    picker.renderers.wheel(session("catalog/rules"));
    picker.renderers.optionList(session("catalog/rules"));
    assert.equal(picker.wheel?.offset, 40);
    assert.equal(picker.optionList, null);

    offset = -3;
    picker.renderers.wheel(session("catalog/options-1-5"));
    picker.renderers.optionList(session("catalog/options-1-5"));
    assert.equal(picker.wheel, null);
    assert.equal(picker.optionList?.offset, -3);

    picker.renderers.wheel(session("rotation"));
    picker.renderers.optionList(session("rotation"));
    assert.deepEqual([picker.wheel, picker.optionList], [null, null]);
  });
});
