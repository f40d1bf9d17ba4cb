// Runs inside the built document for the render benchmark: a second page
// dispatcher on the document's own skeleton (the document itself draws
// nothing without its host), timed around its render step.
import { drawBitmapText } from "../render/bitmap_text.js";
import { createMenuRowBuilder } from "../render/menu_rows.js";
import { setSprite } from "../render/sprites.js";
import { PageDispatcher } from "../client/page_dispatcher.js";
import { clockStep } from "./clock_step.js";

/** @typedef {import("../client/state.js").SessionState} SessionState */

const raise = () => {};
const pages = new PageDispatcher({
  doc: document,
  raise,
  drawing: {
    row: createMenuRowBuilder({ doc: document, raise, selected: () => undefined }),
    text: drawBitmapText,
    sprite: setSprite,
  },
});

/** @param {number[]} times */
function median(times) {
  const sorted = [...times].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
}

/**
 * Times `step` once per run, after `prepare` (untimed). With `layout`, the
 * time includes the style and layout work that the step leaves behind.
 * @param {number} runs
 * @param {(run: number) => void} prepare
 * @param {(run: number) => void} step
 * @param {boolean} layout
 */
function measure(runs, prepare, step, layout) {
  const times = [];
  for (let run = 0; run < runs; run += 1) {
    prepare(run);
    document.body.getBoundingClientRect();
    const start = performance.now();
    step(run);
    if (layout) document.body.getBoundingClientRect();
    times.push(performance.now() - start);
  }
  return median(times);
}

/**
 * @param {{ common: SessionState, room: SessionState, runs: number }} input
 */
export function renderBench({ common, room, runs }) {
  const results = {};
  for (const layout of [false, true]) {
    let revision = 0;
    /** @param {SessionState} state @param {object} [change] */
    const draw = (state, change = {}) => pages.render({ ...state, ...change, revision: (revision += 1) });
    const moved = (/** @type {number} */ run) => ({ selected: 4 + (run % 2) });
    // Baseline: the render step for a state that changes nothing on screen.
    const empty = measure(runs, () => draw(common, { selected: 4 }), () => draw(common, { selected: 4 }), layout);
    const move = measure(runs, (run) => draw(common, moved(run + 1)), (run) => draw(common, moved(run)), layout);
    const page = measure(runs, () => draw(common), () => draw(room), layout);
    results[layout ? "withLayout" : "scriptOnly"] = { empty, move, page };
  }
  return { results, resolution: clockStep() };
}


/** @type {any} */ (window).renderBench = renderBench;
