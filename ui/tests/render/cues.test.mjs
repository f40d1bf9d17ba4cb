// The background cue step against the generated scene: which group is shown,
// where it is placed, and which preset plays at which tick, per page; and the
// scene view that the apply step derives from a session state.
import assert from "node:assert/strict";
import { before, describe, test } from "node:test";

import { INITIAL_VIEW, makeSceneView, SceneCues } from "../../render/cues.js";
import { SCENE_DATA } from "../../render/scene/data.js";
import { drawScene } from "../../render/scene/draw.js";
import { assembleScene, decodeScene, WorkingSet } from "../../render/scene/model.js";
import { presetLength } from "../../render/scene/tracks.js";

// A small epoch keeps tick arithmetic exact enough to compare to 1e-6.
const EPOCH = 3_000_000;
/** Document time that is `ticks` state ticks after the view's epoch (offset 0), a hair past it. */
const at = (ticks) => EPOCH + ticks / 0.3 + 1e-7;
const round = (time) => Math.round(time * 1e6) / 1e6;

/** @type {import("../../render/scene/model.js").SceneDocument} */
let scene;
before(async () => {
  scene = await decodeScene(SCENE_DATA);
});

/**
 * A working set that also records what the cue step did.
 */
class Recorder extends WorkingSet {
  constructor() {
    super(assembleScene(scene));
    this.presets = [];
    this.places = new Map();
  }
  applyPreset(tracks, time, offset = 0) {
    this.presets.push({ tracks, time, offset });
    super.applyPreset(tracks, time, offset);
  }
  place(id, x, y) {
    this.places.set(id, [x, y]);
    super.place(id, x, y);
  }
  /** The preset names (from a group) applied with an offset, with their times. */
  played(group, offset = 0) {
    const names = new Map(Object.entries(group).map(([name, tracks]) => [tracks, name]));
    return this.presets.filter((p) => p.offset === offset && names.has(p.tracks)).map((p) => [names.get(p.tracks), round(p.time)]);
  }
  shown(id) {
    return this.get(id)?.visible;
  }
}

/**
 * Runs one cue step for a state.
 * @param {object} state session state
 * @param {{ ticks?: number, wheel?: object, optionList?: object, lines?: number, screens?: object, menuTicks?: number }} [options]
 */
function step(state, { ticks = 500, wheel = null, optionList = null, lines = 1, screens = {}, menuTicks = 0 } = {}) {
  const picker = { wheel, optionList };
  const cues = new SceneCues({ picker, screens: (name) => screens[name] ?? null, commentLines: () => lines });
  cues.attach(scene);
  cues.setView({ epoch: EPOCH, ...state });
  const work = new Recorder();
  cues.step(work, { menuTicks, now: at(ticks), offset: 0 });
  return work;
}

