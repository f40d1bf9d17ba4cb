// Background menu cues: the selection frames, cursors, wheel bars and rule
// illustrations of the background scene follow the menu. The apply step sets
// a small scene view at every redraw; on every frame the cue step shows,
// places and animates the scene's node groups from that view and from the
// picker wheel and option list states. Each step also tells whether
// anything of the cues moves fast (a cursor's entry, a wheel's slide), so
// the background knows to draw every display frame; with motion reduced the
// cues stand at the end of their entry and the wheel at the end of its slide.
import { screenOf } from "./catalog.js";
import { finite, int } from "./numbers.js";
import { ticksAt } from "./scene/clock.js";
import { presetLength, trackSpeed } from "./scene/tracks.js";
import { wheelRows, wheelSliding } from "./picker_wheel.js";

/** @typedef {import("./drawn_state.js").DrawnState} SessionState */
/** @typedef {import("./catalog.js").ScreenLike} ScreenLike */
/** @typedef {import("./picker_wheel.js").WheelState} WheelState */
/** @typedef {import("./picker_wheel.js").OptionListState} OptionListState */
/** @typedef {import("./scene/model.js").SceneDocument} SceneDocument */
/** @typedef {import("./scene/model.js").WorkingSet} WorkingSet */
/** @typedef {import("./scene/tracks.js").Track} Track */

/**
 * @typedef {object} SceneView
 * @property {string} page
 * @property {number} index
 * @property {number} lines
 * @property {number} epoch
 * @property {number} scroll
 * @property {number} rotationIndex
 * @property {number} rotationScroll
 * @property {number} actionCount
 * @property {number} illustration
 */

/** @type {Readonly<SceneView>} */
export const INITIAL_VIEW = Object.freeze({
  page: "",
  index: 0,
  lines: 1,
  epoch: 0,
  scroll: 0,
  rotationIndex: 0,
  rotationScroll: 0,
  actionCount: 2,
  illustration: -1,
});

/**
 * A steady cursor whose glint moves faster than this (pixels a second) is
 * drawn every display frame while it does: at the backdrop's interval the
 * glint would jump. Slower changes (the bar's glow) keep the backdrop's rate.
 */
export const FAST_GLINT_PX_PER_S = 30;

/** Cursors play their entry preset for this many state ticks, then loop the steady one. */
const ENTRY_TICKS = 100;
const ROOM_Y = [133, 173, 213, 253, 453];
const ROOM_ENTRY = /** @type {Record<string, string>} */ ({
  "5230ff": "b3d4e8",
  "523103": "b4d4e8",
  "523105": "b554e8",
  "523107": "b5d4e8",
  c41959: "53aee4",
  c4195a: "53aee5",
});
const ILLUSTRATIONS = /** @type {Record<number, string>} */ ({
  0: "0008cd",
  1: "0158cd",
  2: "0150f3",
  3: "011470",
  4: "015605",
  5: "220ea5",
  6: "1794ad",
  7: "22d605",
  12: "0154cd",
  13: "cc39e6",
  15: "2a9470",
  16: "2a0ca5",
});
const WHEEL_ROWS = 9;
const BAR_STEP = 128;
/**
 * Where a wheel's bars and cursor stand. The rules wheel starts 20 px right of
 * the scene's place for it: its bracket and row marker (36 px into the bar)
 * then clear the slot numbers (to x 167), as the maps wheel clears the rule
 * column; its rows (catalog.css) move with it.
 */
const RULES_WHEEL_X = 135;
/** Rows of the wheel's band, and the holders of the cursor's up and down arrows. */
const WHEEL_BAND_ROWS = 7;
const WHEEL_UP_ARROW = 17021;
const WHEEL_DOWN_ARROW = 17023;
const MAPS_WHEEL_X = 583;
const NEXT_SLOT = 15;

/**
 * The rule number of a rules screen's row: the number after "maps-" in its link.
 * @param {unknown} row
 */
function ruleNumber(row) {
  const link = /** @type {{ link?: unknown } | undefined} */ (row)?.link;
  const match = typeof link === "string" ? /^maps-(\d+)$/.exec(link) : null;
  return match ? Number(match[1]) : -1;
}

/**
 * The scene view of a drawn state.
 * @param {SessionState} state
 * @param {object} facts
 * @param {boolean} facts.picker a picker wheel or an option list is open
 * @param {number} facts.lines lines of the room page's comment on screen
 * @param {ScreenLike | null} facts.screen the catalog screen of `state.page`
 * @returns {SceneView}
 */
