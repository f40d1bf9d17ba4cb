// Catalog pages, the rotation table and the layout report in headless
// Chromium, drawn by the shell from fixture states over the small catalog.
import assert from "node:assert/strict";
import { describe, test } from "node:test";

import { browserSkip, serverAndBrowser } from "./browser_host.mjs";
import { serveCatalogFixture } from "./catalog_harness.mjs";

const BASE = { revision: 1, epoch: 0, context: null, selected: 0, scroll: 0, draft: {} };
/** A mask with item 22 (weapon number 118) and weapon 3 restricted. */
const MASK = Array.from({ length: 16 }, (_, i) => (i === 14 ? 1 << 6 : i === 0 ? 1 << 3 : 0));
const ROTATION = [
  { rule: 1, map: 5, drebin: true },
  { rule: 0, map: 6, drebin: false },
  { rule: 1, map: 7, drebin: false },
  { rule: 9, map: 99, drebin: false },
];

describe("catalog pages in a browser", { skip: browserSkip, timeout: 120000 }, () => {
  const env = serverAndBrowser(serveCatalogFixture);

  async function open(t) {
    const context = await env.browser.newContext({ viewport: { width: 1280, height: 720 } });
    t.after(() => context.close());
    const page = await context.newPage();
    const errors = [];
    page.on("pageerror", (error) => errors.push(error.message));
    await page.goto(env.server.url);
    await page.waitForFunction(() => "fixtureReady" in window);
    const show = (state) => page.evaluate((s) => window.show(s), { ...BASE, ...state });
    return { page, errors, show };
  }

  /** The catalog rows of the page (or of a container selector). */
  const rowsOf = (page, scope = "#menu > .catalog-rows") =>
    page.evaluate(
      (selector) =>
        [...document.querySelectorAll(`${selector} > .catalog-row`)].map((row) => ({
          index: Number(row.dataset.index),
          hidden: row.hidden,
          left: row.style.left,
          top: row.style.top,
          disabled: row.disabled,
          label: row.getAttribute("aria-label"),
          pressed: row.getAttribute("aria-pressed"),
          restricted: row.classList.contains("restricted"),
          lock: row.querySelector(".restriction-state") ? !row.querySelector(".restriction-state").hidden : null,
          selected: row.classList.contains("selected"),
          badge: row.querySelector(".option-icon")?.dataset.sprite ?? null,
        })),
      scope,
    );

  test("a map list: heading, rule, preview and dimension lines follow the selected map", async (t) => {
    const { page, show, errors } = await open(t);
    await show({ page: "catalog/maps-1", selected: 0 });
    const read = () =>
      page.evaluate(() => {
        const preview = document.querySelector("#menu > .map-preview");
        const box = document.querySelector("#menu > .map-dimensions");
        return {
          rule: document.querySelector("#menu > .map-rule")?.textContent,
          previewHidden: preview.hidden,
          preview: [preview.style.backgroundImage, preview.style.backgroundPosition, preview.style.width, preview.style.height, preview.style.left, preview.style.top],
          boxTop: box.style.top,
          map: box.dataset.map,
          lines: [...box.children].map((s) => [s.dataset.text, s.style.top]),
          first: box.firstElementChild,
        };
      });
    const first = await read();
    assert.equal(first.rule, "Team Deathmatch");
    assert.equal(first.previewHidden, false);
    assert.deepEqual(first.preview, ['url("/game/map-113.png")', "-288px -152px", "288px", "152px", "353px", "173px"]);
    assert.deepEqual(first.lines, [["H:015", "95px"], ["D:080", "108px"], ["W:100", "121px"], ["HARBOR YARD", "138px"]]);
    assert.equal(first.map, "5");
    // Another row of the same map keeps the lines; a map without a preview hides it.
    const kept = await page.evaluate(() => {
      const span = document.querySelector("#menu > .map-dimensions > span");
      window.show({ revision: 2, page: "catalog/maps-1", selected: 5, scroll: 0, draft: {} });
      return span === document.querySelector("#menu > .map-dimensions > span");
    });
    assert.equal(kept, true);
    await show({ page: "catalog/maps-1", selected: 3 });
    const far = await read();
    assert.equal(far.previewHidden, true);
    assert.deepEqual(far.lines, [["FAR RIDGE", "95px"]]);
    await show({ page: "catalog/maps-1", selected: 4 });
    assert.deepEqual((await read()).lines, [["", "95px"]]);
    // The list window: rows 0 to 6 at 40 px from 138, the rest hidden.
    const rows = await rowsOf(page);
    assert.deepEqual(rows.map((r) => (r.hidden ? null : r.top)), ["138px", "178px", "218px", "258px", "298px", "338px", "378px", null, null]);
    assert.equal(rows[0].label, "Inspect Harbor Yard");
    assert.deepEqual(errors, []);
  });

  test("a map list under a picker: the preview sits by the edited rotation row", async (t) => {
    const { page, show } = await open(t);
    const top = async (frame) => {
      await show({ page: "catalog/maps-1", selected: 1, rotation: ROTATION, rotation_frame: frame, selection_epoch: 0 });
      return page.evaluate(() => [document.querySelector("#menu > .map-preview").style.top, document.querySelector("#menu > .map-dimensions").style.top]);
    };
    assert.deepEqual(await top({ selected: 5, scroll: 0 }), ["182px", "182px"]);
    assert.deepEqual(await top({ selected: 2, scroll: 0 }), ["253px", "253px"]);
  });

  test("a weapon grid: placement, restriction marks and labels", async (t) => {
    const { page, show } = await open(t);
    await show({ page: "catalog/weapons-0", scroll: 5, selected: 7, draft: { common: { weapon_mask: MASK } }, weapon_editable: true });
    const rows = await rowsOf(page);
    assert.deepEqual([rows[7].hidden, rows[7].left, rows[7].top], [false, "536px", "176px"]);
    assert.equal(rows[4].hidden, true);
    assert.deepEqual([rows[4].restricted, rows[4].lock, rows[4].pressed, rows[4].label], [true, true, "true", "Unlock Rifle 3"]);
    assert.deepEqual([rows[5].restricted, rows[5].lock, rows[5].pressed, rows[5].label], [false, false, "false", "Lock Rifle 4"]);
    // Item 22 is bit 6 of element 14.
    assert.deepEqual([rows[20].restricted, rows[20].lock, rows[20].label], [true, true, "Unlock Smoke Pot"]);
    // No weapon number: no pressed state, never restricted.
    assert.deepEqual([rows[21].restricted, rows[21].pressed], [false, null]);
    assert.deepEqual([rows[0].disabled, rows[1].disabled], [false, false]);
    const parts = await page.evaluate(() => ({
      art: (() => {
        const art = document.querySelector("#menu .catalog-row[data-index='2'] .weapon-art");
        return [art.style.width, art.style.height, art.style.getPropertyValue("--icon-scale"), art.style.maskPosition || art.style.webkitMaskPosition];
      })(),
      tabs: [...document.querySelectorAll("#menu > .catalog-tabs > button")].map((b) => [b.textContent, b.getAttribute("aria-label")]),
      heading: document.querySelector("#menu > .catalog-heading").textContent,
    }));
    // 240 x 80 fits 172 x 48 at 0.6.
    assert.deepEqual(parts.art, ["240px", "80px", "0.6", "0px -48px"]);
    assert.deepEqual(parts.tabs, [["L1", "previous-tab"], ["R1", "next-tab"]]);
    assert.equal(parts.heading, "PRIMARY");
    await page.click("#menu > .catalog-tabs > button:last-child");
    assert.deepEqual(await page.evaluate(() => window.raised), [{ action: "next-tab" }]);

    // Not editable: everything is inspected; without a mask nothing is locked.
    await show({ page: "catalog/weapons-0", scroll: 0, selected: 2, draft: {} });
    const plain = await rowsOf(page);
    assert.deepEqual([plain[0].disabled, plain[0].label, plain[4].label, plain[4].restricted], [true, "Inspect All Unlock", "Inspect Rifle 3", false]);
  });

  test("a two-row weapon screen stays disabled even when editable", async (t) => {
    const { page, show } = await open(t);
    await show({ page: "catalog/weapons-dp-4", weapon_editable: true, draft: { common: { weapon_mask: MASK } } });
    assert.deepEqual((await rowsOf(page)).map((r) => r.disabled), [true, true]);
  });

  test("weapon information over its grid: page label, tab buttons, grades, the list beneath", async (t) => {
    const { page, show } = await open(t);
    const underlay = { page: "catalog/weapons-0", selected: 4, scroll: 0 };
    await show({ page: "catalog/weapon-info-w3-0", underlay, draft: { common: { weapon_mask: MASK } } });
    const read = () =>
      page.evaluate(() => {
        const section = document.querySelector("#menu > section.weapon-info");
        const button = (name) => {
          const b = section.querySelector(`button.${name}`);
          return [b.textContent, b.hidden, b.disabled];
        };
        return {
          role: section.getAttribute("role"),
          name: section.getAttribute("aria-label"),
          heading: section.querySelector("h2").textContent,
          body: section.querySelector(".weapon-info-body").textContent,
          page: section.querySelector(".weapon-info-page").textContent,
          previous: button("previous-tab"),
          next: button("next-tab"),
          grades: [...section.querySelectorAll("aside.weapon-grades > div")].map((d) => d.textContent),
          inert: document.querySelector("#menu > .weapon-info-background").inert,
        };
      });
    const first = await read();
    assert.deepEqual(
      { ...first, grades: undefined },
      {
        role: "dialog",
        name: "Rifle 3",
        heading: "Rifle 3",
        body: "A steady rifle.\nGood at range.",
        page: "1/2",
        previous: ["◀ L1", true, true],
        next: ["R1 ▶", false, false],
        grades: undefined,
        inert: true,
      },
    );
    assert.deepEqual(first.grades, ["DMG  S", "DST  A", "PNT  B", "STB  -", "RLD  ", "LKD  E"]);
    // The grid beneath: marked at the underlay's row, its weapons locked from the mask, not editable.
    const beneath = await rowsOf(page, "#menu > .weapon-info-background > .catalog-rows");
    assert.deepEqual(beneath.filter((r) => r.selected).map((r) => r.index), [4]);
    assert.deepEqual([beneath[4].restricted, beneath[4].label], [true, "Inspect Rifle 3"]);
    await page.click("#menu > section.weapon-info button.next-tab");
    assert.deepEqual(await page.evaluate(() => window.raised), [{ action: "next-tab" }]);

    await show({ page: "catalog/weapon-info-w3-1", underlay });
    const last = await read();
    assert.deepEqual([last.page, last.previous, last.next, last.grades], ["2/2", ["◀ L1", false, false], ["R1 ▶", true, true], []]);
  });

  test("map layouts: floors drawn, their names, the controls and the close button", async (t) => {
    const { page, show } = await open(t);
    const underlay = { page: "catalog/maps-1", selected: 0, scroll: 0 };
    const read = async (name) => {
      await show({ page: `catalog/${name}`, underlay });
      return page.evaluate(() => {
        const overlay = document.querySelector("#menu > section.map-layout-overlay");
        const controls = overlay.querySelector(".map-floor-controls");
        return {
          label: overlay.getAttribute("aria-label"),
          layers: [...overlay.querySelectorAll(".map-floor-drawing > .map-floor-layer:not(.grid)")].map((l) => [
            l.style.maskImage || l.style.webkitMaskImage,
            // Style values keep six digits.
            Math.round(Number(l.style.opacity) * 1e4) / 1e4,
          ]),
          grid: overlay.querySelector(".map-floor-drawing > .map-floor-layer.grid:last-child")?.style.maskImage ?? null,
          caption: overlay.querySelector(".map-floor-caption").innerText,
          controls: controls
            ? [...controls.children].map((c) => (c.tagName === "BUTTON" ? [c.getAttribute("aria-label"), c.disabled] : c.textContent))
            : null,
          close: [overlay.querySelector("button.map-floor-close").getAttribute("aria-label"), overlay.querySelector("button.map-floor-close").title],
          background: document.querySelector("#menu > .map-layout-background")?.inert,
        };
      });
    };
    const near = Math.round((127 / 128) * 1e4) / 1e4;
    const faint = 0.25;
    const basement0 = await read("layout-5-0");
    assert.deepEqual(basement0.layers, [['url("/game/floor-050.png")', near], ['url("/game/floor-051.png")', faint]]);
    assert.equal(basement0.grid, 'url("/game/floor-grid.png")');
    assert.deepEqual(basement0.controls, [["Previous floor", true], "LEVEL-1", ["Next floor", false]]);
    assert.equal(basement0.caption, "MAP\nHarbor Yard");
    assert.deepEqual(basement0.close, ["Close map layout", "Close map layout"]);
    assert.equal(basement0.label, "Map layout");
    assert.equal(basement0.background, true);

    const basement1 = await read("layout-5-1");
    assert.deepEqual(basement1.layers.map((l) => l[1]), [faint, near]);
    assert.equal(basement1.controls?.[1], "LEVEL  1");
    const top = await read("layout-5-2");
    assert.deepEqual(top.controls, [["Previous floor", false], "LEVEL  2", ["Next floor", true]]);

    const plain1 = await read("layout-6-1");
    assert.equal(plain1.controls?.[1], "LEVEL  2");
    assert.deepEqual(plain1.layers.map((l) => l[1]), [faint, near]);

    const single = await read("layout-7-0");
    assert.equal(single.controls, null);
    assert.equal(single.layers.length, 1);

    await page.click("#menu button.map-floor-close");
    assert.deepEqual(await page.evaluate(() => window.raised), [{ action: "back" }]);
    // The list beneath is marked at the underlay's row.
    const beneath = await rowsOf(page, "#menu > .map-layout-background > .catalog-rows");
    assert.deepEqual(beneath.filter((r) => r.selected).map((r) => r.index), [0]);
  });

  test("map options: badges on rows 1 and 2 only, the list by the edited row, choices", async (t) => {
    const { page, show } = await open(t);
    await show({ page: "catalog/options-1-5", selected: 0, rotation: ROTATION, rotation_frame: { selected: 2, scroll: 0 }, choices: [0, 2] });
    const rows = await rowsOf(page);
    assert.deepEqual(rows.map((r) => r.badge), [null, "option0", "option1", null, null]);
    assert.deepEqual(rows.map((r) => (r.hidden ? null : r.top)), ["254px", "294px", "334px", "374px", null]);
    assert.deepEqual(rows.map((r) => r.disabled), [false, true, false, true, true]);
    // Without choices only the link can be chosen.
    await show({ page: "catalog/options-1-5", selected: 0, rotation: ROTATION, rotation_frame: { selected: 2, scroll: 0 } });
    assert.deepEqual((await rowsOf(page)).map((r) => r.disabled), [false, true, true, true, true]);
    assert.equal(await page.evaluate(() => document.querySelectorAll("#menu > .picker-table > .rotation-table").length), 1);
  });

  test("a preview screen: the column head and the Next row pinned", async (t) => {
    const { page, show } = await open(t);
    await show({ page: "catalog/preview-1-5", scroll: 1, selected: 1 });
    const rows = await rowsOf(page);
    assert.deepEqual([rows[1].top, rows[1].hidden], ["456px", false]);
    assert.equal(await page.evaluate(() => document.querySelector("#menu .catalog-row[data-index='1']").classList.contains("next-row")), true);
  });

  test("a preview's column heads stand over the game line's rule and map, at either size of the line", async (t) => {
    const { page, show } = await open(t);
    for (const selected of [0, 1]) {
      await show({ page: "catalog/preview-1-5", scroll: 0, selected });
      const columns = await page.evaluate(() => {
        const left = (/** @type {Element | null} */ node) => (node ? Math.round(node.getBoundingClientRect().left) : null);
        const heads = [...document.querySelectorAll("#menu > .rotation-head > span")];
        const line = document.querySelector("#menu .catalog-row[data-index='0']");
        const value = line?.querySelector(".row-value");
        // Where the map name's text starts inside its slot.
        const range = document.createRange();
        if (value?.firstChild) range.selectNodeContents(value.firstChild);
        return {
          heads: heads.map((head) => head.textContent),
          rule: [left(heads[0]), left(line?.querySelector(".game-rule") ?? null)],
          map: [left(heads[1]), value?.firstChild ? Math.round(range.getBoundingClientRect().left) : null],
          text: line?.textContent,
        };
      });
      assert.deepEqual(columns.heads, ["RULE", "MAP", "OPTIONS"]);
      assert.equal(columns.rule[0], columns.rule[1], `RULE over the rule (selected ${selected})`);
      assert.equal(columns.map[0], columns.map[1], `MAP over the map name (selected ${selected})`);
      assert.match(String(columns.text), /^01Team Deathmatch/);
    }
  });

  test("a screen's heading is never printed over one of its rows", async (t) => {
    const { page, show } = await open(t);
    // The settings screen's second row names the rule where the heading
    // stood; the common settings list starts where the heading stood.
    const screens = ["catalog/settings-1", "catalog/common-readonly", "catalog/rule-1", "catalog/preview-1-5", "catalog/weapons-0", "catalog/rules"];
    for (const name of screens) {
      await show({ page: name, scroll: 0, selected: 0 });
      const overlaps = await page.evaluate(() => {
        const heading = document.querySelector("#menu > .catalog-heading");
        if (!heading || !heading.checkVisibility() || heading.textContent === "") return [];
        const h = heading.getBoundingClientRect();
        return [...document.querySelectorAll("#menu .menu-row .row-label")]
          .filter((label) => label.checkVisibility())
          .filter((label) => {
            const r = label.getBoundingClientRect();
            // Line boxes are taller than their letters: a few pixels of them may meet.
            return r.left < h.right && h.left < r.right && Math.min(r.bottom, h.bottom) - Math.max(r.top, h.top) > 10;
          })
          .map((label) => label.textContent);
      });
      assert.deepEqual(overlaps, [], name);
    }
  });

  test("the layout report lists only rows that are rendered", async (t) => {
    const { page, show } = await open(t);
    await show({ page: "rotation", rotation: ROTATION });
    assert.equal(await page.evaluate(() => window.report()), null);

    await show({ page: "catalog/maps-1", scroll: 0 });
    const list = await page.evaluate(() => window.report());
    assert.equal(list.picker, null);
    assert.deepEqual(list.rows.map((r) => r.index), ["0", "1", "2", "3", "4", "5", "6"]);
    assert.deepEqual(list.rows[1].rect.slice(1, 2), [178]);
    assert.equal(list.rows[0].icon, null);
    assert.equal(list.body.length, 4);

    // Under a picker the wheel shows seven of the nine maps; the others are hidden.
    await show({ page: "catalog/maps-1", selected: 4, rotation: ROTATION, rotation_frame: { selected: 1, scroll: 0 }, selection_epoch: 0 });
    // Selected 4 on row 1 of the table: maps 3 to 8 and 0 on the wheel, 1 and 2 off it.
    await page.waitForFunction(
      () => [...document.querySelectorAll("#menu .catalog-row")].filter((r) => r.hidden).map((r) => r.dataset.index).join() === "1,2",
    );
    const wheel = await page.evaluate(() => window.report());
    assert.equal(wheel.picker.anchor, 1);
    assert.equal(wheel.rows.length, 7);
    const hidden = await page.evaluate(() => [...document.querySelectorAll("#menu .catalog-row")].filter((r) => r.hidden).map((r) => r.dataset.index));
    assert.equal(wheel.rows.some((r) => hidden.includes(r.index)), false);

    await show({ page: "catalog/options-1-5", selected: 0, rotation: ROTATION, rotation_frame: { selected: 2, scroll: 0 } });
    const options = await page.evaluate(() => window.report());
    assert.deepEqual(options.rows.map((r) => r.index), ["0", "1", "2", "3"]);
    assert.deepEqual(options.rows.map((r) => r.icon !== null), [false, true, true, false]);
    assert.deepEqual(options.rows.map((r) => r.disabled), [false, true, true, true]);
    assert.deepEqual(options.option_label_icon_overlaps, []);
  });
});

