// Browser fixture for the background scene on its own: a small page that
// bundles the scene modules with the cue step and a hand-made picker, serves
// them with the images of ui/game/, and drives frames by hand so a test can
// read the pixels of the frame it asked for. Chromium draws WebGL in software.
import { cpSync, mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import * as esbuild from "esbuild";

import { CHROMIUM, serveFolder } from "./browser_host.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const uiRoot = path.resolve(here, "..");

/** Flags that give headless Chromium a software WebGL context. */
export const WEBGL_FLAGS = ["--disable-gpu", "--enable-unsafe-swiftshader"];

const PAGE_SOURCE = `
import { clockStep } from "../bench/clock_step.js";
import { SceneCues } from "../render/cues.js";
import { MenuClock } from "../render/scene/clock.js";
import { SCENE_DATA } from "../render/scene/data.js";
import { decodeScene } from "../render/scene/model.js";
import { startScene } from "../render/scene/start.js";

const picker = { wheel: null, optionList: null };
let screens = {};
let lines = 1;
const cues = new SceneCues({ picker, screens: (name) => screens[name] ?? null, commentLines: () => lines });
let handle = null;
let clock = null;
let canvas = null;
let loopNow = 0;
let loopFrames = [];
let loopTimers = new Map();
let nextTimer = 0;
let shows = 0;

/** RGBA bytes of a rectangle of the canvas on screen, rows from the top. */
function readTopDown(x, y, w, h) {
  // A 2D canvas is the one that takes only what changed.
  const shown = canvas.getContext("2d");
  if (shown) return new Uint8Array(shown.getImageData(x, y, w, h).data.buffer);
  const gl = canvas.getContext("webgl");
  const data = new Uint8Array(w * h * 4);
  gl.readPixels(x, 720 - y - h, w, h, gl.RGBA, gl.UNSIGNED_BYTE, data);
  const rows = new Uint8Array(w * h * 4);
  for (let r = 0; r < h; r += 1) rows.set(data.subarray((h - 1 - r) * w * 4, (h - r) * w * 4), r * w * 4);
  return rows;
}

window.harness = {
  /** Starts the scene in a fresh backdrop; the test draws frames itself. */
  async start({ scene = null, epoch = 0, offset = 0, withCues = true, copyChanges = false } = {}) {
    document.body.replaceChildren();
    const backdrop = document.createElement("div");
    backdrop.className = "backdrop";
    document.body.append(backdrop);
    clock = new MenuClock(epoch);
    clock.follow(epoch, offset);
    try {
      handle = await startScene(backdrop, { scene: scene ?? SCENE_DATA, clock, cues: withCues ? cues : undefined, frame: null, merge: true, copyChanges });
    } catch (failure) {
      return { error: failure.message };
    }
    canvas = backdrop.querySelector("canvas");
    return { error: null };
  },
  /**
   * Starts the scene with its frame loop, the clock's pace and copies of
   * what changed; the test runs the loop's frames and timers itself, at a
   * document time it sets.
   */
  async startLoop({ epoch = 0 } = {}) {
    document.body.replaceChildren();
    const backdrop = document.createElement("div");
    backdrop.className = "backdrop";
    document.body.append(backdrop);
    clock = new MenuClock(epoch);
    clock.follow(epoch, 0);
    loopNow = epoch;
    loopFrames = [];
    loopTimers = new Map();
    shows = 0;
    handle = await startScene(backdrop, {
      scene: SCENE_DATA,
      clock,
      now: () => loopNow,
      frame: (step) => loopFrames.push(step),
      timer: (run, ms) => {
        nextTimer += 1;
        loopTimers.set(nextTimer, { run, ms });
        return nextTimer;
      },
      cancel: (id) => loopTimers.delete(id),
      backdropPace: "clock",
      copyChanges: true,
    });
    canvas = backdrop.querySelector("canvas");
  },
  /** The loop's state: frames asked for, timers waiting (their ms), shows run, a checksum of the canvas shown, whether the scene runs. */
  loopState() {
    const data = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height).data;
    let sum = 0;
    for (let i = 0; i < data.length; i += 1) sum = (sum * 31 + data[i]) >>> 0;
    return { frames: loopFrames.length, timers: [...loopTimers.values()].map((t) => t.ms), shows, picture: sum, opaque: data[3] === 255, running: canvas.parentElement.dataset.scene ?? null };
  },
  setLoopTime(now) {
    loopNow = now;
  },
  turn: () => handle.backdropTurn(() => (shows += 1)),
  runFrames() {
    const frames = loopFrames;
    loopFrames = [];
    for (const step of frames) step();
  },
  runTimers() {
    const timers = [...loopTimers.entries()];
    for (const [id, { run }] of timers) {
      loopTimers.delete(id);
      run();
    }
  },
  decoded: () => decodeScene(SCENE_DATA),
  setPicker(wheel, optionList) {
    picker.wheel = wheel;
    picker.optionList = optionList;
  },
  setView(state, catalog = {}, commentLines = 1) {
    screens = catalog;
    lines = commentLines;
    cues.setView(state);
  },
  /**
   * Draws a frame (the slow backdrop at backdropTicks when given) and reads
   * pixels of it, rows from the top of the stage: each rectangle as rows of
   * numbers, or with \`packed\` as one base64 text of its RGBA bytes.
   */
  draw(now, rects = [], { backdropTicks = undefined, packed = false } = {}) {
    handle.draw(now, backdropTicks);
    const out = rects.map(([x, y, w, h]) => {
      const data = readTopDown(x, y, w, h);
      if (packed) {
        let text = "";
        for (let at = 0; at < data.length; at += 0x8000) text += String.fromCharCode(...data.subarray(at, at + 0x8000));
        return btoa(text);
      }
      const rows = [];
      for (let r = 0; r < h; r += 1) rows.push(Array.from(data.subarray(r * w * 4, (r + 1) * w * 4)));
      return rows;
    });
    return { stats: handle.stats(), pixels: out, running: canvas.parentElement.dataset.scene ?? null };
  },
  /** Script time per frame over n frames, one frame every 1000/60 ms of document time. */
  bench(n, start) {
    const times = [];
    let draws = 0;
    let quads = 0;
    for (let i = 0; i < n; i += 1) {
      const t0 = performance.now();
      handle.draw(start + (i * 1000) / 60);
      times.push(performance.now() - t0);
      const s = handle.stats();
      draws += s.draws;
      quads += s.quads;
    }
    // Waits for the GPU side too, so the next measurement starts clean.
    canvas.getContext("webgl").finish();
    times.sort((a, b) => a - b);
    return { median: times[Math.floor(n / 2)], draws: draws / n, quads: quads / n };
  },
  /**
   * The baseline of the same run: script time of the least frame a WebGL
   * backdrop can draw (four vertices written, one quad drawn by a plain
   * program), median over n samples of 1000 frames each (one
   * such frame is shorter than a step of the clock).
   */
  benchQuad(n) {
    const gl = canvas.getContext("webgl");
    const shader = (type, text) => {
      const made = gl.createShader(type);
      gl.shaderSource(made, text);
      gl.compileShader(made);
      return made;
    };
    const program = gl.createProgram();
    gl.attachShader(program, shader(gl.VERTEX_SHADER, "attribute vec2 p; void main() { gl_Position = vec4(p, 0.0, 1.0); }"));
    gl.attachShader(program, shader(gl.FRAGMENT_SHADER, "precision mediump float; uniform float t; void main() { gl_FragColor = vec4(t, 0.0, 0.0, 1.0); }"));
    gl.linkProgram(program);
    const buffer = gl.createBuffer();
    const vertices = new Float32Array(8);
    const at = gl.getUniformLocation(program, "t");
    const frame = (i) => {
      const d = (i % 10) / 100;
      vertices.set([-0.5 + d, -0.5, 0.5 + d, -0.5, -0.5 + d, 0.5, 0.5 + d, 0.5]);
      gl.useProgram(program);
      gl.bindBuffer(gl.ARRAY_BUFFER, buffer);
      gl.bufferData(gl.ARRAY_BUFFER, vertices, gl.DYNAMIC_DRAW);
      gl.enableVertexAttribArray(0);
      gl.vertexAttribPointer(0, 2, gl.FLOAT, false, 0, 0);
      gl.uniform1f(at, d);
      gl.clear(gl.COLOR_BUFFER_BIT);
      gl.drawArrays(gl.TRIANGLE_STRIP, 0, 4);
    };
    const times = [];
    for (let i = 0; i < n; i += 1) {
      const t0 = performance.now();
      for (let k = 0; k < 1000; k += 1) frame(k);
      times.push((performance.now() - t0) / 1000);
    }
    gl.finish();
    gl.deleteBuffer(buffer);
    gl.deleteProgram(program);
    times.sort((a, b) => a - b);
    return { median: times[Math.floor(n / 2)] };
  },
  /** The page clock's step, and whether the page is cross-origin isolated. */
  clockStep: () => ({ step: clockStep(), isolated: globalThis.crossOriginIsolated === true }),
};
`;


/**
 * Builds the harness page (with `merge` baked in) and serves it with ui/game;
 * `isolated` serves it cross-origin isolated, which gives its clock steps of
 * a few microseconds instead of 100 (for benchmarks).
 * @param {{ merge?: boolean, isolated?: boolean }} [options]
 */
export async function serveSceneHarness({ merge = true, isolated = false } = {}) {
  const dir = mkdtempSync(path.join(tmpdir(), "scene-harness-"));
  const source = merge ? PAGE_SOURCE : PAGE_SOURCE.replace("merge: true", "merge: false");
  await esbuild.build({
    stdin: { contents: source, resolveDir: here, loader: "js", sourcefile: "scene-page.js" },
    bundle: true,
    format: "esm",
    target: "es2022",
    outfile: path.join(dir, "page.js"),
    logLevel: "silent",
  });
  writeFileSync(
    path.join(dir, "index.html"),
    `<!doctype html><html><head><meta charset="utf-8"><style>body{margin:0;background:#000}.backdrop{position:absolute;left:0;top:0;width:1280px;height:720px}</style><script type="module" src="page.js"></script></head><body></body></html>`,
  );
  cpSync(path.join(uiRoot, "game"), path.join(dir, "game"), { recursive: true });
  return serveFolder(dir, isolated ? { "cross-origin-opener-policy": "same-origin", "cross-origin-embedder-policy": "require-corp" } : {});
}

/**
 * Headless Chromium with or without WebGL.
 * @param {{ webgl?: boolean }} [options]
 */
export async function launchWithWebGL({ webgl = true } = {}) {
  const { chromium } = await import("playwright-core");
  return chromium.launch({
    executablePath: CHROMIUM,
    headless: true,
    args: ["--no-sandbox", "--disable-background-networking", "--disable-dev-shm-usage", ...(webgl ? WEBGL_FLAGS : ["--disable-gpu", "--disable-webgl"])],
  });
}

/**
 * Opens the harness page.
 * @param {import("playwright-core").Browser} browser
 * @param {string} url
 */
export async function openHarness(browser, url) {
  const page = await browser.newPage({ viewport: { width: 1280, height: 720 } });
  await page.goto(url);
  await page.waitForFunction(() => "harness" in window);
  return page;
}
