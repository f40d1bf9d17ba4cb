// The rotation editor's moving lists. The picker wheel is a looping list of
// rules or maps drawn so that the chosen item sits on the rotation row being
// edited, sliding by one row when the selection moves; the option list is a
// short list that opens below (or above) that row. Both states are made from
// each drawn session state and animate against helper time from its epoch.
import { screenOf } from "./catalog.js";
import { finite, int } from "./numbers.js";
import { ticksAt } from "./scene/clock.js";
import { FrameLoop, NEXT_FRAME, UNTIL_WOKEN } from "./scene/pacing.js";

/** @typedef {import("./drawn_state.js").DrawnState} SessionState */
/** @typedef {import("./catalog.js").ScreenLike} ScreenLike */

/**
 * @typedef {object} WheelState
 * @property {number} selected
 * @property {number | null} previous the selection before the last move
 * @property {number} direction -1, 0 or 1; 0 never slides
 * @property {number} count rows of the open screen
 * @property {number} anchor row of the visible rotation table being edited, 0 to 6
 * @property {number} marked the row matching the rotation entry being edited
 * @property {boolean} map the screen lists maps
 * @property {number} epoch helper-time ms at which the selection changed
 * @property {number} offset the clock offset when the state was made
 */

/**
 * @typedef {object} OptionListState
 * @property {number} anchor
 * @property {number} count
 * @property {number} selected
 * @property {number} scroll
 * @property {number} epoch
 * @property {number} offset
 */

/**
 * @typedef {object} WheelRow
 * @property {number} item the list row shown
 * @property {number} y top in px within the wheel band
 * @property {number} scale 1 at the selected text size, 0.75 idle
 * @property {boolean} marked
 * @property {boolean} visible inside the band, not even partly outside
 */

export const WHEEL_PITCH = 40;
export const WHEEL_BAND_HEIGHT = 280;
export const SELECTED_TEXT_PX = 28.6875;
const SLIDE_TICKS = 50;
const FAST_TICKS = 12;
const SHRINK_TICKS = 30;
const LAST_ANCHOR = 6;

/**
 * @param {SessionState} state
 * @returns {{ selected?: unknown, scroll?: unknown } | null}
 */
function rotationFrame(state) {
  const frame = state.rotation_frame;
  return frame != null && typeof frame === "object" ? frame : null;
}

/**
 * @param {{ selected?: unknown, scroll?: unknown }} frame
 */
function anchorOf(frame) {
  return Math.min(LAST_ANCHOR, Math.max(0, int(frame.selected, 0) - int(frame.scroll, 0)));
}

/** @param {SessionState} state */
function selectionEpoch(state) {
  return finite(/** @type {{ selection_epoch?: unknown }} */ (state).selection_epoch) ?? finite(state.epoch) ?? 0;
}

/**
 * The list row that matches the rotation entry being edited: on a rules list
 * the row linking to the entry's rule's maps, on a map list the entry's map.
 * @param {readonly unknown[]} rows
 * @param {unknown} entry
 * @param {boolean} map
 */
function markedRow(rows, entry, map) {
  const record = /** @type {{ rule?: unknown, map?: unknown } | null | undefined} */ (entry);
  const found = map
    ? rows.findIndex((row) => /** @type {{ mapId?: unknown }} */ (row)?.mapId === (record?.map ?? 2))
    : rows.findIndex((row) => /** @type {{ link?: unknown }} */ (row)?.link === `maps-${record?.rule ?? 0}`);
  return Math.max(0, found);
}

/**
 * The wheel state of a drawn session state: present while a rules or maps
 * screen is open over the rotation, else null.
 * @param {SessionState} state
 * @param {ScreenLike | null} screen the catalog screen of `state.page`
 * @param {number} offset the clock offset now
 * @returns {WheelState | null}
 */