describe("the rotation table in a browser", { skip: browserSkip, timeout: 120000 }, () => {
  const env = serverAndBrowser(serveCatalogFixture);

  async function open(t) {
    const context = await env.browser.newContext({ viewport: { width: 1280, height: 720 } });
    t.after(() => context.close());
    const page = await context.newPage();
    await page.goto(env.server.url);
    await page.waitForFunction(() => "fixtureReady" in window);
    const show = (state) => page.evaluate((s) => window.show(s), { ...BASE, ...state });
    const table = (scope = "#menu > .rotation-table") =>
      page.evaluate((selector) => {
        const root = document.querySelector(selector);
        const slots = [...root.querySelectorAll(":scope > .rotation-row")].map((row) => ({
          hidden: row.hidden,
          top: row.style.top,
          selected: row.classList.contains("selected"),
          current: row.getAttribute("aria-current"),
          empty: row.classList.contains("empty"),
          owner: row.classList.contains("action-owner"),
          opacity: row.style.opacity,
          number: row.querySelector(".rotation-number").dataset.text,
          cells: ["rule", "map", "option"].map((c) => {
            const cell = row.querySelector(`.rotation-${c}`);
            return cell.style.visibility === "hidden" ? null : cell.textContent;
          }),
        }));
        const next = root.querySelector(":scope > .next-row");
        const thumb = root.querySelector(":scope > .rotation-scroll > i");
        return {
          slots,
          next: [next.classList.contains("selected"), next.style.opacity],
          thumb: [parseFloat(thumb.style.height), parseFloat(thumb.style.top)],
          inert: root.inert,
          head: [...root.querySelectorAll(":scope > .rotation-head > span")].map((s) => s.dataset.text),
          description: document.getElementById("description").textContent,
        };
      }, scope);
    return { page, show, table };
  }

  test("an empty rotation: one empty slot, the thumb fills the bar", async (t) => {
    const { show, table } = await open(t);
    await show({ page: "rotation", rotation: [], selected: 0 });
    const read = await table();
    assert.deepEqual(read.slots.filter((s) => !s.hidden).map((s) => [s.number, s.cells, s.empty, s.top]), [["01", ["----", "----", ""], true, "134px"]]);
    assert.deepEqual(read.thumb, [326, 0]);
    assert.deepEqual(read.head, ["RULE", "MAP", "OPTIONS"]);
    assert.equal(read.inert, false);
    assert.equal(read.description, "Edit the game rotation.");
  });

  test("entries, fifteen of them scrolled, and Next selected", async (t) => {
    const { show, table } = await open(t);
    await show({ page: "rotation", rotation: ROTATION, selected: 1 });
    const four = await table();
    assert.deepEqual(four.slots.slice(0, 5).map((s) => s.cells), [
      ["Team Deathmatch", "Harbor Yard", "DP"],
      ["Deathmatch", "Glass Works", ""],
      ["Team Deathmatch", "Salt Flats", ""],
      ["Unsupported rule", "----", ""],
      ["----", "----", ""],
    ]);
    assert.deepEqual(four.slots.map((s) => s.selected), four.slots.map((_, k) => k === 1));

    const fifteen = Array.from({ length: 15 }, (_, k) => ({ rule: k % 2, map: 5, drebin: false }));
    await show({ page: "rotation", rotation: fifteen, selected: 10, scroll: 8 });
    const full = await table();
    assert.deepEqual(full.slots.flatMap((s, k) => (s.hidden ? [] : [k])), [8, 9, 10, 11, 12, 13, 14]);
    assert.equal(full.slots.some((s) => s.empty), false);
    assert.ok(Math.abs(full.thumb[0] - 152.13) < 0.01 && Math.abs(full.thumb[1] - 173.87) < 0.01, String(full.thumb));
    assert.equal(full.slots[8].top, "134px");

    await show({ page: "rotation", rotation: ROTATION, selected: 15 });
    const next = await table();
    assert.deepEqual(next.next, [true, "1"]);
    assert.equal(next.slots.some((s) => s.selected), false);
    assert.equal(next.description, "Proceed to rule settings.");
  });

  test("the action menu: below or above its owner, the choices in order", async (t) => {
    const { page, show, table } = await open(t);
    const menu = () =>
      page.evaluate(() => {
        const element = document.querySelector("#menu > .rotation-actions");
        return {
          role: element.getAttribute("role"),
          top: element.style.top,
          height: element.style.height,
          above: element.classList.contains("above"),
          items: [...element.children].map((i) => (i.hidden ? null : [i.querySelector(".row-label").textContent, i.style.top, i.classList.contains("selected"), i.getAttribute("role")])),
        };
      });
    const long = Array.from({ length: 10 }, () => ({ rule: 0, map: 6, drebin: false }));
    await show({ page: "catalog/actions", rotation: long, selected: 1, choices: [0, 1, 2], underlay: { page: "rotation", selected: 3, scroll: 0 } });
    const below = await menu();
    assert.deepEqual([below.role, below.top, below.height, below.above], ["menu", "294px", "120px", false]);
    assert.deepEqual(below.items.map((i) => i?.[2]), [false, true, false]);
    const read = await table();
    assert.deepEqual(read.slots.flatMap((s, k) => (s.hidden ? [] : [k])), [0, 1, 2, 3]);
    assert.deepEqual(read.slots.map((s) => s.owner), read.slots.map((_, k) => k === 3));
    assert.deepEqual(read.slots.map((s) => s.selected), read.slots.map((_, k) => k === 3));
    assert.deepEqual([read.inert, read.next], [true, [false, "0.2"]]);
    assert.equal(read.description, "Edit the game rotation.");

    await show({ page: "catalog/actions", rotation: long, selected: 2, choices: [0, 2], underlay: { page: "rotation", selected: 5, scroll: 0 } });
    const above = await menu();
    assert.deepEqual([above.top, above.height, above.above], ["254px", "80px", true]);
    assert.deepEqual(above.items, [["Edit Game", "0px", false, "menuitem"], null, ["Delete Game", "40px", true, "menuitem"]]);
    assert.deepEqual((await table()).slots.flatMap((s, k) => (s.hidden ? [] : [k])), [0, 1, 2, 5, 6]);
    await page.click("#menu > .rotation-actions > .rotation-action[data-index='2']");
    assert.deepEqual(await page.evaluate(() => window.raised), [{ action: "activate", index: 2 }]);

    // Without choices the menu is empty and the owner still marked.
    await show({ page: "catalog/actions", rotation: long, selected: 0, underlay: { page: "rotation", selected: 2, scroll: 0 } });
    const none = await menu();
    assert.deepEqual([none.height, none.items], ["0px", [null, null, null]]);
    assert.equal((await table()).slots[2].owner, true);

  });

  test("under a maps picker the edited slot is bright with its map cell blank", async (t) => {
    const { show, table } = await open(t);
    await show({ page: "catalog/maps-1", selected: 2, rotation: ROTATION, rotation_frame: { selected: 2, scroll: 0 }, selection_epoch: 0 });
    const read = await table("#menu > .picker-table > .rotation-table");
    assert.deepEqual(read.slots.map((s) => s.opacity), read.slots.map((_, k) => (k === 2 ? "1" : "0.15")));
    assert.deepEqual(read.slots[2].cells, ["Team Deathmatch", null, ""]);
    assert.deepEqual(read.slots[1].cells, ["Deathmatch", "Glass Works", ""]);
    assert.equal(read.next[1], "0.2");
    assert.deepEqual(read.slots.map((s) => s.selected), read.slots.map((_, k) => k === 2));

    await show({ page: "catalog/rules", selected: 1, rotation: ROTATION, rotation_frame: { selected: 0, scroll: 0 }, selection_epoch: 0 });
    const rules = await table("#menu > .picker-table > .rotation-table");
    assert.deepEqual(rules.slots[0].cells, [null, "Harbor Yard", "DP"]);
  });
});
