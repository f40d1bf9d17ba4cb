#!/usr/bin/env node
// Takes pictures of the document's pages: builds it, serves it on 127.0.0.1,
// opens it in headless Chromium at 1280 x 720 with a stand-in for the desktop
// host that answers every poll with one fixed session state, and saves one
// PNG per state.
//
// Usage: node tools/screenshots.mjs [output-dir]   (default build/screenshots)
//        node tools/screenshots.mjs --slide [output-dir]
//
// --slide takes a short frame sequence of the maps picker sliding down one
// row instead (frames at set times after the move, and one sheet of them
// side by side, slide.png), to see the wheel and its cursor move together.
//
// States come from ui/tests/fixtures/<name>.json when that file exists (the
// page tests' own fixtures), else from tools/screenshot-states/<name>.json.
// A file holds either a session state or a whole reply with a `menu` member.
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

import { buildUi } from "./build-ui.mjs";
import { serveFolder } from "./local-server.mjs";

const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");

export const SHOTS = [
  "room",
  "settings",
  "tdm",
  "common",
  "editor",
  "catalog-maps",
  "catalog-weapons",
  "catalog-weapon-info",
  "catalog-map-layout",
  "catalog-rotation",
  "catalog-actions",
  "catalog-rules-picker",
  "catalog-map-options",
];
export const CHROMIUM = "/usr/bin/chromium";

/** Every picture shows the same moment, so the clock reads the same. */
const MOMENT = Date.parse("2026-03-07T10:05:00Z");

/**
 * How long before that moment each state was entered: the cursors' entry
 * animations and a picker's slide have ended, as an operator sees the menus
 * most of the time.
 */
const SETTLED_MS = 2000;

/**
 * The state as if entered SETTLED_MS before the moment of the picture.
 * @param {object} state
 */
export function settled(state) {
  const earlier = (/** @type {unknown} */ time) => (typeof time === "number" ? time - SETTLED_MS : time);
  return { ...state, epoch: earlier(state.epoch), selection_epoch: earlier(state.selection_epoch) };
}

/**
 * The session state for one picture.
 * @param {string} name
 * @param {string[]} [folders] searched in order
 * @returns {{ state: object, source: string }}
 */
export function loadState(name, folders = [path.join(repoRoot, "ui/tests/fixtures"), path.join(repoRoot, "tools/screenshot-states")]) {
  for (const folder of folders) {
    const file = path.join(folder, `${name}.json`);
    if (!existsSync(file)) continue;
    const value = JSON.parse(readFileSync(file, "utf8"));
    const state = value && typeof value === "object" && "menu" in value ? value.menu : value;
    if (!state || typeof state !== "object" || typeof state.page !== "string") {
      throw new Error(`${path.relative(repoRoot, file)}: no session state (an object with a page name)`);
    }
    return { state, source: file };
  }
  throw new Error(`no state named ${name} in ${folders.map((f) => path.relative(repoRoot, f)).join(" or ")}`);
}

/** @param {string} file */
function shortPath(file) {
  const relative = path.relative(process.cwd(), file);
  return relative.startsWith("..") ? file : relative;
}

/**
 * The stand-in host, run in the page before its own script: every poll gets
 * the given state, stamped with the page's current time.
 * @param {object} menu
 */
function standInHost(menu) {
  const reply = () => ({
    menu: { ...menu, server_time: Date.now() },
    host: { running: true, applied_revision: menu.base_revision ?? null },
  });
  const answer = (name, args) => {
    switch (name) {
      case "controller_state":
        return { backend: "web", connected: false, buttons: [] };
      case "request":
        return args?.value?.op === "ui_ready" ? null : reply();
      case "sync_ui":
        return false;
      default:
        return null;
    }
  };
  window.tessarinHost = {
    invoke: (name, args) => Promise.resolve(answer(name, args)),
    listen() {},
  };
}

/**
 * Opens the document on one state in a page of its own and waits until the
 * page is drawn. Close the returned context when done with it.
 * @param {import("playwright-core").Browser} browser
 * @param {string} url
 * @param {object} state
 * @returns {Promise<{ context: import("playwright-core").BrowserContext, page: import("playwright-core").Page, problems: string[] }>}
 */
export async function openState(browser, url, state) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 720 }, deviceScaleFactor: 1 });
  try {
    const page = await context.newPage();
    const problems = [];
    page.on("pageerror", (error) => problems.push(error.message));
    page.on("console", (message) => {
      // A failed fetch is reported below with its address.
      if (message.type() === "error" && !message.text().startsWith("Failed to load resource")) problems.push(message.text());
    });
    page.on("response", (response) => {
      if (response.status() >= 400) problems.push(`${response.status()} ${new URL(response.url()).pathname}`);
    });
    await page.clock.setFixedTime(MOMENT);
    await page.addInitScript(standInHost, state);
    await page.goto(url);
    // Drawn: the dispatcher has built the page, and the editor is open when the state has one.
    await page.waitForFunction(
      ({ name, editor }) =>
        document.querySelector("#app")?.getAttribute("data-page") === name &&
        (!editor || document.querySelector("#editor")?.hasAttribute("open")),
      { name: state.page, editor: state.editor != null },
      { timeout: 10000 },
    );
    await page.evaluate(() => document.fonts.ready);
    // Bitmap text and sprites wait for their images; let them land.
    await page.waitForLoadState("networkidle");
    await page.waitForTimeout(300);
    return { context, page, problems };
  } catch (error) {
    await context.close();
    throw error;
  }
}

