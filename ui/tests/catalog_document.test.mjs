// The built document with its own catalog: catalog pages drawn from the
// session state, and the catalog layout report inside the ready report.
import assert from "node:assert/strict";
import { describe, test } from "node:test";

import { browserSkip, until } from "./browser_host.mjs";
import { browserSuite } from "./document_harness.mjs";

const STATE = { revision: 1, epoch: 0, context: null, base_revision: 1, selected: 1, scroll: 0, draft: {} };

describe("the document's catalog", { skip: browserSkip, timeout: 60000 }, () => {
  const env = browserSuite();

  test("the ready report carries the layout of the catalog rows on screen", async (t) => {
    const { page, calls } = await env.open(t, { ...STATE, page: "catalog/maps-1" });
    const reports = async () => (await calls()).filter((c) => c.name === "request" && c.args.value.op === "ui_ready");
    const [first] = await until(reports, "the first ready report");
    const { layout } = first.args.value;
    assert.equal(layout.picker, null);
    // Seven of the map list's rows are in the window, 40 px apart from 138.
    assert.deepEqual(layout.rows.map((r) => r.index), ["0", "1", "2", "3", "4", "5", "6"]);
    assert.deepEqual(layout.rows.map((r) => r.rect[1]), [138, 178, 218, 258, 298, 338, 378]);
    assert.equal(layout.rows.every((r) => r.icon === null && r.disabled === false), true);
    assert.deepEqual(layout.option_label_icon_overlaps, []);
    assert.equal(await page.locator("#app").getAttribute("data-layout"), "maps");
  });
});