export function makeSceneView(state, { picker, lines, screen }) {
  const frame = /** @type {{ selected?: unknown, scroll?: unknown } | null | undefined} */ (state.rotation_frame);
  const underlay = /** @type {{ selected?: unknown, scroll?: unknown } | null | undefined} */ (state.underlay);
  const choices = Array.isArray(state.choices) ? state.choices : null;
  const page = picker ? "rotation" : String(state.page ?? "");
  let index;
  if (picker) index = int(frame?.selected);
  else if (state.page === "catalog/actions") index = choices ? choices.indexOf(state.selected) : -1;
  else index = int(state.selected);
  const epoch = finite(/** @type {{ selection_epoch?: unknown }} */ (state).selection_epoch) ?? finite(state.epoch) ?? 0;
  let illustration = -1;
  if (picker && state.page === "catalog/rules" && screen) illustration = ruleNumber(screen.rows?.[int(state.selected, -1)]);
  return {
    page,
    index,
    lines: state.page === "room" ? Math.max(1, lines) : 1,
    epoch,
    scroll: picker ? int(frame?.scroll) : int(state.scroll),
    rotationIndex: int(underlay?.selected),
    rotationScroll: int(underlay?.scroll),
    actionCount: choices ? choices.length : 2,
    illustration,
  };
}

/**
 * @param {SceneView} a
 * @param {SceneView} b
 */
function sameView(a, b) {
  return (
    a.page === b.page &&
    a.index === b.index &&
    a.lines === b.lines &&
    a.epoch === b.epoch &&
    a.scroll === b.scroll &&
    a.rotationIndex === b.rotationIndex &&
    a.rotationScroll === b.rotationScroll &&
    a.actionCount === b.actionCount &&
    a.illustration === b.illustration
  );
}

/**
 * The picker states as text, without the clock offset that every reply
 * moves a little: equal texts place the wheel and the list alike.
 * @param {WheelState | null} wheel
 * @param {OptionListState | null} optionList
 */
function pickerKey(wheel, optionList) {
  return JSON.stringify([wheel, optionList], (key, value) => (key === "offset" ? undefined : value));
}

/**
 * The room cursor's steady preset by row, or null for a row without one.
 * @param {number} index
 * @param {number} lines
 */
export function roomPreset(index, lines) {
  if (index === 0 || index === 1) return "5230ff";
  if (index === 2) return "523107";
  if (index === 3) return lines <= 1 ? "c41959" : lines === 2 ? "c4195a" : "523103";
  if (index === 4) return "523105";
  return null;
}

/**
 * Where and how the rule cursor sits on "settings" and "tdm". The Team
 * Deathmatch fields are rows 0 to 2; its Common Settings (3) and Apply (4)
 * rows sit where they do on the rule settings page, and take that page's cursor.
 * @param {string} page
 * @param {number} index
 * @returns {{ entry: string, steady: string, y: number } | null}
 */
export function ruleCursor(page, index) {
  if (page === "tdm" && index >= 0 && index <= 2) return { entry: "4ea2f8", steady: "8a6f6a", y: 200 + 34 * index };
  const row = page === "tdm" ? (index === 3 ? 0 : index === 4 ? 2 : -1) : index;
  if (row === 2) return { entry: "4ea2ac", steady: "893f6a", y: 453 };
  if (row === 0 || row === 1) return { entry: "4ea2b0", steady: "894f6a", y: row === 0 ? 134 : 166 };
  return null;
}

/**
 * The option list's frame preset.
 * @param {number} rows min(4, row count)
 * @param {boolean} above
 */
export function optionFramePreset(rows, above) {
  if (rows === 2) return above ? "edeb14" : "ede714";
  if (rows === 3) return above ? "edeb15" : "ede715";
  return above ? "c0bb77" : "c0bb76";
}

/**
 * The action menu's frame preset.
 * @param {number} count
 * @param {boolean} above
 */
export function actionFramePreset(count, above) {
  if (count === 2) return above ? "eba3a7" : "eb9fa7";
  return above ? "e57ae5" : "e57ae4";
}

/**
 * The view, the picker states and the scene's presets, and the cue step
 * that the background runs on every frame.
 */
export class SceneCues {
  /**
   * @param {object} options
   * @param {{ readonly wheel: WheelState | null, readonly optionList: OptionListState | null }} options.picker
   * @param {(name: string) => ScreenLike | null | undefined} [options.screens] catalog screen lookup
   * @param {() => number} [options.commentLines] lines of the room page's comment on screen
   * @param {boolean} [options.glintEveryFrame] a steady cursor's fast glint counts as motion (false
   *   where every frame is dear: the glint then moves on with the backdrop)
   */
  constructor({ picker, screens = () => null, commentLines = () => 1, glintEveryFrame = true }) {
    this.picker = picker;
    this.glintEveryFrame = glintEveryFrame;
    this.screens = screens;
    this.commentLines = commentLines;
    /** @type {SceneView} */
    this.view = { ...INITIAL_VIEW };
    /** @type {SceneDocument | null} */
    this.scene = null;
    /** @type {Map<Track[], number>} */
    this.lengths = new Map();
    /** Whether the last step ran an entry preset or a wheel slide. */
    this.moving = false;
    /** No motion: entries and slides at their end, steady presets at their start. */
    this.still = false;
    /** @type {Set<() => void>} */
    this.listeners = new Set();
    /** The picker states the view was last made with, as `pickerKey` writes them. */
    this.shownPickers = pickerKey(null, null);
    /** The apply step's hand-over, after the wheel and option list states. */
    this.renderer = (/** @type {SessionState} */ state) => this.setView(state);
  }