/**
 * Opens the document on one state and saves its picture.
 * @param {import("playwright-core").Browser} browser
 * @param {string} url
 * @param {object} state
 * @param {string} file
 * @param {{ x: number, y: number, width: number, height: number }} [clip] part of the page
 */
async function shoot(browser, url, state, file, clip = undefined) {
  const { context, page, problems } = await openState(browser, url, state);
  try {
    await page.screenshot({ path: file, clip });
    return problems;
  } finally {
    await context.close();
  }
}

/** Milliseconds after the move at which the slide frames are taken. */
const SLIDE_FRAMES = [0, 10, 20, 30, 40, 60, 100, 170];

/** The part of the stage that holds the maps wheel and its cursor. */
const WHEEL_CLIP = { x: 600, y: 130, width: 600, height: 300 };

/**
 * Frames of the maps picker sliding from row 1 to row 2, and a sheet of them.
 * @param {import("playwright-core").Browser} browser
 * @param {string} url
 * @param {string} outDir
 * @returns {Promise<string[]>}
 */
async function takeSlide(browser, url, outDir) {
  const { state } = loadState("catalog-maps");
  const written = [];
  for (const ms of SLIDE_FRAMES) {
    const frame = {
      ...settled(state),
      selected: 2,
      previous_selection: 1,
      selection_direction: 1,
      selection_epoch: MOMENT - ms,
    };
    const file = path.join(outDir, `slide-${String(ms).padStart(3, "0")}ms.png`);
    for (const problem of await shoot(browser, url, frame, file, WHEEL_CLIP)) {
      console.log(`  page: ${problem}`);
    }
    console.log(shortPath(file));
    written.push(file);
  }
  // One sheet: the frames two to a row, each with its time.
  const sheet = path.join(outDir, "slide.png");
  const page = await browser.newPage({ viewport: { width: 2 * WHEEL_CLIP.width + 30, height: 4 * (WHEEL_CLIP.height + 24) + 10 } });
  try {
    const cells = written
      .map((file, index) => {
        const data = readFileSync(file).toString("base64");
        return `<figure><img src="data:image/png;base64,${data}"><figcaption>${SLIDE_FRAMES[index]} ms</figcaption></figure>`;
      })
      .join("");
    await page.setContent(
      `<style>body{margin:5px;background:#222;color:#eee;font:14px sans-serif;display:grid;grid-template-columns:repeat(2,${WHEEL_CLIP.width}px);gap:4px 20px}` +
        `figure{margin:0}img{display:block}</style>${cells}`,
    );
    await page.screenshot({ path: sheet, fullPage: true });
  } finally {
    await page.close();
  }
  console.log(shortPath(sheet));
  return [...written, sheet];
}

/**
 * @param {string} outDir
 * @param {string[]} [names]
 * @param {{ slide?: boolean }} [options] slide: the picker's slide frames instead
 * @returns {Promise<string[]>} the files written
 */
export async function takeScreenshots(outDir, names = SHOTS, { slide = false } = {}) {
  if (!existsSync(CHROMIUM)) throw new Error(`no Chromium at ${CHROMIUM} (install the Debian package "chromium")`);
  const states = slide ? [] : names.map((name) => ({ name, ...loadState(name) }));
  mkdirSync(outDir, { recursive: true });
  const built = mkdtempSync(path.join(tmpdir(), "ui-shots-"));
  const { chromium } = await import("playwright-core");
  let server;
  let browser;
  try {
    await buildUi({ outDir: built });
    server = await serveFolder(built);
    browser = await chromium.launch({
      executablePath: CHROMIUM,
      headless: true,
      // Software WebGL, so the pictures show the background scene.
      args: ["--no-sandbox", "--disable-background-networking", "--disable-dev-shm-usage", "--disable-gpu", "--enable-unsafe-swiftshader"],
    });
    if (slide) return await takeSlide(browser, server.url, outDir);
    const written = [];
    for (const { name, state, source } of states) {
      const file = path.join(outDir, `${name}.png`);
      const problems = await shoot(browser, server.url, settled(state), file);
      console.log(`${shortPath(file)}  (${path.relative(repoRoot, source)})`);
      for (const problem of problems) console.log(`  page: ${problem}`);
      written.push(file);
    }
    return written;
  } finally {
    await browser?.close();
    await server?.close();
    rmSync(built, { recursive: true, force: true });
  }
}

if (import.meta.url === pathToFileURL(process.argv[1] ?? "").href) {
  const args = process.argv.slice(2);
  const slide = args[0] === "--slide";
  if (slide) args.shift();
  if (args.length > 1 || args[0]?.startsWith("-")) {
    console.error("usage: node tools/screenshots.mjs [--slide] [output-dir]");
    process.exit(2);
  }
  try {
    await takeScreenshots(path.resolve(args[0] ?? path.join(repoRoot, "build/screenshots")), SHOTS, { slide });
  } catch (error) {
    console.error(`screenshots failed: ${error.message}`);
    process.exit(1);
  }
}
