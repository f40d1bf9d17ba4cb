// Frame sheets of the background at two rates, to see whether the eye can
// tell the slow backdrop drawn every display frame from the same drawn at
// the backdrop's own interval: frames of the same second at 60 a
// second and at the backdrop rate, side by side, and the largest change
// between two consecutive frames at each rate. Chromium draws WebGL in
// software, the same scene and cues as the program.
//   node tools/scene-frames.mjs OUTPUT-DIR [START-SECONDS ...]
// TESSARIN_FRAME_INTERVALS=100,250 compares other intervals (ms) with the
// display rate instead of the backdrop's own.
import { execFileSync } from "node:child_process";
import { mkdirSync } from "node:fs";
import path from "node:path";

import { BACKDROP_INTERVAL_MS } from "../ui/render/scene/pacing.js";
import { launchWithWebGL, openHarness, serveSceneHarness } from "../ui/tests/scene_harness.mjs";

const [out = "build/scene-frames", ...starts] = process.argv.slice(2);
const seconds = starts.length > 0 ? starts.map(Number) : [2, 7, 13];
const SPAN_MS = 1000;
const intervals = (process.env.TESSARIN_FRAME_INTERVALS ?? String(BACKDROP_INTERVAL_MS)).split(",").map(Number);
const DISPLAY_MS = 1000 / 60;
mkdirSync(out, { recursive: true });

const server = await serveSceneHarness();
const browser = await launchWithWebGL();
try {
  const page = await openHarness(browser, server.url);
  const started = await page.evaluate(() => window.harness.start({ epoch: 0 }));
  if (started.error) throw new Error(started.error);
  await page.evaluate(() => window.harness.setView({ page: "room", selected: 0, epoch: -100_000 }));
  for (const start of seconds) {
    for (const [rate, step] of [["display", DISPLAY_MS], ...intervals.map((ms) => [`${ms}ms`, ms])]) {
      const files = [];
      for (let t = 0; t <= SPAN_MS + 0.001; t += step) {
        const at = start * 1000 + t;
        await page.evaluate((time) => window.harness.draw(time), at);
        const file = path.join(out, `${start}s-${rate}-${String(Math.round(t)).padStart(3, "0")}.png`);
        await page.screenshot({ path: file });
        files.push(file);
      }
      let largest = 0;
      for (let i = 1; i < files.length; i += 1) {
        // Pixels that changed by more than 2 % between consecutive frames.
        let text = "";
        try {
          text = execFileSync("compare", ["-metric", "AE", "-fuzz", "2%", files[i - 1], files[i], "null:"], { stdio: ["ignore", "pipe", "pipe"] }).toString();
        } catch (failure) {
          text = /** @type {{ stderr?: Buffer }} */ (failure).stderr?.toString() ?? "";
        }
        largest = Math.max(largest, Number.parseFloat(text) || 0);
      }
      const sheet = path.join(out, `sheet-${start}s-${rate}.png`);
      const picked = rate === "display" ? files.filter((_, i) => i % 6 === 0) : files.length > 11 ? files.filter((_, i) => i % 2 === 0) : files;
      execFileSync("montage", [...picked, "-tile", `${picked.length}x1`, "-geometry", "320x180+2+2", sheet]);
      console.log(`${start} s, ${rate} rate (${files.length} frames in ${SPAN_MS} ms): at most ${largest} pixels change by over 2 % between frames; sheet ${sheet}`);
    }
  }
} finally {
  await browser.close();
  await server.close();
}