  /**
   * Runs `listener` after every new view: the cues may have changed.
   * @param {() => void} listener
   */
  subscribe(listener) {
    this.listeners.add(listener);
  }

  /** @param {SceneDocument} scene */
  attach(scene) {
    this.scene = scene;
  }

  /**
   * Takes the view of a new drawn state. Listeners hear of it only when the
   * view or a picker state changed: a poll reply that changes nothing asks
   * the background for no frame.
   * @param {SessionState} state
   */
  setView(state) {
    const { wheel, optionList } = this.picker;
    const view = makeSceneView(state, { picker: wheel !== null || optionList !== null, lines: this.commentLines(), screen: screenOf(state.page, this.screens) });
    const pickers = pickerKey(wheel, optionList);
    const same = sameView(view, this.view) && pickers === this.shownPickers;
    this.view = view;
    this.shownPickers = pickers;
    if (same) return;
    for (const listener of this.listeners) listener();
  }

  /** Whether the wheel bars are drawn clipped to the wheel band. */
  wheelOpen() {
    return this.picker.wheel !== null;
  }

  /**
   * @private
   * @param {Record<string, Track[]> | undefined} group
   * @param {string} name
   */
  preset(group, name) {
    return group?.[name];
  }

  /**
   * Plays an entry preset for its first ticks, then loops a steady one.
   * @private
   * @param {WorkingSet} work
   * @param {Record<string, Track[]> | undefined} group
   * @param {string} entry
   * @param {string} steady
   * @param {number} ticks
   * @param {number} offset copy offset
   * @param {number} [length] entry length in ticks; the longest entry track when absent
   */
  cursor(work, group, entry, steady, ticks, offset, length) {
    const first = this.preset(group, entry);
    let span = length;
    if (span === undefined) {
      span = first ? this.lengths.get(first) : 0;
      if (span === undefined && first) {
        span = presetLength(first);
        this.lengths.set(first, span);
      }
    }
    if (this.still) work.applyPreset(this.preset(group, steady), 0, offset);
    else if (ticks < /** @type {number} */ (span)) {
      work.applyPreset(first, ticks, offset);
      this.moving = true;
    } else {
      const tracks = this.preset(group, steady);
      const at = ticks - /** @type {number} */ (span);
      work.applyPreset(tracks, at, offset);
      if (this.glintEveryFrame && tracks?.some((track) => trackSpeed(track, at) > FAST_GLINT_PX_PER_S)) this.moving = true;
    }
  }