describe("room page selection", () => {
  test("index 3 with a three-line comment: entry b4d4e8 for its longest track, then 523103; at y 253", () => {
    const entry = presetLength(scene.selectionPresets.b4d4e8);
    assert.ok(entry > 0);
    const during = step({ page: "room", selected: 3 }, { ticks: entry - 1, lines: 3 });
    assert.deepEqual(during.played(scene.selectionPresets), [["b4d4e8", entry - 1]]);
    const after = step({ page: "room", selected: 3 }, { ticks: entry + 40, lines: 3 });
    assert.deepEqual(after.played(scene.selectionPresets), [["523103", 40]]);
    assert.deepEqual(after.places.get(3001), [115, 253]);
    assert.equal(after.shown(3001), true);
  });

  const rows = [
    // [index, lines, steady, entry, y]
    [0, 1, "5230ff", "b3d4e8", 133],
    [1, 1, "5230ff", "b3d4e8", 173],
    [2, 1, "523107", "b5d4e8", 213],
    [3, 1, "c41959", "53aee4", 253],
    [3, 2, "c4195a", "53aee5", 253],
    [4, 1, "523105", "b554e8", 453],
  ];
  for (const [index, lines, steady, entry, y] of rows) {
    test(`index ${index}, ${lines} comment line(s): ${entry} then ${steady} at y ${y}`, () => {
      assert.deepEqual(step({ page: "room", selected: index }, { ticks: 0, lines }).played(scene.selectionPresets), [[entry, 0]]);
      const work = step({ page: "room", selected: index }, { ticks: 10_000, lines });
      assert.equal(work.played(scene.selectionPresets)[0][0], steady);
      assert.deepEqual(work.places.get(3001), [115, y]);
    });
  }

  test("hidden on every other page, and for a row the room page does not have", () => {
    assert.equal(step({ page: "settings", selected: 0 }).shown(3001), false);
    assert.equal(step({ page: "room", selected: 7 }).shown(3001), false);
  });

  test("between redraws the view stays, so an idle cursor keeps looping its steady preset", () => {
    const steady = scene.selectionPresets["5230ff"];
    const loop = Math.max(...steady.map((t) => t.duration ?? t.steps.reduce((s, x) => s + (x.ticks ?? 0), 0)));
    const picker = { wheel: null, optionList: null };
    const cues = new SceneCues({ picker });
    cues.attach(scene);
    cues.setView({ page: "room", selected: 0, epoch: EPOCH });
    const entry = presetLength(scene.selectionPresets.b3d4e8);
    const glowAt = (ticks) => {
      const work = new WorkingSet(assembleScene(scene));
      cues.step(work, { menuTicks: 0, now: at(ticks), offset: 0 });
      return JSON.stringify(work.nodes.filter((n) => n.id > 3001 && n.id < 3100).map((n) => [n.vertices, n.colors, n.size]));
    };
    assert.equal(glowAt(entry + 30), glowAt(entry + 30 + loop * 7));
  });
});

describe("rule settings and Team Deathmatch", () => {
  test("settings index 2 (Apply): cursor at (115, 453), 4ea2ac for 100 ticks, then 893f6a from tick 0", () => {
    const early = step({ page: "settings", selected: 2 }, { ticks: 99 });
    assert.deepEqual(early.played(scene.rulePresets, 1000), [["4ea2ac", 99]]);
    assert.deepEqual(early.places.get(5001), [115, 453]);
    const later = step({ page: "settings", selected: 2 }, { ticks: 100 });
    assert.deepEqual(later.played(scene.rulePresets, 1000), [["893f6a", 0]]);
    assert.deepEqual([4001, 5001, 6001].map((id) => later.shown(id)), [false, true, false]);
  });

  test("settings rows 0 and 1", () => {
    for (const [index, y] of [[0, 134], [1, 166]]) {
      const work = step({ page: "settings", selected: index }, { ticks: 150 });
      assert.deepEqual(work.played(scene.rulePresets, 1000), [["894f6a", 50]]);
      assert.deepEqual(work.places.get(5001), [115, y]);
    }
  });

  test("tdm: both frames at tick 0 on their copies at (115, 166), the cursor with arrows on the field", () => {
    const work = step({ page: "tdm", selected: 1 }, { ticks: 20 });
    assert.deepEqual(work.played(scene.rulePresets, 2000), [["8517c5", 0]]);
    assert.deepEqual(work.played(scene.rulePresets, 0), [["b24e81", 0]]);
    assert.deepEqual(work.played(scene.rulePresets, 1000), [["4ea2f8", 20]]);
    assert.deepEqual([work.places.get(6001), work.places.get(4001), work.places.get(5001)], [[115, 166], [115, 166], [115, 234]]);
    assert.deepEqual([4001, 5001, 6001].map((id) => work.shown(id)), [true, true, true]);
    const steady = step({ page: "tdm", selected: 1 }, { ticks: 300 });
    assert.deepEqual(steady.played(scene.rulePresets, 1000), [["8a6f6a", 200]]);
    // The value arrows of the tdm cursor are drawn: visible textured nodes with the arrow texture.
    const arrows = steady.nodes.filter((n) => n.id > 5001 && n.id < 6001 && n.texture === 305 && n.visible);
    assert.equal(arrows.length, 2);
  });

  test("tdm rows outside the fields sit on their own rows with the rule settings cursor", () => {
    assert.deepEqual(step({ page: "tdm", selected: 3 }, { ticks: 500 }).places.get(5001), [115, 134]);
    const apply = step({ page: "tdm", selected: 4 }, { ticks: 500 });
    assert.deepEqual(apply.places.get(5001), [115, 453]);
    assert.equal(apply.played(scene.rulePresets, 1000)[0][0], "893f6a");
  });
});

