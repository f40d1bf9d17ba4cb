// The game settings pages in a browser: rows, values and enabled states from
// the draft, built once per page and updated in place, and the events their
// rows and arrows raise.
import assert from "node:assert/strict";
import { describe, test } from "node:test";

import { browserSkip } from "./browser_host.mjs";
import { browserSuite, fixture, until } from "./document_harness.mjs";

const ROOM = fixture("room");
const SETTINGS = fixture("settings");
const TDM = fixture("tdm");
const COMMON = fixture("common");

/** A fixture with its draft changed. */
const withDraft = (state, change) => ({ ...state, draft: { ...state.draft, ...change } });
/** A fixture with its common settings changed. */
const withCommon = (state, change) => withDraft(state, { common: { ...state.draft.common, ...change } });

describe("the game settings pages", { skip: browserSkip, timeout: 120000 }, () => {
  const env = browserSuite();

  test("room: rows, values, sprites and the comment, from the reference helper's first state", async (t) => {
    const s = await env.open(t, fixture("reference-room"));
    assert.deepEqual(
      (await s.rows()).map(({ index, label, value, top }) => [index, label, value, top]),
      [
        [0, "Game Name", "Tessarin", "138px"],
        [1, "Password Lock", "", "178px"],
        [2, "Conditions", "Casual", "218px"],
        [3, "Comment", "", "258px"],
        [4, "Next", "", "456px"],
      ],
    );
    const facts = await s.page.evaluate(() => {
      const rows = [...document.querySelectorAll("#menu .menu-row")];
      return {
        classes: rows.map((r) => [...r.classList].filter((c) => c !== "menu-row" && c !== "selected")),
        icons: rows.map((r) => r.querySelector(".row-icon")?.getAttribute("data-sprite") ?? (r.querySelector(".row-icon") ? "slot" : null)),
        mask: rows[1].querySelector(".row-value")?.className,
        dots: rows[1].querySelectorAll(".password-dot").length,
        comment: rows[3].querySelector("span.comment")?.textContent,
        description: document.getElementById("description")?.textContent,
        moreDetails: !document.getElementById("more-details")?.hidden,
      };
    });
    assert.deepEqual(facts, {
      classes: [[], [], [], ["comment-row"], ["next-row"]],
      icons: [null, "key0", "condition0", null, "slot"],
      mask: "row-value password-mask",
      dots: 0,
      comment: "Reference session",
      description: "Enter a name for the game.\nThe following symbols can also be used:\n!#$()*+,-./:;=?@[]^_\u{ff5b}\u{ff5d}",
      moreDetails: true,
    });
    // The sprites arrive as canvases once their layers have loaded.
    await until(() => s.page.evaluate(() => document.querySelectorAll("#menu .row-icon canvas").length === 2), "the key and stance sprites");

    await s.show(withDraft(ROOM, { condition: 3 }));
    const stance = await s.page.evaluate(() => {
      const row = document.querySelector('#menu .menu-row[data-index="2"]');
      return [row?.querySelector(".row-value")?.textContent, row?.querySelector(".row-icon")?.getAttribute("data-sprite")];
    });
    assert.deepEqual(stance, ["Everyone Welcome", "condition3"]);
  });

  test("password dots: rebuilt when the length changes, left alone when it does not", async (t) => {
    const s = await env.open(t, withDraft(ROOM, { password_length: 4 }));
    const dots = () =>
      s.page.evaluate(() => {
        const mask = document.querySelector(".password-mask");
        const kept = /** @type {any} */ (window).__dots ?? [];
        const now = [...(mask?.childNodes ?? [])];
        /** @type {any} */ (window).__dots = now;
        return {
          count: now.length,
          allDots: now.every((n) => n instanceof HTMLElement && n.localName === "i" && n.className === "password-dot"),
          kept: now.filter((n) => kept.includes(n)).length,
        };
      });
    assert.deepEqual(await dots(), { count: 4, allDots: true, kept: 0 });
    await s.show(withDraft(ROOM, { password_length: 4, name: "Renamed" }));
    assert.deepEqual(await dots(), { count: 4, allDots: true, kept: 4 }, "an unchanged length keeps the dots");
    await s.show(withDraft(ROOM, { password_length: 6 }));
    assert.deepEqual(await dots(), { count: 6, allDots: true, kept: 0 }, "a new length rebuilds the mask");
    await s.show(withDraft(ROOM, { password_length: 0 }));
    assert.deepEqual(await dots(), { count: 0, allDots: true, kept: 0 });
  });

  test("rule settings and Team Deathmatch without settings: rows disabled, dashes in the summary, empty fields", async (t) => {
    const summary = (s) =>
      s.page.evaluate(() => {
        const element = document.querySelector(".rule-summary");
        return {
          captions: [...(element?.querySelectorAll(".summary-caption") ?? [])].map((c) => c.getAttribute("aria-label")),
          values: [...(element?.querySelectorAll("b") ?? [])].map((b) => b.textContent),
          selected: element?.classList.contains("selected"),
        };
      });
    const s = await env.open(t, withDraft(SETTINGS, { tdm: undefined, briefing_minutes: undefined }));
    assert.deepEqual(
      (await s.rows()).map(({ index, label, disabled, top }) => [index, label, disabled, top]),
      [
        [0, "Common Settings", true, "138px"],
        [1, "Team Deathmatch", true, "170px"],
        [2, "Apply", false, "456px"],
      ],
    );
    assert.deepEqual(await summary(s), { captions: ["TIME(min.)", "ROUNDS", "TICKETS"], values: ["—", "—", "—"], selected: true });

    // The same page with settings back: rows enabled in place, values shown.
    await s.show({ ...SETTINGS, selected: 2 });
    assert.deepEqual((await s.rows()).map((r) => r.disabled), [false, false, false]);
    assert.deepEqual(await summary(s), { captions: ["TIME(min.)", "ROUNDS", "TICKETS"], values: ["10", "3", "50"], selected: false });

    await s.show(withDraft(TDM, { tdm: null }));
    assert.deepEqual(
      (await s.rows()).map(({ index, label, value, top }) => [index, label, value, top]),
      [
        [3, "Common Settings", "", "138px"],
        [0, "Round Time", "", "204px"],
        [1, "Number of Rounds", "", "238px"],
        [2, "Starting Number of Tickets", "", "272px"],
        [4, "Apply", "", "456px"],
      ],
    );
    assert.deepEqual((await summary(s)).values, ["—", "—", "—"]);
    assert.equal((await summary(s)).selected, true, "the summary is lit on the Team Deathmatch page");

    await s.show(TDM);
    assert.deepEqual((await s.rows()).map((r) => r.value), ["", "10min.", "3times", "50tickets", ""]);
  });

  test("common: enabled rows without settings, the weapon mask, kick limits", async (t) => {
    const s = await env.open(t, withDraft(COMMON, { common: undefined }));
    const enabled = async () => (await s.rows()).filter((r) => !r.disabled).map((r) => r.index);
    assert.deepEqual(await enabled(), [2, 20], "without common settings");

    const cases = [
      { change: { weapon_mask: [1, 0] }, rows: { 19: ["Enable", false], 20: ["", false] } },
      { change: { weapon_mask: [6, 1] }, rows: { 19: ["Disable", false], 20: ["", true] } },
      { change: { team_kill_limit: 0, idle_minutes: 5 }, rows: { 17: ["Disable", false], 18: ["5min.", false] } },
      { change: { team_kill_limit: 3, idle_minutes: 0 }, rows: { 17: ["3 ", false], 18: ["Disable", false] } },
    ];
    for (const { change, rows } of cases) {
      await s.show({ ...withCommon(COMMON, change), scroll: 12 });
      const shown = Object.fromEntries((await s.rows()).filter((r) => r.index in rows).map((r) => [r.index, [r.value, r.disabled]]));
      assert.deepEqual(shown, rows, JSON.stringify(change));
    }
  });

  test("common: scroll 12 shows rows 12 to 20 and puts the thumb at 12/21 of the track", async (t) => {
    const s = await env.open(t, { ...COMMON, scroll: 0 });
    const placed = async () => (await s.rows()).filter((r) => !r.hidden).map((r) => [r.index, r.top]);
    assert.deepEqual(await placed(), [0, 1, 2, 3, 4, 5, 6, 7, 8].map((i) => [i, `${i * 34}px`]));
    await s.show({ ...COMMON, scroll: 12, selected: 14 });
    assert.deepEqual(await placed(), [12, 13, 14, 15, 16, 17, 18, 19, 20].map((i) => [i, `${(i - 12) * 34}px`]));
    const thumb = await s.page.evaluate(() => {
      const i = /** @type {HTMLElement} */ (document.querySelector(".common-scroll > i"));
      return parseFloat(i.style.top);
    });
    // Style values keep three decimals.
    assert.ok(Math.abs(thumb - (12 / 21) * 326) < 1e-3, `thumb at ${thumb}`);
    assert.equal(
      await s.page.evaluate(() => document.getElementById("description")?.textContent),
      "When enabled, players are allowed to \nQuick-Join the game.",
    );
  });

  test("a click on a value arrow raises only decrease or increase; value rows raise select, others activate", async (t) => {
    const s = await env.open(t, TDM);
    const click = async (selector) => {
      const count = (await s.events()).length;
      await s.page.locator(selector).dispatchEvent("click");
      return (await s.eventsAfter(count + 1)).slice(count);
    };
    const cases = [
      { selector: '.menu-row[data-index="1"] .value-arrow.increase', events: [{ action: "increase", index: 1 }] },
      { selector: '.menu-row[data-index="2"] .value-arrow.decrease', events: [{ action: "decrease", index: 2 }] },
      { selector: '.menu-row[data-index="0"] .row-label', events: [{ action: "select", index: 0 }] },
      { selector: '.menu-row[data-index="4"]', events: [{ action: "activate", index: 4 }] },
    ];
    for (const { selector, events } of cases) assert.deepEqual(await click(selector), events, selector);
    // Nothing else arrives behind the arrow's event.
    await s.page.clock.runFor(300);
    assert.equal((await s.events()).length, cases.length);

    const labels = await s.page.evaluate(() =>
      [...document.querySelectorAll('.menu-row[data-index="2"] .value-arrow')].map((a) => [a.getAttribute("role"), a.getAttribute("aria-label")]),
    );
    assert.deepEqual(labels, [
      ["button", "decrease Starting Number of Tickets"],
      ["button", "increase Starting Number of Tickets"],
    ]);

    await s.show(COMMON);
    const before = (await s.events()).length;
    await s.page.locator('.menu-row[data-index="5"] .value-arrow.increase').dispatchEvent("click");
    await s.page.locator('.menu-row[data-index="4"]').dispatchEvent("click");
    assert.deepEqual((await s.eventsAfter(before + 2)).slice(before), [
      { action: "increase", index: 5 },
      { action: "select", index: 4 },
    ]);
    const arrows = await s.page.evaluate(() =>
      [...document.querySelectorAll(".common-field")].filter((r) => r.querySelector(".value-arrow")).map((r) => Number(/** @type {HTMLElement} */ (r).dataset.index)),
    );
    assert.deepEqual(arrows, [1, 2, 4, 5, 9, 10, 11, 12, 17, 18, 19]);
  });
});