  /**
   * The cue step.
   * @param {WorkingSet} work
   * @param {{ menuTicks: number, now: number, offset: number, still?: boolean }} time
   */
  step(work, { menuTicks, now, offset, still = false }) {
    this.moving = false;
    this.still = still;
    const scene = this.scene;
    if (!scene) return;
    const v = this.view;
    const ticks = ticksAt(now, offset, v.epoch);

    // Room page selection.
    const roomSteady = v.page === "room" ? roomPreset(v.index, v.lines) : null;
    work.show(3001, roomSteady !== null);
    if (roomSteady !== null) {
      this.cursor(work, scene.selectionPresets, ROOM_ENTRY[roomSteady], roomSteady, ticks, 0);
      work.place(3001, 115, ROOM_Y[v.index]);
    }

    // Rule settings and Team Deathmatch.
    const tdm = v.page === "tdm";
    const rules = scene.rulePresets;
    const ruleSpot = tdm || v.page === "settings" ? ruleCursor(v.page, v.index) : null;
    work.show(4001, tdm);
    work.show(6001, tdm);
    work.show(5001, ruleSpot !== null);
    if (tdm) {
      work.applyPreset(this.preset(rules, "8517c5"), 0, 2000);
      work.place(6001, 115, 166);
      work.applyPreset(this.preset(rules, "b24e81"), 0, 0);
      work.place(4001, 115, 166);
    }
    if (ruleSpot) {
      this.cursor(work, rules, ruleSpot.entry, ruleSpot.steady, ticks, 1000, ENTRY_TICKS);
      work.place(5001, 115, ruleSpot.y);
    }

    // Common settings.
    const commonRow = v.index - v.scroll;
    const common = v.page === "common" && commonRow >= 0 && commonRow < 9;
    work.show(7001, common);
    if (common) {
      this.cursor(work, scene.commonPresets, "4ea378", "8c6f6a", ticks, 0, ENTRY_TICKS);
      work.place(7001, 115, 132 + 34 * commonRow);
    }

    // Rotation.
    const actions = v.page === "catalog/actions";
    const rotation = actions || v.page === "rotation";
    work.show(8001, rotation);
    if (rotation) {
      work.applyOverrides(scene.rotationFrame);
      const slot = actions ? v.rotationIndex : v.index;
      const scroll = actions ? v.rotationScroll : v.scroll;
      if (slot === NEXT_SLOT) {
        this.cursor(work, scene.rotationPresets, "4ea238", "876f6a", ticks, 0, ENTRY_TICKS);
        work.place(8001, 115, 453);
      } else {
        this.cursor(work, scene.rotationPresets, "4ea22c", "873f6a", ticks, 0, ENTRY_TICKS);
        work.place(8001, 115, 130 + (slot - scroll) * 40);
      }
    }

    // Action menu.
    work.show(9001, actions);
    work.show(10001, actions);
    if (actions) {
      const a = v.rotationIndex - v.rotationScroll;
      const above = a >= 5;
      work.applyPreset(this.preset(scene.actionPresets, actionFramePreset(v.actionCount, above)), 0, 0);
      work.place(9001, 115, 130 + a * 40);
      this.cursor(work, scene.actionPresets, "74e7e4", "9e2003", ticks, 1000, ENTRY_TICKS);
      work.place(10001, 115, 130 + a * 40 + (above ? -v.actionCount * 40 : 40) + v.index * 40 - 2);
    }

    // Option list.
    const list = this.picker.optionList;
    work.show(18001, list !== null);
    work.show(19001, list !== null && list.scroll <= list.selected && list.selected < list.scroll + 4);
    if (list) {
      const rows = Math.min(4, list.count);
      const above = list.anchor >= 5;
      work.applyPreset(this.preset(scene.optionPresets, optionFramePreset(rows, above)), 0, 0);
      work.place(18001, 115, 130 + list.anchor * 40);
      const own = ticksAt(now, list.offset, list.epoch);
      this.cursor(work, scene.optionPresets, "74e7e4", "9e2003", own, 1000, ENTRY_TICKS);
      work.place(19001, 685, 130 + list.anchor * 40 + (above ? -rows * 40 : 40) + (list.selected - list.scroll) * 40);
    }

    // Picker wheel.
    const wheel = this.picker.wheel;
    const rows = wheel ? wheelRows(wheel, still ? Infinity : now) : [];
    if (wheel && !still && wheelSliding(wheel, now)) this.moving = true;
    const x = wheel?.map ? MAPS_WHEEL_X : RULES_WHEEL_X;
    for (let k = 0; k < WHEEL_ROWS; k += 1) {
      const id = 15001 + BAR_STEP * k;
      const row = rows[k];
      work.show(id, Boolean(wheel && row?.visible));
      if (!wheel || !row) continue;
      work.applyPreset(this.preset(scene.pickerPresets, row.item === wheel.selected ? "3c0262" : "804bad"), 0, BAR_STEP * k);
      work.place(id, x, 131 + row.y);
      work.show(15015 + BAR_STEP * k, row.marked);
    }
    work.show(17001, wheel !== null);
    if (wheel) {
      const own = ticksAt(now, wheel.offset, wheel.epoch);
      this.cursor(work, scene.pickerPresets, "502857", "808efc", own, 2000, ENTRY_TICKS);
      work.place(17001, x, 131 + wheel.anchor * 40);
      // The arrows stand a row above and below the cursor: near the top and
      // the bottom of the wheel that is outside its band (on the column head
      // band and the header, by Next), where they are not shown.
      work.show(WHEEL_UP_ARROW, wheel.anchor >= 2);
      work.show(WHEEL_DOWN_ARROW, wheel.anchor <= WHEEL_BAND_ROWS - 3);
    }

    // Rule illustration.
    const art = ILLUSTRATIONS[v.illustration];
    work.show(14001, art !== undefined);
    if (art !== undefined) {
      const drawing = this.preset(scene.illustrationPresets, art);
      // Still: the illustration as it ends (a looping one as it starts).
      work.applyPreset(drawing, still && drawing ? presetLength(drawing) : ticks);
      work.applyPreset(this.preset(scene.illustrationPresets, "2b7872"), menuTicks);
    }
  }
}