describe("common settings", () => {
  const cases = [
    // [selected, scroll, shown, y]
    [4, 0, true, 132 + 34 * 4],
    [12, 5, true, 132 + 34 * 7],
    [13, 4, false, null],
    [3, 4, false, null],
  ];
  for (const [selected, scroll, shown, y] of cases) {
    test(`selected ${selected}, scroll ${scroll}: ${shown ? `at y ${y}` : "hidden"}`, () => {
      const work = step({ page: "common", selected, scroll }, { ticks: 120 });
      assert.equal(work.shown(7001), shown);
      if (shown) {
        assert.deepEqual(work.places.get(7001), [115, y]);
        assert.deepEqual(work.played(scene.commonPresets), [["8c6f6a", 20]]);
        assert.equal(work.nodes.filter((n) => n.id > 7001 && n.id < 8001 && n.texture === 305 && n.visible).length, 2);
      }
    });
  }
});

describe("the Team Deathmatch panel", () => {
  test("the panel's outer frame starts under the Common Settings row's text (which ends at y 163)", () => {
    const work = step({ page: "tdm", selected: 0 });
    let top = Infinity;
    drawScene({
      assembled: work.assembled,
      // Copy +2000 of the rule group is the outer frame.
      nodes: work.nodes.map((node) => (node.id >= 6001 && node.id < 7001 ? node : { ...node, visible: false })),
      texture: (id) => scene.textures[id] ?? null,
      clip: () => false,
      sink: { quad: (_texture, _blend, _clipped, positions) => (top = Math.min(top, positions[1], positions[3], positions[5], positions[7])) },
    });
    assert.ok(top >= 163 && top < 170, `outer frame from y ${top}`);
  });
});

describe("rotation and the action menu", () => {
  test("rotation rows and Next; the rotation frame overrides apply", () => {
    const row = step({ page: "rotation", selected: 6, scroll: 2 }, { ticks: 50 });
    assert.deepEqual(row.places.get(8001), [115, 130 + 4 * 40]);
    assert.deepEqual(row.played(scene.rotationPresets), [["4ea22c", 50]]);
    for (const { node, ...fields } of scene.rotationFrame) {
      for (const [key, value] of Object.entries(fields)) assert.deepEqual(row.get(node)[key], value);
    }
    const next = step({ page: "rotation", selected: 15, scroll: 8 }, { ticks: 150 });
    assert.deepEqual(next.places.get(8001), [115, 453]);
    assert.deepEqual(next.played(scene.rotationPresets), [["876f6a", 50]]);
  });

  test("the header's name plate ends above the column head band, so the heads under it read", () => {
    const work = step({ page: "rotation", selected: 0, scroll: 0 }, { ticks: 50 });
    // The band is the four-cornered quad that the rotation frame shows; the plate carries the header texture.
    const band = scene.rotationFrame
      .map(({ node, visible }) => (visible ? work.get(node) : null))
      .find((node) => node?.vertices.length === 4);
    const plate = work.nodes.find((node) => node.texture === 101);
    assert.ok(band && plate);
    const bandTop = Math.min(...band.vertices.map(([, y]) => y));
    assert.ok(plate.vertices[0][1] + plate.size[1] <= bandTop, `plate ends at ${plate.vertices[0][1] + plate.size[1]}, band starts at ${bandTop}`);
  });

  test("owner row at visible position 5 with three choices: frame e57ae5 at y 330, second choice's cursor at y 248", () => {
    const state = { page: "catalog/actions", selected: 1, choices: [0, 1, 2], underlay: { page: "rotation", selected: 7, scroll: 2 } };
    const work = step(state, { ticks: 10 });
    assert.deepEqual(work.played(scene.actionPresets, 0), [["e57ae5", 0]]);
    assert.deepEqual(work.places.get(9001), [115, 330]);
    assert.deepEqual(work.played(scene.actionPresets, 1000), [["74e7e4", 10]]);
    assert.deepEqual(work.places.get(10001), [115, 248]);
    // The rotation cursor stays on the owner row beneath.
    assert.deepEqual(work.places.get(8001), [115, 330]);
    assert.deepEqual([8001, 9001, 10001].map((id) => work.shown(id)), [true, true, true]);
  });

  const frames = [
    // [choices, owner position, preset, cursor y for the first choice]
    [[0, 1], 2, "eb9fa7", 130 + 80 + 40 - 2],
    [[0, 1], 6, "eba3a7", 130 + 240 - 80 - 2],
    [[0, 1, 2], 0, "e57ae4", 130 + 40 - 2],
  ];
  for (const [choices, position, preset, y] of frames) {
    test(`${choices.length} actions with the owner at ${position}: ${preset}`, () => {
      const state = { page: "catalog/actions", selected: choices[0], choices, underlay: { selected: position, scroll: 0 } };
      const work = step(state);
      assert.deepEqual(work.played(scene.actionPresets, 0), [[preset, 0]]);
      assert.deepEqual(work.places.get(10001), [115, y]);
    });
  }

  test("hidden away from the action menu", () => {
    const work = step({ page: "room", selected: 0 });
    assert.deepEqual([8001, 9001, 10001].map((id) => work.shown(id)), [false, false, false]);
  });
});