export function makeWheelState(state, screen, offset) {
  const frame = rotationFrame(state);
  if (frame === null || screen === null || (screen.layout !== "rules" && screen.layout !== "maps")) return null;
  const rows = screen.rows ?? [];
  const map = screen.layout === "maps";
  const extra = /** @type {{ previous_selection?: unknown, selection_direction?: unknown }} */ (state);
  const direction = finite(extra.selection_direction) ?? 0;
  return {
    selected: int(state.selected, 0),
    previous: Number.isInteger(extra.previous_selection) ? /** @type {number} */ (extra.previous_selection) : null,
    direction: Math.sign(direction),
    count: rows.length,
    anchor: anchorOf(frame),
    marked: markedRow(rows, state.rotation?.[int(frame.selected, -1)], map),
    map,
    epoch: selectionEpoch(state),
    offset,
  };
}

/**
 * The option list state: present while a map-options screen is open over
 * the rotation, else null.
 * @param {SessionState} state
 * @param {ScreenLike | null} screen
 * @param {number} offset
 * @returns {OptionListState | null}
 */
export function makeOptionListState(state, screen, offset) {
  const frame = rotationFrame(state);
  if (frame === null || screen?.layout !== "map-options") return null;
  return {
    anchor: anchorOf(frame),
    count: screen.rows?.length ?? 0,
    selected: int(state.selected, 0),
    scroll: int(state.scroll, 0),
    epoch: selectionEpoch(state),
    offset,
  };
}

/**
 * Whether the wheel is still sliding to its selected row at a time.
 * @param {Pick<WheelState, "epoch" | "offset" | "previous" | "direction">} wheel
 * @param {number} time document time ms
 */
export function wheelSliding(wheel, time) {
  return wheel.previous !== null && wheel.direction !== 0 && ticksAt(time, wheel.offset, wheel.epoch) < SLIDE_TICKS;
}

/**
 * Share of the slide done after n ticks: 90 % in the first 12 ticks, the
 * rest over the next 38.
 * @param {number} n
 */
function slideProgress(n) {
  if (n < FAST_TICKS) return (n / FAST_TICKS) * 0.9;
  return 0.9 + (Math.min(SLIDE_TICKS - FAST_TICKS, n - FAST_TICKS) / (SLIDE_TICKS - FAST_TICKS)) * 0.1;
}

/**
 * The nine wheel rows at a time, from the row just above the band to the
 * one just below it. An empty list has none.
 * @param {WheelState} wheel
 * @param {number} [time] document time ms
 * @returns {WheelRow[]}
 */
export function wheelRows(wheel, time = Date.now()) {
  const { count, anchor, selected, previous, direction, marked } = wheel;
  if (!(count > 0)) return [];
  const n = ticksAt(time, wheel.offset, wheel.epoch);
  const sliding = previous !== null && direction !== 0 && n < SLIDE_TICKS;
  const centre = sliding ? /** @type {number} */ (previous) : selected;
  const shift = sliding ? direction * WHEEL_PITCH * slideProgress(n) : 0;
  /** @type {WheelRow[]} */
  const rows = [];
  for (let v = -1; v <= 7; v += 1) {
    const item = (((centre + v - anchor) % count) + count) % count;
    const y = v * WHEEL_PITCH - shift;
    let scale = item === selected ? 1 : 0.75;
    // The row that was selected shrinks to the idle size within 30 ticks.
    if (sliding && item === centre) scale = 1 - Math.min(n / SHRINK_TICKS, 1) * 0.25;
    rows.push({ item, y, scale, marked: item === marked, visible: -WHEEL_PITCH < y && y < WHEEL_BAND_HEIGHT });
  }
  return rows;
}

/**
 * Where each list row goes: the last visible wheel row showing it wins
 * (a short list repeats its items). Rows missing from the map are hidden.
 * @param {readonly WheelRow[]} rows
 * @returns {Map<number, { top: number, fontSize: number }>}
 */
export function wheelPlacements(rows) {
  const placed = new Map();
  for (const row of rows) {
    if (row.visible) placed.set(row.item, { top: row.y, fontSize: SELECTED_TEXT_PX * row.scale });
  }
  return placed;
}

