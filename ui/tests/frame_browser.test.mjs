// The frame in a browser: stage scaling and the frame's parts, the page
// dispatcher's build-once rule, and the editor dialog with its keyboard.
import assert from "node:assert/strict";
import { describe, test } from "node:test";

import { browserSkip } from "./browser_host.mjs";
import { browserSuite, fixture, until } from "./document_harness.mjs";

const ROOM = fixture("room");
const COMMON = fixture("common");
const EDITOR = fixture("editor");

describe("the screen frame", { skip: browserSkip, timeout: 120000 }, () => {
  const env = browserSuite();

  test("the stage scales to fit the window and keeps its aspect, with bands on the long side", async (t) => {
    const s = await env.open(t, ROOM);
    const cases = [
      { window: [1920, 1080], scale: 1.5, stage: { x: 0, y: 0, width: 1920, height: 1080 } },
      { window: [1280, 1000], scale: 1, stage: { x: 0, y: 140, width: 1280, height: 720 } },
      { window: [1000, 720], scale: 0.78125, stage: { x: 0, y: 78.75, width: 1000, height: 562.5 } },
    ];
    for (const { window, scale, stage } of cases) {
      await s.page.setViewportSize({ width: window[0], height: window[1] });
      const wanted = `translate(-50%, -50%) scale(${scale})`;
      const shown = await until(
        () =>
          s.page.evaluate((w) => {
            const element = /** @type {HTMLElement} */ (document.getElementById("game-screen"));
            if (element.style.transform !== w) return null;
            const { x, y, width, height } = element.getBoundingClientRect();
            return { x, y, width, height };
          }, wanted),
        `scale ${scale} at ${window.join(" x ")}`,
      );
      assert.deepEqual(shown, stage, window.join(" x "));
    }
  });

  test("the frame at start: labels and title in bitmap text, edge marks, text sizes, the clock", async (t) => {
    const s = await env.open(t, { ...ROOM, epoch: Date.parse("2026-03-07T10:05:00Z") });
    const frame = () =>
      s.page.evaluate(() => {
        const label = (/** @type {string} */ selector) => {
          const element = document.querySelector(selector);
          const canvas = element?.querySelector(":scope > canvas");
          // The canvas's size tells the font and spacing it was drawn with.
          return [element?.getAttribute("aria-label"), canvas ? `${canvas.style.width} x ${canvas.style.height}` : null];
        };
        const app = /** @type {HTMLElement} */ (document.getElementById("app"));
        return {
          rail: label(".rail-label"),
          name: label(".session-name"),
          lobby: label(".session-lobby"),
          title: label("#title"),
          marks: [...app.querySelectorAll(":scope > .edge-mark")].map((m) => [m.className, m.getAttribute("aria-label")]),
          idle: app.style.getPropertyValue("--text-idle"),
          selected: app.style.getPropertyValue("--text-selected"),
          clock: label("#clock"),
        };
      });
    await until(async () => {
      const f = await frame();
      return f.marks.length === 2 && f.title[1] !== null && f.clock[1] !== null && f.rail[1] !== null;
    }, "the drawn frame");
    const local = await s.page.evaluate(() => {
      const at = new Date(Date.parse("2026-03-07T10:05:00Z"));
      return `${String(at.getHours()).padStart(2, "0")}:${String(at.getMinutes()).padStart(2, "0")}`;
    });
    const [hour, minute] = local.split(":");
    assert.deepEqual(await frame(), {
      // Font "000036" at spacing -2: 16 px letters, 8 px for "l" and the blank.
      rail: ["FREE BATTLE LOBBY", "224px x 13px"],
      name: ["brask", "72px x 13px"],
      lobby: ["Global", "70px x 13px"],
      // The default font "000030" at -4: 32 px letters, a 16 px blank.
      title: ["CREATE GAME", "296px x 26px"],
      marks: [
        ["edge-mark right", "BRASK ONLINE"],
        ["edge-mark left", "Ver.2.18.7"],
      ],
      idle: "21.515625px",
      selected: "28.6875px",
      // Font "5afae4" at -1: 16 px for every character but the 8 px blank.
      clock: [`03-07-2026 ${hour}:${minute}`, "233px x 13px"],
    });
    // Half a second after the epoch the separator turns; a full second brings it back.
    await s.page.clock.runFor(500);
    assert.equal((await frame()).clock[0], `03-07-2026 ${hour}\`${minute}`);
    await s.page.clock.runFor(500);
    assert.equal((await frame()).clock[0], `03-07-2026 ${hour}:${minute}`);
  });

  test("a page nothing else builds gets the rule settings page under its title", async (t) => {
    const s = await env.open(t, ROOM);
    for (const page of ["lobby-9", "catalog/no-such-screen"]) {
      await s.show({ ...fixture("settings"), page });
      assert.equal(await s.page.locator("#title").getAttribute("aria-label"), "RULE SETTINGS", page);
      assert.deepEqual(
        (await s.rows()).map((r) => r.label),
        ["Common Settings", "Team Deathmatch", "Apply"],
        page,
      );
      assert.equal(await s.page.locator("#menu .rule-summary").count(), 1, page);
      assert.equal(await s.page.locator("#menu").getAttribute("data-page"), page);
    }
  });

  test("a selection move on common keeps the menu's elements; a page change replaces them", async (t) => {
    const s = await env.open(t, COMMON);
    const remember = () =>
      s.page.evaluate(() => {
        /** @type {any} */ (window).__kept = [...document.querySelectorAll("#menu *")];
        return /** @type {any} */ (window).__kept.length;
      });
    const kept = () =>
      s.page.evaluate(() => {
        const before = /** @type {Element[]} */ (/** @type {any} */ (window).__kept);
        const now = [...document.querySelectorAll("#menu *")];
        return { same: now.length === before.length && now.every((e, i) => e === before[i]), count: now.length };
      });
    const marked = () =>
      s.page.evaluate(() => ({
        selected: [...document.querySelectorAll("#menu .menu-row.selected")].map((r) => /** @type {HTMLElement} */ (r).dataset.index),
        current: [...document.querySelectorAll('#menu .menu-row[aria-current="true"]')].length,
        description: document.getElementById("description")?.textContent,
        selection: document.getElementById("app")?.dataset.selection,
      }));
    assert.deepEqual(await marked(), {
      selected: ["4"],
      current: 1,
      description: "When enabled, player's attacks can harm their \nteammates.",
      selection: "4",
    });

    const count = await remember();
    assert.ok(count > 20, "the common page has its rows");
    await s.show({ ...COMMON, selected: 5 });
    assert.deepEqual(await kept(), { same: true, count });
    assert.deepEqual(await marked(), {
      selected: ["5"],
      current: 1,
      description:
        'When enabled, pressing the Aim Button (L1 Button) while \n"AUTO AIM" is displayed onscreen allows players to lock on to\nenemies. (Different weapons lock on at different distances.)',
      selection: "5",
    });

    await s.show(ROOM);
    assert.equal((await kept()).same, false);
    assert.deepEqual((await s.rows()).map((r) => r.label), ["Game Name", "Password Lock", "Conditions", "Comment", "Next"]);
  });

  test("the editor dialog: label and length by field, value and selection from the state, closing empties it", async (t) => {
    const s = await env.open(t, ROOM);
    // Counts writes to the field's value, so an untouched value can be told from a rewritten one.
    await s.page.evaluate(() => {
      const field = /** @type {HTMLTextAreaElement} */ (document.getElementById("edit-value"));
      const own = /** @type {PropertyDescriptor} */ (Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value"));
      /** @type {any} */ (window).__writes = 0;
      Object.defineProperty(field, "value", {
        get: () => own.get?.call(field),
        set: (v) => {
          /** @type {any} */ (window).__writes += 1;
          own.set?.call(field, v);
        },
      });
    });
    const dialog = () =>
      s.page.evaluate(() => {
        const field = /** @type {HTMLTextAreaElement} */ (document.getElementById("edit-value"));
        return {
          open: /** @type {HTMLDialogElement} */ (document.getElementById("editor")).open,
          label: document.getElementById("edit-label")?.textContent,
          max: field.maxLength,
          value: field.value,
          selection: [field.selectionStart, field.selectionEnd],
          writes: /** @type {any} */ (window).__writes,
          menuInert: /** @type {HTMLElement} */ (document.getElementById("menu")).inert,
        };
      });
    const editor = EDITOR.editor;

    const fields = [
      { field: 0, label: "Game Name", max: 16 },
      { field: 1, label: "Password Lock", max: 15 },
      { field: 2, label: "", max: 16 },
      { field: 3, label: "Comment", max: 127 },
      // Whatever else the helper sends names no field: no label, the default length.
      { field: 7, label: "", max: 16 },
      { field: null, label: "", max: 16 },
      { field: "constructor", label: "", max: 16 },
      { field: "length", label: "", max: 16 },
      { field: "__proto__", label: "", max: 16 },
      { field: "3", label: "", max: 16 },
    ];
    for (const { field, label, max } of fields) {
      await s.show({ ...EDITOR, editor: { ...editor, field } });
      const shown = await dialog();
      assert.deepEqual([shown.open, shown.label, shown.max, shown.menuInert], [true, label, max, true], `field ${field}`);
    }
    const writes = (await dialog()).writes;
    assert.equal(writes, 1, "the same text is written once, when the dialog first opens");

    // The field's own selection moved; the next state puts the state's back, text untouched.
    await s.page.evaluate(() => /** @type {HTMLTextAreaElement} */ (document.getElementById("edit-value")).setSelectionRange(0, 0));
    await s.show({ ...EDITOR, editor: { ...editor, start: 2, end: 5 } });
    assert.deepEqual(await dialog(), {
      open: true,
      label: "Game Name",
      max: 16,
      value: "Night Raid",
      selection: [2, 5],
      writes,
      menuInert: true,
    });
    await s.show({ ...EDITOR, editor: { ...editor, text: "Night Raid 2", start: 12, end: 12 } });
    assert.deepEqual([(await dialog()).value, (await dialog()).selection, (await dialog()).writes], ["Night Raid 2", [12, 12], writes + 1]);

    await s.show(ROOM);
    assert.deepEqual([(await dialog()).open, (await dialog()).value, (await dialog()).menuInert], [false, "", false]);
    await s.show({ ...EDITOR, editor: { ...editor, text: "xy", start: 1, end: 1 } });
    assert.deepEqual([(await dialog()).open, (await dialog()).value], [true, "xy"]);
  });

  test("a pointer click leaves nothing for Enter or Space to activate again", async (t) => {
    // After the click the helper moves the selection elsewhere; a key that
    // re-clicked what the pointer left focused would send a stale index.
    const TIPS = { ...ROOM, selected: 0, details: "Choose a name that players will see in the lobby." };
    const moved = { ...ROOM, selected: 4 };
    const cases = [
      { name: "clicked row, then Enter", shown: ROOM, target: '#menu .menu-row[data-index="2"]', sent: { action: "activate", index: 2 }, next: moved, keys: ["Enter"] },
      { name: "clicked row, then Space", shown: ROOM, target: '#menu .menu-row[data-index="2"]', sent: { action: "activate", index: 2 }, next: moved, keys: ["Space"] },
      { name: "clicked row, then Tab and Enter", shown: ROOM, target: '#menu .menu-row[data-index="2"]', sent: { action: "activate", index: 2 }, next: moved, keys: ["Tab", "Enter"] },
      // The tips have not opened yet, or have not closed yet, when the key comes.
      { name: "More Details, then Enter", shown: { ...ROOM, selected: 0 }, target: "#more-details", sent: { action: "details" }, next: { ...ROOM, selected: 0 }, keys: ["Enter"] },
      { name: "tips Close, then Space", shown: TIPS, target: "#tips-close", sent: { action: "back" }, next: TIPS, keys: ["Space"] },
    ];
    // One document for all cases: each begins with its own click, which is
    // what leaves (or must not leave) something focused.
    const s = await env.open(t, ROOM);
    /** Events other than pointer selections, which moving there may raise. */
    const activations = async () => (await s.events()).filter((e) => e.action !== "select");
    const sentAfterKeys = [];
    for (const { name, shown, target, sent, next, keys } of cases) {
      await s.show(shown);
      const before = (await activations()).length;
      const box = await s.page.locator(target).boundingBox();
      assert.ok(box, `${name}: ${target} is drawn`);
      await s.page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
      await until(async () => (await activations()).length > before, `${name}: the click's event`);
      assert.deepEqual((await activations()).slice(before), [sent], name);
      await s.show(next);
      for (const key of keys) await s.page.keyboard.press(key);
      await s.page.clock.runFor(300);
      // A poll goes out only once no event is in flight, so after the next
      // one every event the keys raised has been sent.
      await s.show(next);
      sentAfterKeys.push({ name, extra: (await activations()).slice(before + 1) });
    }
    assert.deepEqual(
      sentAfterKeys,
      cases.map(({ name }) => ({ name, extra: [] })),
    );
  });

  test("the on-screen keyboard: 45 keys, captions and enabled states from keys, the selected key, its events", async (t) => {
    const keys = [{ label: "A", enabled: true }, { label: "B", enabled: false }, null];
    keys[40] = { label: "Aa", enabled: true };
    keys[42] = { label: "<", enabled: true };
    keys[44] = { label: "Done", enabled: true };
    const s = await env.open(t, { ...EDITOR, editor: { ...EDITOR.editor, key: 0, keys } });
    const grid = () =>
      s.page.evaluate(() =>
        [...document.querySelectorAll("#osk-grid > button")].map((key) => {
          const b = /** @type {HTMLButtonElement} */ (key);
          return {
            key: b.dataset.key,
            caption: b.textContent,
            disabled: b.disabled,
            classes: [...b.classList].sort().join(" "),
            pressed: b.getAttribute("aria-pressed"),
            tab: b.tabIndex,
            type: b.type,
          };
        }),
      );
    const all = await grid();
    assert.equal(all.length, 45);
    assert.deepEqual(all.map((k) => k.key), Array.from({ length: 45 }, (_, n) => String(n)));
    const pick = (list, ...numbers) => numbers.map((n) => list[n]);
    assert.deepEqual(pick(all, 0, 1, 2, 3, 39, 40, 41, 42, 43, 44), [
      { key: "0", caption: "A", disabled: false, classes: "selected", pressed: "true", tab: -1, type: "button" },
      { key: "1", caption: "B", disabled: true, classes: "", pressed: "false", tab: -1, type: "button" },
      { key: "2", caption: "", disabled: true, classes: "", pressed: "false", tab: -1, type: "button" },
      { key: "3", caption: "", disabled: true, classes: "", pressed: "false", tab: -1, type: "button" },
      { key: "39", caption: "", disabled: true, classes: "", pressed: "false", tab: -1, type: "button" },
      { key: "40", caption: "Aa", disabled: false, classes: "special wide", pressed: "false", tab: -1, type: "button" },
      { key: "41", caption: "", disabled: true, classes: "special wide", pressed: "false", tab: -1, type: "button" },
      { key: "42", caption: "<", disabled: false, classes: "editing wide", pressed: "false", tab: -1, type: "button" },
      { key: "43", caption: "", disabled: true, classes: "editing wide", pressed: "false", tab: -1, type: "button" },
      { key: "44", caption: "Done", disabled: false, classes: "special wide", pressed: "false", tab: -1, type: "button" },
    ]);

    // New captions and another selected key: the same buttons, changed in place.
    await s.page.evaluate(() => {
      /** @type {any} */ (window).__keys = [...document.querySelectorAll("#osk-grid > button")];
    });
    const relabelled = keys.map((k) => (k ? { ...k, label: k.label.toLowerCase(), enabled: !k.enabled } : k));
    await s.show({ ...EDITOR, editor: { ...EDITOR.editor, key: 44, keys: relabelled } });
    assert.deepEqual(
      pick(await grid(), 0, 1, 44).map(({ caption, disabled, pressed }) => [caption, disabled, pressed]),
      [
        ["a", true, "false"],
        ["b", false, "false"],
        ["done", true, "true"],
      ],
    );
    assert.equal(
      await s.page.evaluate(() => [...document.querySelectorAll("#osk-grid > button")].every((k, i) => k === /** @type {any} */ (window).__keys[i])),
      true,
    );

    // Pointer moves select enabled keys other than the selected one; clicks activate.
    await s.show({ ...EDITOR, editor: { ...EDITOR.editor, key: 0, keys } });
    const move = (n) =>
      s.page.evaluate((k) => {
        const key = document.querySelector(`#osk-grid > button[data-key="${k}"]`);
        key?.dispatchEvent(new PointerEvent("pointermove", { bubbles: true, movementX: 3 }));
        key?.dispatchEvent(new PointerEvent("pointermove", { bubbles: true }));
      }, n);
    await move(0);
    await move(1);
    await move(42);
    await s.page.locator('#osk-grid > button[data-key="44"]').dispatchEvent("click");
    assert.deepEqual(await s.eventsAfter(2), [
      { action: "key_select", index: 42 },
      { action: "key_activate", index: 44 },
    ]);
  });
});
