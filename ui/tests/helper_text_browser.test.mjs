// Text from the helper in the built document: every place where it reaches
// the page shows markup as literal text, and the longest texts stay inside
// the boxes they are drawn in.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { describe, test } from "node:test";

import { browserSkip, openDocument, ROOM, serveDocument, serverAndBrowser, until } from "./browser_host.mjs";

const MARKUP = `<b>x</b><img src=x onerror="window.__ran=1"><script>window.__ran=2</script>`;
const fixture = (/** @type {string} */ name) => JSON.parse(readFileSync(new URL(`fixtures/${name}.json`, import.meta.url), "utf8"));
const EDITOR = { field: 3, text: "", start: 0, end: 0, revision: 1, key: 0, keys: [{ label: "A", enabled: true }] };

describe("text from the helper in a browser", { skip: browserSkip, timeout: 120000 }, () => {
  const env = serverAndBrowser(serveDocument);

  /**
   * One row per place where helper text reaches the page: the state (or the
   * failure) that carries the text, the element that shows it and how it is read.
   * @type {{ place: string, menu?: (text: string) => object, fail?: (text: string) => object, error?: boolean, selector: string, read?: "text" | "value" | "page" }[]}
   */
  const PLACES = [
    { place: "the game name's value", menu: (text) => ({ ...ROOM, draft: { ...ROOM.draft, name: text } }), selector: '.menu-row[data-index="0"] .row-value' },
    { place: "the comment", menu: (text) => ({ ...ROOM, draft: { ...ROOM.draft, comment: text } }), selector: ".comment" },
    { place: "the notice of a saved state", menu: (text) => ({ ...ROOM, base_revision: 2, notice: text }), selector: "#notice" },
    { place: "the error of a reply", menu: () => ROOM, error: true, selector: "#notice" },
    { place: "the text of a failed request", fail: (text) => ({ request: text }), selector: "#notice" },
    { place: "the tips body", menu: (text) => ({ ...ROOM, details: text }), selector: "#tips-body" },
    { place: "a key caption", menu: (text) => ({ ...ROOM, editor: { ...EDITOR, keys: [{ label: text, enabled: true }] } }), selector: '#osk-grid button[data-key="0"]' },
    { place: "the editor's text", menu: (text) => ({ ...ROOM, editor: { ...EDITOR, text } }), selector: "#edit-value", read: "value" },
    { place: "a page name the document does not know", menu: (text) => ({ ...ROOM, page: text, context: { page: text, revision: 1 } }), selector: "#app", read: "page" },
  ];

  for (const { place, menu, fail, error, selector, read = "text" } of PLACES) {
    test(`${place} shows markup as literal text and adds no element`, async (t) => {
      /** @param {string} text */
      const show = async (text) => {
        const doc = await openDocument(env.browser, env.server.url, { menu: menu?.(text) ?? ROOM, fail: fail?.(text) });
        t.after(() => doc.close());
        if (error) await doc.script({ error: text });
        const shown = await until(
          async () =>
            (await doc.page.clock.runFor(100)) ??
            doc.page.evaluate(
              ([sel, how, want]) => {
                const element = document.querySelector(sel);
                if (!element) return null;
                const value =
                  how === "value" ? /** @type {HTMLTextAreaElement} */ (element).value : how === "page" ? /** @type {HTMLElement} */ (element).dataset.page : element.textContent;
                return value === want ? value : null;
              },
              [selector, read, text],
            ),
          `${place} showing ${text}`,
        );
        await doc.page.clock.runFor(300);
        const facts = await doc.page.evaluate(() => ({
          elements: document.querySelectorAll("*").length,
          added: document.querySelectorAll('img[src="x"], script:not([src])').length + [...document.querySelectorAll("b")].filter((b) => b.textContent === "x").length,
          ran: /** @type {any} */ (window).__ran ?? null,
        }));
        return { shown, ...facts };
      };
      const plain = await show("plain x");
      const marked = await show(MARKUP);
      assert.equal(marked.shown, MARKUP, "shown as it came");
      assert.equal(marked.added, 0, "no element of the markup's");
      assert.equal(marked.ran, null, "no script of the markup's ran");
      assert.equal(marked.elements, plain.elements, "as many elements as with a plain text");
    });
  }

  /**
   * The longest texts of the reference pictures, and the boxes they must stay
   * in: every line of the text lies inside its box, or the box clips it and
   * fades it out.
   */
  const BOXES = [
    { state: "room-tips-longest", box: "#tips-body", clear: "#tips-close" },
    { state: "room-longest", box: ".comment", lines: 3 },
    { state: "editor-longest", box: "#osk-grid button" },
  ];

  for (const { state, box, clear, lines } of BOXES) {
    test(`${state}: the text stays inside ${box}`, async (t) => {
      const doc = await openDocument(env.browser, env.server.url, { menu: fixture(state) });
      t.after(() => doc.close());
      await until(() => doc.page.evaluate((sel) => document.querySelector(sel)?.textContent !== "" && document.querySelector(sel) !== null, box), box);
      await doc.page.evaluate(() => document.fonts.ready);
      await doc.page.clock.runFor(200);
      const boxes = await doc.page.evaluate(
        ([sel, clearOf]) =>
          [...document.querySelectorAll(sel)].map((element) => {
            const outer = element.getBoundingClientRect();
            const range = document.createRange();
            range.selectNodeContents(element);
            const rects = [...range.getClientRects()].filter((r) => r.width > 0 && r.height > 0);
            // A glyph box may stand above its line's box; the line's middle may not leave the box.
            const inside = rects.every((r) => r.left >= outer.left - 0.5 && r.right <= outer.right + 0.5 && (r.top + r.bottom) / 2 >= outer.top && (r.top + r.bottom) / 2 <= outer.bottom);
            const style = getComputedStyle(element);
            const faded = style.overflow !== "visible" && (style.maskImage ?? style.webkitMaskImage ?? "none") !== "none";
            const other = clearOf ? document.querySelector(clearOf)?.getBoundingClientRect() : null;
            return {
              text: element.textContent,
              inside,
              faded,
              lines: new Set(rects.map((r) => Math.round(r.top))).size,
              overlapsClear: other ? rects.some((r) => r.bottom > other.top && r.left < other.right && r.right > other.left) : false,
            };
          }),
        [box, clear ?? null],
      );
      assert.ok(boxes.length > 0);
      for (const found of boxes) {
        assert.ok(found.inside || found.faded, `${JSON.stringify(found.text)} stays inside its box or fades out at its edge`);
        assert.equal(found.overlapsClear, false, `${JSON.stringify(found.text)} keeps clear of ${clear}`);
        if (lines) assert.ok(found.lines <= lines, `${found.lines} lines in a box of ${lines}`);
      }
      // Only a caption that cannot fit even at the smallest size fades.
      assert.ok(boxes.filter((b) => !b.inside).length <= 1, "every other text fits");
    });
  }

  test("control characters and lone surrogates in a name show as the placeholder, one for each", async (t) => {
    // A lone surrogate is no strict JSON, so no fixture file holds one; the state is the test's own.
    const name = "Raid\u0000\u0007\u001b\u007f\ud800WWWWWWW";
    const doc = await openDocument(env.browser, env.server.url, { menu: { ...ROOM, draft: { ...ROOM.draft, name } } });
    t.after(() => doc.close());
    const value = await until(() => doc.page.evaluate(() => document.querySelector('.menu-row[data-index="0"] .row-value')?.textContent), "the name");
    assert.equal(value, "Raid\uFFFD\uFFFD\uFFFD\uFFFD\uFFFDWWWWWWW");
    // The game face carries the placeholder: no other face is asked for it.
    const inFace = await doc.page.evaluate(async () => {
      await document.fonts.ready;
      const face = [...document.fonts].find((f) => f.family.replace(/"/g, "") === "GameRodin" && f.weight === "400");
      return face ? face.status === "loaded" && document.fonts.check('16px GameRodin', "\uFFFD") : false;
    });
    assert.equal(inFace, true);
  });
});