/**
 * Top in px of the first row of an option list: one row below the edited
 * rotation row, or ending just above it for the sixth and seventh rows.
 * @param {number} anchor
 * @param {number} count
 */
export function anchorTop(anchor, count) {
  return 134 + anchor * WHEEL_PITCH + (anchor < 5 ? WHEEL_PITCH : -Math.min(4, count) * WHEEL_PITCH);
}

/**
 * One frame of the wheel: while the document shows a rotation picker, its
 * catalog rows are placed on the wheel and all others hidden. Writes only
 * what changed, since it runs on every display frame.
 * @param {HTMLElement} app the application root
 * @param {WheelState | null} wheel
 * @param {number} time document time ms
 */
export function placePicker(app, wheel, time) {
  if (wheel === null || app.dataset.rotationPicker !== "true") return;
  const container = app.querySelector(".catalog-rows");
  if (!container) return;
  const placed = wheelPlacements(wheelRows(wheel, time));
  for (const row of /** @type {NodeListOf<HTMLElement>} */ (container.querySelectorAll(".menu-row"))) {
    const spot = placed.get(Number(row.dataset.index));
    if (row.hidden !== !spot) row.hidden = !spot;
    if (!spot) continue;
    const top = `${spot.top}px`;
    const size = `${spot.fontSize}px`;
    if (row.style.top !== top) row.style.top = top;
    if (row.style.fontSize !== size) row.style.fontSize = size;
  }
}

/**
 * Runs the wheel. With `subscribe`, whoever changes the wheel state says so,
 * and the loop asks for display frames only while the wheel slides (and
 * not while the page is hidden); without it, every display frame for as
 * long as the document lives.
 * @param {object} options
 * @param {HTMLElement} options.app
 * @param {{ readonly wheel: WheelState | null }} options.picker read at every frame
 * @param {() => number} [options.now] document time ms
 * @param {(step: () => void) => unknown} [options.frame] the animation-frame request
 * @param {(wake: () => void) => void} [options.subscribe] hands over the loop's wake-up
 * @param {{ hidden: () => boolean, still: () => boolean }} [options.visibility]
 * @returns {() => void} stops the loop
 */
export function startWheelLoop({ app, picker, now = () => Date.now(), frame = (step) => requestAnimationFrame(step), subscribe, visibility }) {
  const loop = new FrameLoop({
    now,
    frame,
    hidden: () => visibility?.hidden() ?? false,
    report: (failure) => console.error(`picker wheel: ${failure instanceof Error ? failure.message : failure}`),
    draw: (time) => {
      const still = visibility?.still() ?? false;
      placePicker(app, picker.wheel, still ? Infinity : time);
      if (!subscribe) return NEXT_FRAME;
      return picker.wheel && !still && wheelSliding(picker.wheel, time) ? NEXT_FRAME : UNTIL_WOKEN;
    },
  });
  subscribe?.(() => loop.wake());
  loop.wake();
  return () => loop.stop();
}

/**
 * Holds the wheel state and the option list state of the state drawn last.
 * The session loop calls `wheel` and `optionList` after every redraw; the
 * wheel frame loop and the background read `wheel` and `optionList`.
 */
export class PickerState {
  /**
   * @param {object} options
   * @param {(name: string) => ScreenLike | null | undefined} options.screens catalog screen lookup by screen name
   * @param {() => number} options.offset the session loop's clock offset now
   */
  constructor({ screens, offset }) {
    this.screens = screens;
    this.offset = offset;
    /** @type {WheelState | null} */
    this.wheel = null;
    /** @type {OptionListState | null} */
    this.optionList = null;
    /** The session loop's hand-over points. */
    this.renderers = {
      /** @param {SessionState} state */
      wheel: (state) => {
        this.wheel = makeWheelState(state, screenOf(state.page, this.screens), this.offset());
      },
      /** @param {SessionState} state */
      optionList: (state) => {
        this.optionList = makeOptionListState(state, screenOf(state.page, this.screens), this.offset());
      },
    };
  }
}
