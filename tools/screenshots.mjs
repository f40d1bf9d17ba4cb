#!/usr/bin/env node
// Takes pictures of the document's pages: builds it, serves it on 127.0.0.1,
// opens it in headless Chromium at 1280 x 720 with a stand-in for the desktop
// host that answers every poll with one fixed session state, and saves one
// PNG per state.
//
// Usage: node tools/screenshots.mjs [output-dir]   (default build/screenshots)
//        node tools/screenshots.mjs --slide [output-dir]
//        node tools/screenshots.mjs --references
//
// --slide takes a short frame sequence of the maps picker sliding down one
// row instead (frames at set times after the move, and one sheet of them
// side by side, slide.png), to see the wheel and its cursor move together.
//
// --references redraws the reference pictures that the picture test compares
// with (ui/tests/reference-pictures/) and the sheet of all states in the
// testing notes (docs/states.png, shown in docs/testing.md): run it when a change of the look is meant.
//
// States come from ui/tests/fixtures/<name>.json, the same states the page
// tests show.
// A file holds either a session state or a whole reply with a `menu` member;
// a reply's `host` is answered as it is, and its `progress`, when present, is
// sent to the document as the host's update-progress event.
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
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
  "catalog-maps-top",
  "catalog-rules",
  "catalog-preview",
  "catalog-settings",
  "catalog-rule",
  "catalog-common",
  "rotation-scrolled",
  "room-tips",
  "room-tips-empty",
  "room-notice-transfer",
  "tdm-common-settings",
  "editor-comment",
  "room-longest",
  "room-tips-longest",
  "editor-longest",
];

/** Where the picture test keeps its references, and the sheet of them in docs/testing.md. */
export const REFERENCE_DIR = path.join(repoRoot, "ui/tests/reference-pictures");
export const SHEET = path.join(repoRoot, "docs/states.png");

/**
 * Every picture is taken the same way wherever it runs: one window size and
 * device scale, one time zone and language (the clock shows local time).
 */
export const CONTEXT_OPTIONS = { viewport: { width: 1280, height: 720 }, deviceScaleFactor: 1, timezoneId: "UTC", locale: "en-US" };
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
 * The session state for one picture, with the host status and the update
 * progress to show beside it when the file gives them.
 * @param {string} name
 * @param {string[]} [folders] searched in order
 * @returns {{ state: object, source: string, host?: object, progress?: object }}
 */
