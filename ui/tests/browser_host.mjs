// Browser test fixture: the built document served from a local server, a
// headless Chromium, and a fake host marker injected before the page's own
// script that answers the native commands from a script and records them.
import { existsSync, mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before } from "node:test";

import { buildUi } from "../../tools/build-ui.mjs";
import { serveFolder } from "../../tools/local-server.mjs";

export { listenLocally, serveFolder } from "../../tools/local-server.mjs";

export const CHROMIUM = "/usr/bin/chromium";

/** Why the browser tests cannot run here, or false when they can. */
export const browserSkip = existsSync(CHROMIUM)
  ? false
  : `browser tests skipped: no Chromium at ${CHROMIUM} (install the Debian package "chromium")`;

/** Builds the document into a temporary folder and serves it on 127.0.0.1. */
export async function serveDocument() {
  const dir = mkdtempSync(path.join(tmpdir(), "ui-browser-"));
  await buildUi({ outDir: dir });
  return serveFolder(dir, { "cache-control": "no-store" });
}

/**
 * A server and the browser for the tests of the enclosing suite: both start
 * before its first test and end after its last. The returned object holds
 * them once started.
 * @template {{ url: string, close(): Promise<void> }} S
 * @param {() => Promise<S>} serve
 * @returns {{ server: S, browser: import("playwright-core").Browser }}
 */
export function serverAndBrowser(serve) {
  const env = { server: /** @type {any} */ (null), browser: /** @type {any} */ (null) };
  before(async () => {
    env.server = await serve();
    env.browser = await launchChromium();
  });
  after(async () => {
    await env.browser?.close();
    await env.server?.close();
  });
  return env;
}

/** Launches the system Chromium headless; playwright-core brings no browser of its own. */
export async function launchChromium() {
  const { chromium } = await import("playwright-core");
  return chromium.launch({
    executablePath: CHROMIUM,
    headless: true,
    // No WebGL: these tests run the document's clock forward by the minute,
    // and a software-drawn background on every faked frame would swamp them.
    // The background has its own tests (scene_harness.mjs).
    args: ["--no-sandbox", "--disable-background-networking", "--disable-gpu", "--disable-webgl", "--disable-dev-shm-usage"],
  });
}

/**
 * The fake host, run in the page before its script, after every load. It
 * answers from `window.__fake` (which the test may change at any time) and
 * keeps its record of calls in sessionStorage, so that it survives a reload.
 * Rejections are plain strings, as the real marker's are.
 * @param {{ menu: object, running?: boolean, newBundle?: boolean, updateNotice?: string }} config
 */
function fakeHost(config) {
  const fake = {
    menu: config.menu,
    running: config.running ?? true,
    error: undefined,
    /** command name -> error text to reject with */
    fail: {},
    listeners: new Map(),
  };
  const record = (entry) => {
    const log = JSON.parse(sessionStorage.getItem("fake-calls") ?? "[]");
    log.push(entry);
    sessionStorage.setItem("fake-calls", JSON.stringify(log));
  };
  const reply = () => {
    const value = { menu: { ...fake.menu, server_time: Date.now() }, host: { running: fake.running, applied_revision: 1 } };
    if (fake.error !== undefined) value.error = fake.error;
    return value;
  };
  const answer = (name, args) => {
    if (name in fake.fail) throw fake.fail[name];
    switch (name) {
      case "resume": {
        // As the host: the draft the last document handed over, once.
        const draft = JSON.parse(sessionStorage.getItem("fake-draft") ?? "null");
        sessionStorage.removeItem("fake-draft");
        return draft;
      }
      case "handoff":
        sessionStorage.setItem("fake-draft", JSON.stringify(args.draft));
        return null;
      case "auto_connect":
        return null;
      case "request":
        return args.value.op === "ui_ready" ? null : reply();
      case "update_notice":
        // The host hands the reason to the first document only.
        if (config.updateNotice === undefined || sessionStorage.getItem("fake-noticed")) return null;
        sessionStorage.setItem("fake-noticed", "1");
        return config.updateNotice;
      case "sync_ui":
        // The first check of the tab installs a bundle, later ones find nothing new.
        if (!config.newBundle || sessionStorage.getItem("fake-synced")) return false;
        sessionStorage.setItem("fake-synced", "1");
        return true;
      default:
        throw `unknown command ${name}`;
    }
  };
  window.__fake = fake;
  window.tessarinHost = {
    invoke(name, args) {
      // Read every 35 ms; answered without a pad so the web fallback runs, and not recorded.
      if (name === "controller_state") return Promise.resolve({ backend: "web", connected: false, buttons: [] });
      record({ name, args: args ?? null, at: Date.now() });
      try {
        return Promise.resolve(answer(name, args));
      } catch (failure) {
        return Promise.reject(failure);
      }
    },
    listen(name, handler) {
      fake.listeners.set(name, handler);
    },
  };
}

/** The session state the fake host answers with unless a test changes it. */
export const ROOM = {
  page: "room",
  revision: 1,
  epoch: 0,
  context: { page: "room", revision: 1 },
  base_revision: 1,
  selected: 0,
  scroll: 0,
  draft: { name: "brask", password_length: 0, condition: 0, comment: "" },
};

/**
 * A page with a fake clock and, unless `host` is false, the fake host.
 * @param {import("playwright-core").Browser} browser
 * @param {string} url
 * @param {{ host?: boolean, menu?: object, running?: boolean, newBundle?: boolean, fail?: object, updateNotice?: string }} [options]
 */
export async function openDocument(browser, url, { host = true, menu = ROOM, running = true, newBundle = false, fail, updateNotice } = {}) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 720 } });
  const page = await context.newPage();
  // Time stands still until a test runs the clock.
  const start = new Date("2026-03-07T10:05:00Z");
  // The installed clock runs in real time until the pause; starting it a
  // minute early keeps a slow machine from passing `start` before the pause.
  await page.clock.install({ time: start.getTime() - 60_000 });
  await page.clock.pauseAt(start);
  if (host) {
    await page.addInitScript(fakeHost, { menu, running, newBundle, updateNotice });
    if (fail) await page.addInitScript((f) => Object.assign(window.__fake.fail, f), fail);
  }
  await page.goto(url);
  return {
    page,
    close: () => context.close(),
    /** Every host call so far, across reloads. */
    calls: () => page.evaluate(() => JSON.parse(sessionStorage.getItem("fake-calls") ?? "[]")),
    /** Changes the fake host's answers. */
    script: (change) => page.evaluate((c) => Object.assign(window.__fake, c), change),
  };
}

/**
 * Waits (in real time, briefly) until `check` returns a truthy value.
 * @template T
 * @param {() => Promise<T>} check
 * @param {string} what
 * @returns {Promise<T>}
 */
export async function until(check, what, limit = 5000) {
  const end = Date.now() + limit;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 10));
  }
}

/** @param {{ name: string, args: any }[]} calls */
export function requestKinds(calls) {
  return calls
    .filter((c) => c.name === "request")
    .map(({ args: { value } }) => (value.op === "ui_ready" ? "ui_ready" : value.event ? "event" : "poll"));
}

/** @param {{ name: string, args: any }[]} calls */
export function sentEvents(calls) {
  return calls.filter((c) => c.name === "request" && c.args.value.event).map((c) => c.args.value.event);
}