const listState = (extra) => ({ anchor: 2, count: 3, selected: 0, scroll: 0, epoch: EPOCH, offset: 0, ...extra });

describe("option list", () => {
  const frames = [
    // [count, anchor, preset]
    [1, 2, "c0bb76"],
    [1, 5, "c0bb77"],
    [2, 0, "ede714"],
    [2, 6, "edeb14"],
    [3, 1, "ede715"],
    [3, 5, "edeb15"],
    [5, 3, "c0bb76"],
  ];
  for (const [count, anchor, preset] of frames) {
    test(`${count} row(s) at anchor ${anchor}: ${preset}`, () => {
      const work = step({ page: "catalog/options-0-1", rotation_frame: { selected: anchor, scroll: 0 } }, { optionList: listState({ count, anchor }) });
      assert.deepEqual(work.played(scene.optionPresets, 0), [[preset, 0]]);
      assert.deepEqual(work.places.get(18001), [115, 130 + anchor * 40]);
    });
  }

  test("the cursor counts its own ticks and sits on the selected row of the list", () => {
    const list = listState({ anchor: 5, count: 5, selected: 3, scroll: 1, epoch: EPOCH - 1000 });
    const work = step({ page: "catalog/options-0-1" }, { optionList: list, ticks: 0 });
    // 1000 ms before the view's epoch: 300 ticks into its own animation.
    assert.deepEqual(work.played(scene.optionPresets, 1000), [["9e2003", 200]]);
    assert.deepEqual(work.places.get(19001), [685, 130 + 200 - 160 + 80]);
    const scrolledAway = step({ page: "catalog/options-0-1" }, { optionList: listState({ count: 6, selected: 5, scroll: 0 }) });
    assert.deepEqual([scrolledAway.shown(18001), scrolledAway.shown(19001)], [true, false]);
  });
});

const wheelState = (extra) => ({ selected: 4, previous: null, direction: 0, count: 12, anchor: 2, marked: 5, map: false, epoch: EPOCH, offset: 0, ...extra });