export function loadState(name, folders = [path.join(repoRoot, "ui/tests/fixtures")]) {
  for (const folder of folders) {
    const file = path.join(folder, `${name}.json`);
    if (!existsSync(file)) continue;
    const value = JSON.parse(readFileSync(file, "utf8"));
    const reply = value && typeof value === "object" && "menu" in value ? value : null;
    const state = reply ? reply.menu : value;
    if (!state || typeof state !== "object" || typeof state.page !== "string") {
      throw new Error(`${path.relative(repoRoot, file)}: no session state (an object with a page name)`);
    }
    return { state, source: file, host: reply?.host, progress: reply?.progress };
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
 * the given state, stamped with the page's current time, and the host status
 * (by default running, with the state's settings applied); a given update
 * progress is sent as soon as the document listens for it.
 * @param {{ menu: object, host?: object, progress?: object }} scene
 */
function standInHost({ menu, host, progress }) {
  const reply = () => ({
    menu: { ...menu, server_time: Date.now() },
    host: host ?? { running: true, applied_revision: menu.base_revision ?? null },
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
    listen(name, handler) {
      if (name === "update-progress" && progress) setTimeout(() => handler(progress), 0);
    },
  };
}

/**
 * Opens the document on one state in a page of its own and waits until the
 * page is drawn. Close the returned context when done with it.
 * @param {import("playwright-core").Browser} browser
 * @param {string} url
 * @param {object} state
 * @param {{ host?: object, progress?: object, background?: boolean }} [beside] the host status and update
 *   progress; background: false for a browser without WebGL, where the background never draws
 * @returns {Promise<{ context: import("playwright-core").BrowserContext, page: import("playwright-core").Page, problems: string[] }>}
 */
export async function openState(browser, url, state, { host, progress, background = true } = {}) {
  const context = await browser.newContext(CONTEXT_OPTIONS);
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
    await page.addInitScript(standInHost, { menu: state, host, progress });
    await page.goto(url);
    // Drawn: the dispatcher has built the page, the background has drawn
    // (it starts after the first reply), the editor is open when the state
    // has one, and the transfer bar shows when there is progress.
    await page.waitForFunction(
      ({ name, editor, transfer, background }) =>
        document.querySelector("#app")?.getAttribute("data-page") === name &&
        (!background || /** @type {HTMLElement | null} */ (document.querySelector(".backdrop"))?.dataset.scene === "running") &&
        (!editor || document.querySelector("#editor")?.hasAttribute("open")) &&
        (!transfer || document.querySelector("#transfer")?.hasAttribute("hidden") === false),
      { name: state.page, editor: state.editor != null, transfer: progress != null, background },
      { timeout: 30000 },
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
 * Opens the document on one state and takes its picture.
 * @param {import("playwright-core").Browser} browser
 * @param {string} url
 * @param {object} state
 * @param {string | undefined} file saved there when given
 * @param {{ x: number, y: number, width: number, height: number }} [clip] part of the page
 * @param {{ host?: object, progress?: object }} [beside] the host status and update progress
 * @returns {Promise<{ png: Buffer, problems: string[] }>}
 */
async function shoot(browser, url, state, file, clip = undefined, beside = {}) {
  const { context, page, problems } = await openState(browser, url, state, beside);
  try {
    const png = await page.screenshot({ path: file, clip });
    return { png, problems };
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
    for (const problem of (await shoot(browser, url, frame, file, WHEEL_CLIP)).problems) {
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
 * Chromium as every picture is taken: headless, software WebGL (so the
 * pictures show the background scene), nothing from the network.
 */
export async function launchForPictures() {
  if (!existsSync(CHROMIUM)) throw new Error(`no Chromium at ${CHROMIUM} (install the Debian package "chromium")`);
  const { chromium } = await import("playwright-core");
  return chromium.launch({
    executablePath: CHROMIUM,
    headless: true,
    args: [
      "--no-sandbox",
      "--disable-background-networking",
      "--disable-dev-shm-usage",
      "--disable-gpu",
      "--enable-unsafe-swiftshader",
      "--use-angle=swiftshader",
      "--font-render-hinting=none",
      "--disable-lcd-text",
      "--force-color-profile=srgb",
    ],
  });
}

/**
 * The built document served on 127.0.0.1 and a browser, for a series of
 * pictures; `close` ends both.
 */
export async function startPictures() {
  const built = mkdtempSync(path.join(tmpdir(), "ui-shots-"));
  let server;
  try {
    await buildUi({ outDir: built });
    server = await serveFolder(built);
    const browser = await launchForPictures();
    const url = server.url;
    return {
      browser,
      /**
       * The picture of one named state, saved to `file` when given.
       * @param {string} name
       * @param {string} [file]
       */
      async take(name, file) {
        const { state, source, host, progress } = loadState(name);
        return { ...(await shoot(browser, url, settled(state), file, undefined, { host, progress })), source };
      },
      /** The maps picker's slide frames and their sheet, into `outDir`. @param {string} outDir */
      slide: (outDir) => takeSlide(browser, url, outDir),
      async close() {
        await browser.close();
        await server?.close();
      },
    };
  } catch (error) {
    await server?.close();
    rmSync(built, { recursive: true, force: true });
    throw error;
  }
}

/**
 * One sheet of pictures with their names, small, in rows of five.
 * @param {import("playwright-core").Browser} browser
 * @param {{ name: string, file: string }[]} pictures PNG files
 * @param {string} file
 */
export async function makeSheet(browser, pictures, file) {
  const columns = 5;
  const width = 256;
  const height = 144;
  const rows = Math.ceil(pictures.length / columns);
  const page = await browser.newPage({ viewport: { width: columns * (width + 8) + 8, height: rows * (height + 26) + 8 }, deviceScaleFactor: 1 });
  try {
    const cells = pictures
      .map(({ name, file: picture }) => `<figure><img src="${pathToFileURL(picture).href}"><figcaption>${name}</figcaption></figure>`)
      .join("");
    // A page file beside nothing else: the pictures are read from disk, not
    // carried inline (25 full pictures inline took too long to load).
    const scratch = mkdtempSync(path.join(tmpdir(), "ui-sheet-"));
    try {
      const html = path.join(scratch, "sheet.html");
      writeFileSync(
        html,
        `<!doctype html><style>body{margin:8px;background:#1b2124;color:#d8e0e0;font:12px/18px "Liberation Sans",sans-serif;display:grid;` +
          `grid-template-columns:repeat(${columns},${width}px);gap:8px}figure{margin:0}` +
          `img{display:block;width:${width}px;height:${height}px}</style>${cells}`,
      );
      await page.goto(pathToFileURL(html).href, { timeout: 120000 });
      await page.evaluate(() => Promise.all([...document.images].map((image) => image.decode())));
      await page.screenshot({ path: file, fullPage: true, timeout: 120000 });
    } finally {
      rmSync(scratch, { recursive: true, force: true });
    }
  } finally {
    await page.close();
  }
}

/**
 * @param {string} outDir
 * @param {string[]} [names]
 * @param {{ slide?: boolean, sheet?: string }} [options] slide: the picker's
 *   slide frames instead; sheet: also a sheet of all pictures, there
 * @returns {Promise<string[]>} the files written
 */
export async function takeScreenshots(outDir, names = SHOTS, { slide = false, sheet } = {}) {
  if (!slide) for (const name of names) loadState(name);
  mkdirSync(outDir, { recursive: true });
  const pictures = await startPictures();
  try {
    if (slide) return await pictures.slide(outDir);
    const written = [];
    const taken = [];
    for (const name of names) {
      const file = path.join(outDir, `${name}.png`);
      const { problems, source } = await pictures.take(name, file);
      console.log(`${shortPath(file)}  (${path.relative(repoRoot, source)})`);
      for (const problem of problems) console.log(`  page: ${problem}`);
      written.push(file);
      taken.push({ name, file });
    }
    if (sheet) {
      mkdirSync(path.dirname(sheet), { recursive: true });
      await makeSheet(pictures.browser, taken, sheet);
      console.log(shortPath(sheet));
      written.push(sheet);
    }
    return written;
  } finally {
    await pictures.close();
  }
}

if (import.meta.url === pathToFileURL(process.argv[1] ?? "").href) {
  const args = process.argv.slice(2);
  const slide = args[0] === "--slide";
  const references = args[0] === "--references";
  if (slide || references) args.shift();
  if (args.length > (references ? 0 : 1) || args[0]?.startsWith("-")) {
    console.error("usage: node tools/screenshots.mjs [--slide] [output-dir] | --references");
    process.exit(2);
  }
  try {
    if (references) {
      await takeScreenshots(REFERENCE_DIR, SHOTS, { sheet: SHEET });
    } else {
      await takeScreenshots(path.resolve(args[0] ?? path.join(repoRoot, "build/screenshots")), SHOTS, { slide });
    }
  } catch (error) {
    console.error(`screenshots failed: ${error.message}`);
    process.exit(1);
  }
}
