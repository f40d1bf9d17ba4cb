// The style sheet's switches that a change of selector or cascade order can
// turn quietly: which selection highlight shows where, disabled rows, the
// arrows that are only click areas, what stacks over what, and what clips.
// Computed styles and hit tests in Chromium on small pages shaped like the
// ones the page builders make; no pixels are compared.
import assert from "node:assert/strict";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { fileURLToPath } from "node:url";
import * as esbuild from "esbuild";

import { browserSkip, launchChromium } from "./browser_host.mjs";

const uiDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");

/** The bundled style sheet, as the document gets it. */
async function bundledSheet() {
  const result = await esbuild.build({
    entryPoints: [path.join(uiDir, "style/main.css")],
    bundle: true,
    write: false,
    external: ["/game/*"],
    logLevel: "silent",
  });
  return result.outputFiles[0].text;
}

/**
 * A stage with #app set up as the render step leaves it.
 * @param {string} menu the content of #menu
 * @param {{ page?: string, layout?: string, picker?: boolean, scene?: boolean, outside?: string, inside?: string }} [options]
 */
function stage(menu, { page = "room", layout = "", picker = false, scene = true, outside = "", inside = "" } = {}) {
  return `<div id="viewport"><div id="game-screen">
<main id="app" data-page="${page}" data-layout="${layout}" data-rotation-picker="${picker}" style="--text-idle:21.515625px;--text-selected:28.6875px">
<div class="backdrop"${scene ? ' data-scene="running"' : ""}></div>
<section id="menu">${menu}</section>
<p id="description"></p>
${inside}
</main></div></div>${outside}`;
}

/** A menu row as the row builder makes it. */
function row({ index = 0, top = 138, label = "Game Name", value = "brask", classes = "", selected = false, disabled = false, extra = "" } = {}) {
  const cls = ["menu-row", classes, selected ? "selected" : ""].filter(Boolean).join(" ");
  return `<button type="button" class="${cls}" data-index="${index}" style="top:${top}px"${disabled ? " disabled" : ""}>
<span class="row-label">${label}</span>${extra}<span class="row-value">${value}</span></button>`;
}