describe("picker wheel", () => {
  test("bars follow the wheel rows; the selected one and the marked one stand out", () => {
    const work = step({ page: "catalog/rules" }, { wheel: wheelState() });
    for (let k = 0; k < 9; k += 1) {
      const y = (k - 1) * 40;
      const visible = y > -40 && y < 280;
      assert.equal(work.shown(15001 + 128 * k), visible, `row ${k}`);
      assert.deepEqual(work.places.get(15001 + 128 * k), [135, 131 + y]);
      const item = (4 + (k - 1) - 2 + 12) % 12;
      assert.deepEqual(work.played(scene.pickerPresets, 128 * k), [[item === 4 ? "3c0262" : "804bad", 0]]);
      assert.equal(work.shown(15015 + 128 * k), item === 5);
    }
    assert.equal(work.shown(17001), true);
    assert.deepEqual(work.places.get(17001), [135, 131 + 80]);
  });

  /**
   * Left and right ends of what the wheel draws (bars, marker, cursor), and
   * of its bracket and row marker alone.
   * @param {Recorder} work
   */
  const wheelExtent = (work) => {
    const ends = { left: Infinity, right: -Infinity, markLeft: Infinity };
    const wheelNode = (/** @type {number} */ id) => id >= 15001 && id < 18001;
    drawScene({
      assembled: work.assembled,
      nodes: work.nodes.map((node) => (wheelNode(node.id) ? node : { ...node, visible: false })),
      texture: (id) => scene.textures[id] ?? null,
      clip: () => false,
      sink: {
        quad: (texture, _blend, _clipped, positions) => {
          const xs = [positions[0], positions[2], positions[4], positions[6]];
          ends.left = Math.min(ends.left, ...xs);
          ends.right = Math.max(ends.right, ...xs);
          // 303: the cursor's corner brackets; 1002: the marked row's diamond.
          if (texture === 303 || texture === 1002) ends.markLeft = Math.min(ends.markLeft, ...xs);
        },
      },
    });
    return ends;
  };

  test("the wheels keep the table's other columns readable", () => {
    // The rotation table's slot numbers end at x 167, its map names start at
    // 657 and its option marks at 1108; the marked row is the selected one.
    const rules = wheelExtent(step({ page: "catalog/rules" }, { wheel: wheelState({ marked: 4 }), ticks: 500 }));
    assert.ok(rules.markLeft > 167, `the rules wheel's bracket and marker start at ${rules.markLeft}, over the slot number`);
    assert.ok(rules.right < 657, `the rules wheel ends at ${rules.right}, over the map name`);
    const maps = wheelExtent(step({ page: "catalog/maps-1" }, { wheel: wheelState({ map: true, marked: 4 }), ticks: 500 }));
    assert.ok(maps.right < 1108, `the maps wheel ends at ${maps.right}, over the option mark`);
  });

  test("the cursor's arrows stand inside the wheel's band (y 131 to 411) on every row", () => {
    for (let anchor = 0; anchor < 7; anchor += 1) {
      const work = step({ page: "catalog/maps-1" }, { wheel: wheelState({ map: true, anchor }), ticks: 500 });
      const ys = [];
      drawScene({
        assembled: work.assembled,
        nodes: work.nodes,
        texture: (id) => scene.textures[id] ?? null,
        clip: () => false,
        sink: { quad: (texture, _blend, _clipped, positions) => texture === 305 && ys.push(positions[1], positions[3], positions[5], positions[7]) },
      });
      // The middle of each arrow's picture (four corners each).
      const middles = [];
      for (let k = 0; k < ys.length; k += 4) middles.push((Math.min(...ys.slice(k, k + 4)) + Math.max(...ys.slice(k, k + 4))) / 2);
      assert.ok(middles.every((y) => y >= 131 && y <= 411), `row ${anchor}: arrows at y ${middles}`);
      // In the middle of the wheel both arrows show.
      if (anchor >= 2 && anchor <= 4) assert.equal(middles.length, 2, `row ${anchor}: two arrows`);
    }
  });

  test("a maps picker puts every bar and the cursor at x 583, over the map column", () => {
    const work = step({ page: "catalog/maps-1" }, { wheel: wheelState({ map: true }) });
    for (let k = 0; k < 9; k += 1) assert.equal(work.places.get(15001 + 128 * k)[0], 583);
    assert.equal(work.places.get(17001)[0], 583);
  });

  test("the cursor plays 502857 for 100 of its own ticks, then 808efc", () => {
    assert.deepEqual(step({ page: "catalog/rules" }, { wheel: wheelState(), ticks: 30 }).played(scene.pickerPresets, 2000), [["502857", 30]]);
    assert.deepEqual(step({ page: "catalog/rules" }, { wheel: wheelState(), ticks: 130 }).played(scene.pickerPresets, 2000), [["808efc", 30]]);
  });

  test("no wheel: no bars and no cursor", () => {
    const work = step({ page: "rotation", selected: 0 });
    for (let k = 0; k < 9; k += 1) assert.equal(work.shown(15001 + 128 * k), false);
    assert.equal(work.shown(17001), false);
  });
});

