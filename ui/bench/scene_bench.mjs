#!/usr/bin/env node
// Background scene benchmark in Chromium (software WebGL): script time per
// frame (median over 600 frames) and draw calls per frame, on the room page
// and with a maps picker open, with runs of equal quads merged into one draw
// and with one draw per quad, measured in the same run, each also as a ratio
// to the baseline of that run: a frame of one quad by a plain program. The page
// is cross-origin isolated, so its clock resolves a few microseconds; the
// bench says what step it had.
//
// Usage: npm run bench:scene
import { launchWithWebGL, openHarness, serveSceneHarness } from "../tests/scene_harness.mjs";

const FRAMES = 600;
const EPOCH = 1_000_000;

const ROOM = { page: "room", selected: 3, scroll: 0, epoch: EPOCH };
const PICKER = { page: "catalog/rules", selected: 4, rotation_frame: { selected: 3, scroll: 0 }, epoch: EPOCH };
const RULES = { rules: { layout: "rules", rows: Array.from({ length: 12 }, (_, i) => ({ link: `maps-${[0, 1, 2, 3, 4, 5, 6, 7, 12, 13, 15, 16][i]}` })) } };
// A wheel mid-slide, so bars move through the band's edges during the run.
const WHEEL = { selected: 4, previous: 3, direction: 1, count: 12, anchor: 3, marked: 2, map: false, epoch: EPOCH, offset: 0 };

/**
 * @param {import("playwright-core").Page} page
 * @param {"room" | "picker"} name
 */
async function measure(page, name) {
  await page.evaluate((epoch) => window.harness.start({ epoch }), EPOCH);
  await page.evaluate(
    ({ name, room, picker, rules, wheel }) => {
      if (name === "room") {
        window.harness.setPicker(null, null);
        window.harness.setView(room, {}, 2);
      } else {
        window.harness.setPicker(wheel, null);
        window.harness.setView(picker, rules, 1);
      }
    },
    { name, room: ROOM, picker: PICKER, rules: RULES, wheel: WHEEL },
  );
  // A warm-up pass, then the measured one.
  await page.evaluate(({ n, start }) => window.harness.bench(n, start), { n: 120, start: EPOCH });
  return page.evaluate(({ n, start }) => window.harness.bench(n, start), { n: FRAMES, start: EPOCH });
}

const browser = await launchWithWebGL();
const results = {};
/** @type {number[]} */
const baselines = [];
let clock = { step: Number.NaN, isolated: false };
try {
  for (const merge of [false, true]) {
    const server = await serveSceneHarness({ merge, isolated: true });
    try {
      const page = await openHarness(browser, server.url);
      clock = await page.evaluate(() => window.harness.clockStep());
      for (const name of /** @type {const} */ (["room", "picker"])) results[`${name} ${merge ? "merged" : "single"}`] = await measure(page, name);
      await page.evaluate((n) => window.harness.benchQuad(n), 120);
      baselines.push((await page.evaluate((n) => window.harness.benchQuad(n), FRAMES)).median);
      await page.close();
    } finally {
      await server.close();
    }
  }
} finally {
  await browser.close();
}

const baseline = Math.min(...baselines);
console.log(
  `scene frames: median script ms per frame over ${FRAMES} frames, draws and quads per frame ` +
    `(page clock step ${clock.step.toFixed(4)} ms, ${clock.isolated ? "cross-origin isolated" : "NOT isolated: the figures are in clock steps"})`,
);
console.log(`  baseline: a frame of one quad by a plain program ${(baseline * 1000).toFixed(2)} µs`);
for (const [name, r] of Object.entries(results)) {
  console.log(`  ${name.padEnd(16)} ${r.median.toFixed(4)} ms  x${(r.median / baseline).toFixed(1)} baseline   ${r.draws.toFixed(1)} draws   ${r.quads.toFixed(1)} quads`);
}
if (!clock.isolated || !(clock.step < 0.02)) {
  console.log("  the page clock is too coarse to resolve a frame: the figures above do not measure it");
  process.exitCode = 1;
}
for (const name of ["room", "picker"]) {
  const single = results[`${name} single`];
  const merged = results[`${name} merged`];
  console.log(
    `  ${name}: merged / single: time ${(merged.median / single.median).toFixed(2)}, draws ${(merged.draws / single.draws).toFixed(2)}` +
      `  (target under 1.5 ms: ${merged.median < 1.5 ? "met" : "missed"})`,
  );
}
