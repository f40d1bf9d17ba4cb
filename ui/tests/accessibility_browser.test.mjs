// The menus as assistive technology reads them, through the browser's own
// accessibility tree (DevTools' Accessibility domain): the rows are a list
// whose selected option is the helper's selection, named by label and value;
// the description line and the notice are live regions; the editor and the
// tips are dialogs with a labelled text field and a description.
import assert from "node:assert/strict";
import { describe, test } from "node:test";

import { browserSkip, openDocument, ROOM, serveDocument, serverAndBrowser, until } from "./browser_host.mjs";

/**
 * @typedef {{ nodeId: string, ignored: boolean, role?: { value: string }, name?: { value: string },
 *   description?: { value: string }, value?: { value: string }, properties?: { name: string, value: { value: unknown } }[],
 *   childIds?: string[], backendDOMNodeId?: number }} AXNode
 */

/** @param {import("playwright-core").Page} page */
async function accessibility(page) {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send("Accessibility.enable");
  await cdp.send("DOM.enable");
  const tree = async () => {
    const { nodes } = /** @type {{ nodes: AXNode[] }} */ (await cdp.send("Accessibility.getFullAXTree"));
    const byId = new Map(nodes.map((n) => [n.nodeId, n]));
    const prop = (/** @type {AXNode} */ n, /** @type {string} */ name) => n.properties?.find((p) => p.name === name)?.value.value;
    /** The text a node holds: its static texts, in order. @param {AXNode} n @returns {string} */
    const text = (n) =>
      n.role?.value === "StaticText"
        ? n.name?.value ?? ""
        : (n.childIds ?? []).map((id) => byId.get(id)).filter((c) => c && c.role?.value !== "InlineTextBox").map((c) => text(/** @type {AXNode} */ (c))).join("");
    const live = nodes.filter((n) => !n.ignored && prop(n, "live") !== undefined && byId.get(n.nodeId) && !nodes.some((p) => p.childIds?.includes(n.nodeId) && prop(p, "live") !== undefined));
    return { nodes: nodes.filter((n) => !n.ignored), prop, text, live };
  };
  /** The accessibility node of an element. @param {string} selector */
  const of = async (selector) => {
    const { root } = await cdp.send("DOM.getDocument", { depth: 0 });
    const { nodeId } = await cdp.send("DOM.querySelector", { nodeId: root.nodeId, selector });
    const { node } = await cdp.send("DOM.describeNode", { nodeId });
    const { nodes } = await tree();
    return nodes.find((n) => n.backendDOMNodeId === node.backendNodeId) ?? null;
  };
  return { tree, of };
}

describe("the menus in the accessibility tree", { skip: browserSkip, timeout: 60000 }, () => {
  const env = serverAndBrowser(serveDocument);

  test("the rows are a list whose selected option is the helper's selection; a new selection speaks its description", async (t) => {
    const doc = await openDocument(env.browser, env.server.url, { menu: { ...ROOM, draft: { ...ROOM.draft, comment: "Night rounds", password_length: 4 } } });
    t.after(() => doc.close());
    await until(() => doc.page.evaluate(() => document.getElementById("app")?.dataset.page === "room"), "the room page");
    const ax = await accessibility(doc.page);

    const options = async () => {
      const { nodes, prop } = await ax.tree();
      const list = nodes.find((n) => n.role?.value === "listbox");
      const all = nodes.filter((n) => n.role?.value === "option");
      return { list: list?.name?.value, names: all.map((n) => n.name?.value), selected: all.filter((n) => prop(n, "selected") === true).map((n) => n.name?.value) };
    };
    assert.deepEqual(await options(), {
      list: "Create Game",
      names: ["Game Name brask", "Password Lock 4 characters", "Conditions Casual", "Comment Night rounds", "Next"],
      selected: ["Game Name brask"],
    });
    const description = await ax.of("#description");
    const { prop } = await ax.tree();
    assert.equal(prop(/** @type {AXNode} */ (description), "live"), "polite");
    assert.equal(prop(/** @type {AXNode} */ (description), "atomic"), true);

    // A new selection, and a new name: the options' names follow the texts drawn.
    await doc.script({ menu: { ...ROOM, revision: 2, selected: 3, draft: { ...ROOM.draft, name: "Raid", comment: "Night rounds", password_length: 4 } } });
    await doc.page.clock.runFor(100);
    await until(async () => (await options()).selected[0] === "Comment Night rounds", "the new selection");
    assert.deepEqual((await options()).selected, ["Comment Night rounds"]);
    assert.equal((await options()).names[0], "Game Name Raid");
    const now = await ax.tree();
    const region = now.live.find((n) => n.backendDOMNodeId === description?.backendDOMNodeId);
    assert.ok(region, "the description line is a live region");
    assert.equal(now.text(region).replace(/\s+/g, " "), "This comment is displayed when players select this game.");
  });

  test("the notice is a live status; the tips are a dialog described by their text; the editor a dialog with a labelled field", async (t) => {
    const editor = { field: 3, text: "Night rounds", start: 0, end: 0, revision: 1, key: 1, keys: [{ label: "A", enabled: true }, { label: "Done", enabled: true }] };
    const doc = await openDocument(env.browser, env.server.url, { menu: { ...ROOM, base_revision: 2, notice: "Saved, not applied", details: "Up to 16 characters." } });
    t.after(() => doc.close());
    await until(() => doc.page.evaluate(() => !document.getElementById("tips")?.hidden), "the tips");
    const ax = await accessibility(doc.page);

    const notice = await ax.of("#notice");
    assert.equal(notice?.role?.value, "status");
    assert.equal((await ax.tree()).text(/** @type {AXNode} */ (notice)), "Saved, not applied");
    const tips = await ax.of("#tips");
    assert.deepEqual([tips?.role?.value, tips?.name?.value, tips?.description?.value], ["dialog", "Tips", "Up to 16 characters."]);
    assert.equal((await ax.tree()).nodes.some((n) => n.role?.value === "option"), false, "the menu under the tips is out of reach");

    await doc.script({ menu: { ...ROOM, revision: 2, editor } });
    await doc.page.clock.runFor(100);
    await until(() => doc.page.evaluate(() => /** @type {HTMLDialogElement} */ (document.getElementById("editor")).open), "the editor");
    const dialog = await ax.of("#editor");
    assert.deepEqual([dialog?.role?.value, dialog?.name?.value], ["dialog", "Comment"]);
    const field = await ax.of("#edit-value");
    assert.deepEqual([field?.role?.value, field?.name?.value, field?.value?.value], ["textbox", "Comment", "Night rounds"]);
    const keys = (await ax.tree()).nodes.filter((n) => n.role?.value === "button" && ["A", "Done"].includes(n.name?.value ?? ""));
    const { prop } = await ax.tree();
    assert.deepEqual(keys.map((n) => [n.name?.value, prop(n, "pressed")]), [["A", "false"], ["Done", "true"]]);
    const legend = (await ax.tree()).nodes.filter((n) => n.role?.value === "button" && ["Back", "Space", "Backspace", "Shift", "Enter"].includes(n.name?.value ?? ""));
    assert.equal(legend.length, 5, "the legend's buttons are named by their captions alone");
  });
});