describe("rule illustrations", () => {
  const rules = { rows: [{ link: "maps-0" }, { link: "maps-1" }, { link: "maps-12" }, { link: "maps-9" }], layout: "rules" };
  const names = [
    [0, "0008cd"],
    [1, "0158cd"],
    [2, "0154cd"],
  ];
  for (const [selected, name] of names) {
    test(`row ${selected}: ${name} at state ticks and 2b7872 at menu ticks`, () => {
      const state = { page: "catalog/rules", selected, rotation_frame: { selected: 2, scroll: 0 } };
      const work = step(state, { wheel: wheelState({ selected }), screens: { rules }, ticks: 70, menuTicks: 9000 });
      assert.equal(work.shown(14001), true);
      assert.deepEqual(work.played(scene.illustrationPresets), [[name, 70], ["2b7872", 9000]]);
    });
  }

  test("a rule without an illustration, or no picker, hides it", () => {
    const state = { page: "catalog/rules", selected: 3, rotation_frame: { selected: 2, scroll: 0 } };
    assert.equal(step(state, { wheel: wheelState({ selected: 3 }), screens: { rules } }).shown(14001), false);
    assert.equal(step({ page: "catalog/rules", selected: 0 }, { screens: { rules } }).shown(14001), false);
  });
});

describe("the scene view", () => {
  const screen = { layout: "rules", rows: [{ link: "maps-0" }, { link: "maps-16" }] };
  const cases = [
    ["initial", null, INITIAL_VIEW],
    [
      "room with a comment",
      [{ page: "room", selected: 3, scroll: 0, epoch: 5 }, { picker: false, lines: 3, screen: null }],
      { ...INITIAL_VIEW, page: "room", index: 3, lines: 3, epoch: 5 },
    ],
    [
      "lines count only on the room page; selection_epoch wins",
      [{ page: "common", selected: 9, scroll: 4, epoch: 5, selection_epoch: 8 }, { picker: false, lines: 3, screen: null }],
      { ...INITIAL_VIEW, page: "common", index: 9, scroll: 4, epoch: 8 },
    ],
    [
      "a picker shows as the rotation at the edited row, with the rule's illustration",
      [{ page: "catalog/rules", selected: 1, scroll: 0, rotation_frame: { selected: 9, scroll: 3 } }, { picker: true, lines: 1, screen }],
      { ...INITIAL_VIEW, page: "rotation", index: 9, scroll: 3, illustration: 16 },
    ],
    [
      "actions: the position of the selected action among the choices",
      [{ page: "catalog/actions", selected: 2, choices: [0, 2], underlay: { selected: 7, scroll: 2 } }, { picker: false, lines: 1, screen: null }],
      { ...INITIAL_VIEW, page: "catalog/actions", index: 1, rotationIndex: 7, rotationScroll: 2, actionCount: 2 },
    ],
    [
      "actions without the selected action offered",
      [{ page: "catalog/actions", selected: 2, choices: [0, 1, 3] }, { picker: false, lines: 1, screen: null }],
      { ...INITIAL_VIEW, page: "catalog/actions", index: -1, actionCount: 3 },
    ],
  ];
  for (const [name, args, expected] of cases) {
    test(name, () => assert.deepEqual(args ? makeSceneView(...args) : new SceneCues({ picker: { wheel: null, optionList: null } }).view, expected));
  }
});

describe("what wakes the background", () => {
  test("a redraw that changes neither the view nor a picker asks for no frame; every change does", () => {
    const picker = { wheel: null, optionList: null };
    const cues = new SceneCues({ picker });
    let told = 0;
    cues.subscribe(() => {
      told += 1;
    });
    const room = { page: "room", selected: 0, epoch: EPOCH };
    const steps = [
      ["the first view", room, () => {}, 1],
      ["the same reply again, as every poll brings it", room, () => {}, 0],
      ["the selection moves", { ...room, selected: 1 }, () => {}, 1],
      ["a new epoch", { ...room, selected: 1, epoch: EPOCH + 1 }, () => {}, 1],
      // The wheel's state carries the clock offset, which every reply moves a little.
      ["a wheel opens", { ...room, selected: 1, epoch: EPOCH + 1 }, () => (picker.wheel = { selected: 0, epoch: 1, offset: 5 }), 1],
      ["the wheel again, only its clock offset moved", { ...room, selected: 1, epoch: EPOCH + 1 }, () => (picker.wheel = { selected: 0, epoch: 1, offset: 9 }), 0],
      ["the wheel turns", { ...room, selected: 1, epoch: EPOCH + 1 }, () => (picker.wheel = { selected: 1, epoch: 2, offset: 9 }), 1],
      ["it closes", { ...room, selected: 1, epoch: EPOCH + 1 }, () => (picker.wheel = null), 1],
    ];
    for (const [name, state, before, expected] of steps) {
      before();
      told = 0;
      cues.setView(state);
      assert.equal(told, expected, name);
    }
  });
});

