// Shared steps of the frame, page and catalog browser tests: one document per suite,
// fixture states shown one after another with fresh revisions, and readers
// for what the menu shows.
import { readFileSync } from "node:fs";
import { openDocument, requestKinds, sentEvents, serveDocument, serverAndBrowser, until } from "./browser_host.mjs";

/** @param {string} name a fixture file under fixtures/, without ".json" */
export function fixture(name) {
  return JSON.parse(readFileSync(new URL(`./fixtures/${name}.json`, import.meta.url), "utf8"));
}

/** Starts the server and the browser for a suite; `env.open` opens a document. */
export function browserSuite() {
  const started = serverAndBrowser(serveDocument);
  const env = {
    get server() {
      return started.server;
    },
    get browser() {
      return started.browser;
    },
    /**
     * Opens the document on a first state and waits until it is drawn.
     * @param {import("node:test").TestContext} t
     * @param {object} menu
     */
    async open(t, menu) {
      const doc = await openDocument(env.browser, env.server.url, { menu });
      t.after(() => doc.close());
      await until(() => doc.page.evaluate(() => document.getElementById("menu")?.dataset.page !== undefined), "the first drawing");
      return session(doc);
    },
  };
  return env;
}

/** @param {Awaited<ReturnType<typeof openDocument>>} doc */
function session(doc) {
  const { page, calls, script } = doc;
  let revision = 1000;
  const polls = async () => requestKinds(await calls()).filter((k) => k === "poll").length;
  return {
    page,
    calls,
    /**
     * Answers the next poll with `menu` under a fresh revision and waits until
     * it has been applied; the render step runs in the same task as the apply.
     * @param {object} menu
     */
    async show(menu) {
      revision += 1;
      const before = await polls();
      await script({ menu: { ...menu, revision } });
      await page.clock.runFor(100);
      await until(async () => (await polls()) > before, "the next poll");
    },
    /** Events sent so far, without their stamps. */
    async events() {
      return sentEvents(await calls()).map(({ instance, sequence, context, ...own }) => own);
    },
    /** Waits until `count` events have been sent and returns them. */
    async eventsAfter(count) {
      await until(async () => (await sentEvents(await calls())).length >= count, `${count} events`);
      return this.events();
    },
    /** What the rows of the menu show, in document order. */
    rows: () =>
      page.evaluate(() =>
        [...document.querySelectorAll("#menu .menu-row")].map((row) => ({
          index: Number(/** @type {HTMLElement} */ (row).dataset.index),
          label: row.querySelector(".row-label")?.textContent,
          value: row.querySelector(".row-value")?.textContent,
          disabled: /** @type {HTMLButtonElement} */ (row).disabled,
          hidden: /** @type {HTMLElement} */ (row).hidden,
          top: /** @type {HTMLElement} */ (row).style.top,
        })),
      ),
  };
}

export { until };