describe("the style sheet in a browser", { skip: browserSkip, timeout: 60000 }, () => {
  /** @type {import("playwright-core").Browser} */
  let browser;
  /** @type {import("playwright-core").Page} */
  let page;
  let css = "";

  before(async () => {
    css = await bundledSheet();
    browser = await launchChromium();
    page = await (await browser.newContext({ viewport: { width: 1280, height: 720 } })).newPage();
  });

  after(async () => {
    await browser?.close();
  });

  /** @param {string} html */
  const show = (html) => page.setContent(`<!doctype html><html><head><style>${css}</style></head><body>${html}</body></html>`);

  /** Display of the two plates and the value brackets of the first selected row. */
  const highlight = () =>
    page.evaluate(() => {
      const row = /** @type {HTMLElement} */ (document.querySelector(".menu-row.selected"));
      const value = row.querySelector(".row-value");
      return {
        shadow: getComputedStyle(row, "::before").display,
        plate: getComputedStyle(row, "::after").display,
        // A pseudo-element without content is not drawn, whatever its display.
        brackets: value && !["none", "normal"].includes(getComputedStyle(value, "::before").content) ? getComputedStyle(value, "::before").display : "none",
      };
    });

  // Value brackets frame a value: a row that shows none has none.
  test("the selection highlight steps aside exactly where the running scene draws the cursor", async () => {
    const ON = "block";
    const OFF = "none";
    const cases = [
      { what: "room with the scene", menu: row({ selected: true }), options: { page: "room" }, want: { shadow: OFF, plate: OFF, brackets: OFF } },
      { what: "room without the scene", menu: row({ selected: true }), options: { page: "room", scene: false }, want: { shadow: ON, plate: ON, brackets: ON } },
      { what: "settings", menu: row({ selected: true, label: "Common Settings", value: "" }), options: { page: "settings" }, want: { shadow: OFF, plate: OFF, brackets: OFF } },
      { what: "common", menu: row({ selected: true, classes: "common-field", label: "Friendly Fire", value: "Enable" }), options: { page: "common" }, want: { shadow: OFF, plate: OFF, brackets: OFF } },
      { what: "tdm, a plain row", menu: row({ selected: true, label: "Common Settings", value: "" }), options: { page: "tdm" }, want: { shadow: ON, plate: OFF, brackets: OFF } },
      { what: "tdm, a field", menu: row({ selected: true, classes: "tdm-field", label: "Round Time", value: "10min." }), options: { page: "tdm" }, want: { shadow: OFF, plate: OFF, brackets: OFF } },
      { what: "tdm field without the scene", menu: row({ selected: true, classes: "tdm-field", value: "10min." }), options: { page: "tdm", scene: false }, want: { shadow: ON, plate: ON, brackets: OFF } },
      { what: "rules list", menu: `<div class="catalog-rows">${row({ selected: true, classes: "catalog-row", label: "Deathmatch", value: "" })}</div>`, options: { page: "catalog/rules", layout: "rules" }, want: { shadow: ON, plate: ON, brackets: OFF } },
      { what: "a rule screen's row with a value", menu: `<div class="catalog-rows">${row({ selected: true, classes: "catalog-row", label: "Round Time", value: "—" })}</div>`, options: { page: "catalog/rule-1", layout: "rule" }, want: { shadow: ON, plate: ON, brackets: ON } },
      { what: "rules picker", menu: `<div class="catalog-rows">${row({ selected: true, classes: "catalog-row", label: "Deathmatch", value: "" })}</div>`, options: { page: "catalog/rules", layout: "rules", picker: true }, want: { shadow: OFF, plate: OFF, brackets: OFF } },
      { what: "map options, even without the scene", menu: `<div class="catalog-rows">${row({ selected: true, classes: "catalog-row", label: "Map", value: "" })}</div>`, options: { page: "catalog/options-0-1", layout: "map-options", scene: false }, want: { shadow: OFF, plate: OFF, brackets: OFF } },
      { what: "weapon grid tile", menu: `<div class="catalog-rows">${row({ selected: true, classes: "catalog-row", label: "Rifle", value: "" })}</div>`, options: { page: "catalog/weapons-0", layout: "weapons" }, want: { shadow: ON, plate: ON, brackets: OFF } },
      { what: "rotation slot", menu: `<div class="rotation-table">${row({ selected: true, classes: "rotation-row" })}</div>`, options: { page: "rotation" }, want: { shadow: OFF, plate: OFF, brackets: ON } },
    ];
    const shown = [];
    for (const { what, menu, options } of cases) {
      await show(stage(menu, options));
      shown.push({ what, ...(await highlight()) });
    }
    assert.deepEqual(shown, cases.map(({ what, want }) => ({ what, ...want })));
  });

  test("a picker's selected row is only larger and lighter than its neighbours", async () => {
    const rows = [row({ index: 0, top: 40, label: "Deathmatch", value: "", classes: "catalog-row" }), row({ index: 1, top: 80, label: "Team Deathmatch", value: "", classes: "catalog-row", selected: true })];
    await show(stage(`<div class="catalog-rows">${rows.join("")}</div>`, { page: "catalog/rules", layout: "rules", picker: true }));
    const looks = await page.evaluate(() =>
      [...document.querySelectorAll(".catalog-row")].map((r) => {
        const s = getComputedStyle(r);
        return { fontSize: s.fontSize, color: s.color, border: s.borderTopWidth, background: s.backgroundImage };
      }),
    );
    assert.deepEqual(looks, [
      { fontSize: "21.5156px", color: "rgb(166, 175, 176)", border: "0px", background: "none" },
      { fontSize: "28.6875px", color: "rgb(255, 249, 241)", border: "0px", background: "none" },
    ]);
  });

  test("the Next row's arrow shows when selected, except where the scene draws its own", async () => {
    const next = row({ index: 4, top: 456, label: "Next", value: "", classes: "next-row", selected: true, extra: '<span class="row-icon" aria-hidden="true"></span>' });
    const cases = [
      { page: "room", scene: true, want: "none" },
      { page: "settings", scene: true, want: "none" },
      { page: "tdm", scene: true, want: "block" },
      { page: "room", scene: false, want: "block" },
    ];
    for (const { page: name, scene, want } of cases) {
      await show(stage(next, { page: name, scene }));
      const icon = await page.evaluate(() => getComputedStyle(/** @type {Element} */ (document.querySelector(".row-icon"))).display);
      assert.equal(icon, want, `${name}, scene ${scene}`);
    }
    await show(stage(row({ index: 4, top: 456, label: "Next", value: "", classes: "next-row", extra: '<span class="row-icon"></span>' })));
    assert.equal(await page.evaluate(() => getComputedStyle(/** @type {Element} */ (document.querySelector(".row-icon"))).display), "none", "unselected");
  });

  test("a disabled row keeps its place, dimmed, and the pointer passes through it", async () => {
    await show(stage(row({ index: 0, top: 138 }) + row({ index: 1, top: 178, disabled: true, label: "Password Lock" })));
    const disabled = await page.evaluate(() => {
      const r = /** @type {HTMLElement} */ (document.querySelector(".menu-row:disabled"));
      const box = r.getBoundingClientRect();
      const hit = document.elementFromPoint(box.left + 60, box.top + 20);
      return { top: box.top, opacity: getComputedStyle(r).opacity, hitsRow: r.contains(hit) };
    });
    assert.deepEqual(disabled, { top: 178, opacity: "0.38", hitsRow: false });
  });

  test("a label longer than the row runs past it unclipped and a long value stays on one line", async () => {
    // One unbreakable word, so the label cannot wrap and must overflow the 1045 px row.
    const long = "StartingNumberOfTicketsStartingNumberOfTicketsStartingNumberOfTicketsStartingNumberOfTickets";
    await show(stage(row({ label: long, value: "99999 tickets and then some more tickets", selected: true })));
    const box = await page.evaluate(() => {
      const r = /** @type {HTMLElement} */ (document.querySelector(".menu-row"));
      const value = /** @type {HTMLElement} */ (r.querySelector(".row-value"));
      const label = /** @type {HTMLElement} */ (r.querySelector(".row-label"));
      const rowBox = r.getBoundingClientRect();
      const labelBox = label.getBoundingClientRect();
      // Right of the row's box, an unclipped label is still there to hit,
      // whether or not the long value is drawn over it.
      const probe = document.elementsFromPoint(rowBox.right + 10, labelBox.top + labelBox.height / 2);
      return { past: labelBox.right > rowBox.right + 10, labelThere: probe.includes(label), valueLines: Math.round(value.getBoundingClientRect().height / 40) };
    });
    assert.deepEqual(box, { past: true, labelThere: true, valueLines: 1 });
  });

  test("on tdm and common with the scene the value arrows are clear click areas; without it they are painted", async () => {
    const arrows = '<span class="value-arrow decrease" role="button"></span><span class="value-arrow increase" role="button"></span>';
    const cases = [
      { page: "tdm", classes: "tdm-field", scene: true, painted: false },
      { page: "common", classes: "common-field", scene: true, painted: false },
      { page: "tdm", classes: "tdm-field", scene: false, painted: true },
    ];
    for (const { page: name, classes, scene, painted } of cases) {
      await show(stage(row({ selected: true, classes, value: "10min.", extra: arrows }), { page: name, scene }));
      const look = await page.evaluate(() =>
        [...document.querySelectorAll(".value-arrow")].map((a) => {
          const s = getComputedStyle(a);
          const box = a.getBoundingClientRect();
          const hit = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
          return { painted: s.maskImage.includes("heading-atlas.png") && s.backgroundColor !== "rgba(0, 0, 0, 0)", opacity: s.opacity, size: [box.width, box.height], hit: hit === a };
        }),
      );
      for (const arrow of look) assert.deepEqual(arrow, { painted, opacity: "1", size: [48, 40], hit: true }, `${name}, scene ${scene}`);
    }
  });

  test("a disabled floor button keeps its place, so the floor name does not move", async () => {
    const controls = (first) => `<section class="map-layout-overlay" role="dialog"><div class="map-floor-controls">
<button type="button" aria-label="Previous floor"${first ? " disabled" : ""}>◀</button><span>LEVEL  2</span><button type="button" aria-label="Next floor">▶</button></div></section>`;
    const placeOfName = async (first) => {
      await show(stage(controls(first), { page: "catalog/layout-1-0", layout: "map-layout" }));
      return page.evaluate(() => {
        const button = /** @type {Element} */ (document.querySelector(".map-floor-controls button"));
        return { name: document.querySelector(".map-floor-controls span")?.getBoundingClientRect().left, visibility: getComputedStyle(button).visibility };
      });
    };
    const enabled = await placeOfName(false);
    const disabled = await placeOfName(true);
    assert.equal(enabled.visibility, "visible");
    assert.equal(disabled.visibility, "hidden");
    assert.equal(disabled.name, enabled.name);
  });

  test("dialogs stack tips over shade over editor over map layout over rows, and the status line over the stage", async () => {
    const inside = `<div id="help-shade"></div>
<section id="tips" role="dialog"><h2 id="tips-title"></h2><div id="tips-body">Tip</div><button id="tips-close" type="button">Close</button></section>
<dialog id="editor" open><label id="edit-label">Game Name</label><textarea id="edit-value"></textarea><div id="osk-grid"></div><div id="osk-legend"></div></dialog>`;
    const menu = `${row({ top: 300 })}<section class="map-layout-overlay"></section>`;
    await show(stage(menu, { page: "catalog/layout-1-0", layout: "map-layout", inside, outside: '<div id="notice" role="status">Connection refused</div>' }));
    const order = await page.evaluate(() => {
      const seen = [];
      const owners = ["#tips", "#help-shade", "#editor", ".map-layout-overlay", ".menu-row"];
      // Peel the top layer off one at a time at a point all of them cover.
      for (let i = 0; i < owners.length; i += 1) {
        const hit = document.elementFromPoint(700, 310);
        const owner = owners.find((selector) => hit?.closest(selector));
        seen.push(owner ?? hit?.id ?? hit?.tagName ?? "nothing");
        if (owner) /** @type {HTMLElement} */ (document.querySelector(owner)).style.visibility = "hidden";
      }
      const notice = /** @type {HTMLElement} */ (document.querySelector("#notice"));
      const box = notice.getBoundingClientRect();
      return { seen, notice: document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2) === notice, bottom: innerHeight - box.bottom };
    });
    assert.deepEqual(order, { seen: ["#tips", "#help-shade", "#editor", ".map-layout-overlay", ".menu-row"], notice: true, bottom: 16 });
  });

  test("the tips title and Close stand clear of the tips frame, with text and without", async () => {
    for (const body of ["A tip.", ""]) {
      const inside = `<section id="tips" role="dialog"><h2 id="tips-title">TIPS</h2><div id="tips-body">${body}</div><button id="tips-close" type="button">Close</button></section>`;
      await show(stage("", { inside }));
      const gaps = await page.evaluate(() => {
        const box = (/** @type {string} */ selector) => /** @type {Element} */ (document.querySelector(selector)).getBoundingClientRect();
        const [tips, title, close] = [box("#tips"), box("#tips-title"), box("#tips-close")];
        return { title: Math.round(title.top - tips.top), close: Math.round(tips.bottom - close.bottom) };
      });
      assert.ok(gaps.title >= 8 && gaps.close >= 8, `${JSON.stringify(body)}: ${JSON.stringify(gaps)}`);
    }
  });

  test("the transfer bar and the notice line share the bottom band, clear of each other and of the description", async () => {
    // A description of three lines (a map's) reaches y 634 in a 16:9 window.
    const bars = (noticeHidden) => `${stage("")}<div id="transfer" role="status"><span id="transfer-label">Downloading update · 1500 KiB</span><progress id="transfer-progress" max="10" value="3"></progress></div>
<div id="notice" role="status"${noticeHidden ? " hidden" : ""}>Applying the new settings to the game host…</div>`;
    const boxes = () =>
      page.evaluate(() => {
        const description = /** @type {HTMLElement} */ (document.querySelector("#description"));
        description.textContent = "Ember Quay, Port Lassir\nCargo cranes and warehouses along a night harbour.\nCombat Range: Medium to Long";
        return {
          transfer: document.querySelector("#transfer")?.getBoundingClientRect().toJSON(),
          notice: document.querySelector("#notice")?.getBoundingClientRect().toJSON(),
          description: description.getBoundingClientRect().toJSON(),
        };
      });
    const apart = (a, b) => a.right <= b.left || b.right <= a.left || a.bottom <= b.top || b.bottom <= a.top;
    await show(bars(true));
    const alone = await boxes();
    assert.equal(720 - alone.transfer.bottom, 16);
    assert.ok(apart(alone.transfer, alone.description), "the transfer bar alone clears the description");
    await show(bars(false));
    const both = await boxes();
    assert.ok(apart(both.transfer, both.notice), `transfer ${JSON.stringify(both.transfer)} and notice ${JSON.stringify(both.notice)} overlap`);
    for (const bar of ["transfer", "notice"]) {
      assert.ok(apart(both[bar], both.description), `${bar} covers the description line (${both[bar].top} < ${both.description.bottom})`);
      assert.equal(720 - both[bar].bottom, 16, `${bar} on the bottom band`);
    }
  });

  test("the hidden attribute wins over the rules that display an element", async () => {
    await show(
      stage(row({ selected: true, classes: "next-row", extra: '<span class="row-icon" hidden></span>' }), {
        inside: '<button id="more-details" type="button" hidden>More Details</button>',
        outside: '<div id="transfer" role="status" hidden><span id="transfer-label"></span></div>',
        scene: false,
      }),
    );
    const shown = await page.evaluate(() => ["#more-details", "#transfer", ".row-icon"].map((s) => getComputedStyle(/** @type {Element} */ (document.querySelector(s))).display));
    assert.deepEqual(shown, ["none", "none", "none"]);
  });

  test("the picker band clips rows that slide outside it", async () => {
    // The band spans stage rows 134 to 414; a row at y -40 or 280 within it is never seen.
    const rows = [row({ index: 0, top: -40, label: "Above" }), row({ index: 1, top: 120, label: "Inside" }), row({ index: 2, top: 280, label: "Below" })].map((r) => r.replace("menu-row", "menu-row catalog-row"));
    await show(stage(`<div class="catalog-rows">${rows.join("")}</div>`, { page: "catalog/rules", layout: "rules", picker: true }));
    const hits = await page.evaluate(() =>
      [114, 274, 434].map((y) => /** @type {HTMLElement | null} */ (document.elementFromPoint(300, y)?.closest(".catalog-row"))?.dataset.index ?? null),
    );
    assert.deepEqual(hits, [null, "1", null]);
  });
});