describe("the generated scene", () => {
  test("every preset the cue step names exists in its group", () => {
    const wanted = {
      selectionPresets: ["5230ff", "523107", "c41959", "c4195a", "523103", "523105", "b3d4e8", "b4d4e8", "b554e8", "b5d4e8", "53aee4", "53aee5"],
      rulePresets: ["8517c5", "b24e81", "4ea2f8", "4ea2ac", "4ea2b0", "8a6f6a", "893f6a", "894f6a"],
      commonPresets: ["4ea378", "8c6f6a"],
      rotationPresets: ["4ea238", "876f6a", "4ea22c", "873f6a"],
      actionPresets: ["eba3a7", "eb9fa7", "e57ae5", "e57ae4", "74e7e4", "9e2003"],
      pickerPresets: ["3c0262", "804bad", "502857", "808efc"],
      optionPresets: ["edeb14", "ede714", "edeb15", "ede715", "c0bb77", "c0bb76", "74e7e4", "9e2003"],
      illustrationPresets: ["0008cd", "0158cd", "0150f3", "011470", "015605", "220ea5", "1794ad", "22d605", "0154cd", "cc39e6", "2a9470", "2a0ca5", "2b7872"],
    };
    for (const [group, names] of Object.entries(wanted)) {
      for (const name of names) assert.ok(Array.isArray(scene[group]?.[name]), `${group} ${name}`);
    }
  });

  test("node ids are unique once assembled, the group roots and the wheel markers exist, and every track finds its node", () => {
    const assembled = assembleScene(scene);
    assert.equal(assembled.index.size, assembled.nodes.length);
    const roots = [1, 1001, 2001, 3001, 4001, 5001, 6001, 7001, 8001, 9001, 10001, 14001, 17001, 18001, 19001];
    for (let k = 0; k < 9; k += 1) roots.push(15001 + 128 * k);
    for (const id of roots) assert.equal(assembled.nodes[assembled.index.get(id)]?.parent, 0, `root ${id}`);
    for (let k = 0; k < 9; k += 1) assert.ok(assembled.index.has(15015 + 128 * k));
    for (const track of scene.tracks) assert.ok(assembled.index.has(track.node), `base track ${track.node}`);
    for (const [group, first] of Object.entries({ selection: 3001, rule: 4001, common: 7001, rotation: 8001, action: 9001, picker: 15001, option: 18001, illustration: 14001 })) {
      const ids = new Set(scene[`${group}Nodes`].map((n) => n.id));
      assert.equal(scene[`${group}Nodes`][0].id, first);
      for (const tracks of Object.values(scene[`${group}Presets`])) for (const track of tracks) assert.ok(ids.has(track.node), `${group} ${track.node}`);
    }
  });

  test("textures: the full-screen pictures and the named crops", () => {
    assert.deepEqual(scene.textures["1"], { file: "107.png", x: 0, y: 0, width: 1280, height: 720 });
    assert.deepEqual(scene.textures["2"], { file: "104.png", x: 0, y: 0, width: 1280, height: 720 });
    assert.deepEqual(scene.textures["18"], { file: "105.png", x: 0, y: 0, width: 1280, height: 720 });
    assert.deepEqual(scene.textures["305"], { file: "heading-atlas.png", x: 528, y: 0, width: 48, height: 40 });
    assert.deepEqual(scene.textures["304"], { file: "heading-atlas.png", x: 0, y: 836, width: 1024, height: 156 });
  });
});
