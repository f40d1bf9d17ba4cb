// The built document in headless Chromium, with a fake host and a fake clock.
import assert from "node:assert/strict";
import { describe, test } from "node:test";

import { browserSkip, openDocument, ROOM, requestKinds, sentEvents, serveDocument, serverAndBrowser, until } from "./browser_host.mjs";

describe("the document in a browser", { skip: browserSkip, timeout: 60000 }, () => {
  const env = serverAndBrowser(serveDocument);

  /** Opens the document and closes it after the test. */
  async function open(t, options) {
    const doc = await openDocument(env.browser, env.server.url, options);
    t.after(() => doc.close());
    return doc;
  }

  /** Runs the page's microtasks that are already due, through one round trip. */
  const flush = (page) => page.evaluate(() => new Promise((resolve) => queueMicrotask(resolve)));

  test("the first applied reply makes the menu live, titles it, and reports and checks at once", async (t) => {
    const { page, calls } = await open(t);
    const log = await until(async () => {
      const c = await calls();
      return c.some((call) => call.name === "sync_ui") && c;
    }, "the first tick");

    assert.deepEqual(
      log.map((c) => c.name),
      ["update_notice", "resume", "auto_connect", "request", "request", "sync_ui"],
    );
    assert.deepEqual(requestKinds(log), ["poll", "ui_ready"]);
    assert.deepEqual(log[3].args, { value: { op: "session" } });
    const report = log[4].args.value;
    assert.equal(report.version, "2026.09.27-shared-58");
    assert.match(report.instance, /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    assert.deepEqual(
      { page: report.page, input_mode: report.input_mode, width: report.width, height: report.height, layout: report.layout },
      { page: "room", input_mode: "keyboard", width: 1280, height: 720, layout: null },
    );

    assert.equal(await page.title(), "Tessarin · brask · host running");
    assert.equal(await page.locator("#app").evaluate((app) => app.inert), false);
    assert.equal(await page.locator("#notice").isHidden(), true);

    // Nothing more is due until the clock moves: one tick 100 ms later is one poll.
    await page.clock.runFor(100);
    await until(async () => requestKinds(await calls()).length === 3, "the second poll");
    assert.deepEqual(requestKinds(await calls()), ["poll", "ui_ready", "poll"]);
    assert.equal((await calls()).filter((c) => c.name === "sync_ui").length, 1);
  });

  test("a stopped host shows in the title", async (t) => {
    const { page } = await open(t, { running: false });
    await until(async () => (await page.title()) === "Tessarin · brask · host stopped", "the title");
  });

  test("failed ticks retry 2000 ms apart, inert and reconnecting; actions meanwhile take no number", async (t) => {
    const { page, calls, script } = await open(t, { fail: { auto_connect: "Connection refused (brask:22)" } });
    const tries = async () => (await calls()).filter((c) => c.name === "auto_connect");

    await until(async () => (await page.title()) === "Tessarin · Reconnecting to brask…", "the reconnecting title");
    assert.equal(await page.locator("#notice").textContent(), "Connection refused (brask:22)");
    assert.equal(await page.locator("#notice").isVisible(), true);
    assert.equal(await page.locator("#app").evaluate((app) => app.inert), true);

    for (let n = 2; n <= 3; n += 1) {
      await page.clock.runFor(1999);
      await flush(page);
      assert.equal((await tries()).length, n - 1, `try ${n} not before 2000 ms`);
      await page.clock.runFor(1);
      await until(async () => (await tries()).length === n, `try ${n}`);
      await flush(page);
    }
    const times = (await tries()).map((c) => c.at);
    assert.deepEqual([times[1] - times[0], times[2] - times[1]], [2000, 2000]);

    await page.keyboard.press("x");
    await flush(page);
    assert.deepEqual(requestKinds(await calls()), [], "nothing is sent while reconnecting");

    await script({ fail: {} });
    await page.clock.runFor(2000);
    await until(async () => (await page.title()) === "Tessarin · brask · host running", "the reconnected title");
    assert.equal(await page.locator("#notice").isHidden(), true);
    assert.equal(await page.locator("#app").evaluate((app) => app.inert), false);

    await page.keyboard.press("x");
    const [event] = await until(async () => sentEvents(await calls()), "the confirm event");
    const { instance } = (await calls()).find((c) => c.name === "request" && c.args.value.op === "ui_ready").args.value;
    assert.deepEqual(event, { action: "confirm", repeat: false, instance, sequence: 1, context: ROOM.context });
  });

  test("a new bundle: one handoff with the instance, a reload, and a new instance numbering from 1", async (t) => {
    const { page, calls } = await open(t, { newBundle: true });
    const reports = async () =>
      (await calls()).filter((c) => c.name === "request" && c.args.value.op === "ui_ready").map((c) => c.args.value);
    // The reloaded document reports again, under its own identifier.
    await until(async () => (await reports()).length === 2, "the reloaded document's ready report");
    const [first, second] = await reports();
    assert.notEqual(second.instance, first.instance);

    const log = await calls();
    const handoffs = log.filter((c) => c.name === "handoff");
    assert.deepEqual(handoffs.map((c) => c.args), [{ draft: { instance: first.instance } }]);
    assert.deepEqual(
      log.map((c) => c.name),
      [
        ...["update_notice", "resume", "auto_connect", "request", "request", "sync_ui", "handoff"],
        ...["update_notice", "resume", "auto_connect", "request", "request", "sync_ui"],
      ],
    );

    await page.keyboard.press("x");
    await page.keyboard.press("ArrowDown");
    const events = await until(async () => {
      const sent = sentEvents(await calls());
      return sent.length === 2 && sent;
    }, "two events");
    assert.deepEqual(
      events.map((e) => [e.action, e.instance, e.sequence]),
      [
        ["confirm", second.instance, 1],
        ["down", second.instance, 2],
      ],
    );
  });

  test("a failed update's reason shows as text while the session is silent, and only in the first document", async (t) => {
    const reason = "The Tessarin Control update 0.2.0 was not installed: <b>dpkg</b> lock held & busy";
    const { page, calls, script } = await open(t, { updateNotice: reason });
    const notice = page.locator("#notice");
    await until(async () => (await page.title()) === "Tessarin · brask · host running", "the first applied reply");
    await until(async () => (await notice.textContent()) === reason, "the reason");
    assert.equal(await notice.isVisible(), true);
    assert.equal(await notice.locator("b").count(), 0, "shown as text, never as markup");

    // The session's own text has the line while it has one; then the reason is back.
    await script({ error: "Map pack missing on the server" });
    await page.clock.runFor(100);
    await until(async () => (await notice.textContent()) === "Map pack missing on the server", "the helper's error");
    await page.evaluate(() => {
      window.__fake.error = undefined;
    });
    await page.clock.runFor(100);
    await until(async () => (await notice.textContent()) === reason, "the reason again");

    // The host hands it over once: a reloaded document does not show it again.
    await page.reload();
    const readyReports = async () => requestKinds(await calls()).filter((kind) => kind === "ui_ready").length;
    await until(async () => (await readyReports()) === 2, "the reloaded document's ready report");
    assert.equal((await calls()).filter((c) => c.name === "update_notice").length, 2);
    assert.equal(await notice.isHidden(), true);
  });

  test("a failed update's reason stays on the line when a new bundle replaces the document at start", async (t) => {
    const reason = "The Tessarin Control update 0.2.0 needs an administrator; the request was dismissed";
    const { page, calls } = await open(t, { updateNotice: reason, newBundle: true });
    const readyReports = async () => requestKinds(await calls()).filter((kind) => kind === "ui_ready").length;
    await until(async () => (await readyReports()) === 2, "the new document's ready report");
    const handoffs = (await calls()).filter((c) => c.name === "handoff");
    assert.equal(handoffs.length, 1);
    assert.equal(handoffs[0].args.draft.failed_update, reason);
    await until(async () => (await page.locator("#notice").textContent()) === reason, "the reason in the new document");
  });

  test("update progress shows, hides, and shows an indeterminate bar with the amount in KiB", async (t) => {
    const { page } = await open(t);
    await until(() => page.evaluate(() => window.__fake.listeners.has("update-progress")), "the subscription");
    const deliver = (payload) => page.evaluate((p) => window.__fake.listeners.get("update-progress")(p), payload);
    const bar = () =>
      page.evaluate(() => {
        const progress = /** @type {HTMLProgressElement} */ (document.getElementById("transfer-progress"));
        return {
          hidden: document.getElementById("transfer").hidden,
          label: document.getElementById("transfer-label").textContent,
          indeterminate: !progress.hasAttribute("value"),
          value: progress.value,
          max: progress.max,
        };
      });

    await deliver({ phase: "downloading", received: 3 * 1024, total: 12 * 1024 });
    assert.deepEqual(await bar(), { hidden: false, label: "Downloading update · 3 KiB", indeterminate: false, value: 3072, max: 12288 });
    await deliver({ phase: "idle" });
    assert.equal((await bar()).hidden, true);
    await deliver({ phase: "downloading", received: 700 * 1024 + 600 });
    const { max, ...indeterminate } = await bar();
    assert.deepEqual(indeterminate, { hidden: false, label: "Downloading update · 701 KiB", indeterminate: true, value: 0 });
    assert.equal(await page.locator("#transfer").isVisible(), true);
  });

  test("opened without the host, the document says so and does nothing more", async (t) => {
    const { page } = await open(t, { host: false });
    await until(async () => (await page.locator("#notice").textContent()) !== "", "the notice");
    assert.equal(await page.locator("#notice").textContent(), "Shared menu requires the SSH desktop connection.");
    assert.equal(await page.locator("#notice").isVisible(), true);
    assert.equal(await page.locator("#notice").getAttribute("role"), "status");
    assert.equal(await page.title(), "Tessarin · Server control");
    assert.equal(await page.locator("#app").evaluate((app) => app.inert), true);
  });

  test("the frame follows each drawn state: tips, inert menu, editor closing, titles; same revision draws nothing", async (t) => {
    const { page, script } = await open(t);
    const frame = () =>
      page.evaluate(() => ({
        tips: !document.getElementById("tips").hidden,
        shade: !document.getElementById("help-shade").hidden,
        body: document.getElementById("tips-body").textContent,
        menuInert: document.getElementById("menu").inert,
        moreDetails: !document.getElementById("more-details").hidden,
        // The title is bitmap text: a canvas that carries its text as its label.
        title: document.getElementById("title").getAttribute("aria-label"),
        page: document.getElementById("app").dataset.page,
        editor: /** @type {HTMLDialogElement} */ (document.getElementById("editor")).open,
        field: /** @type {HTMLTextAreaElement} */ (document.getElementById("edit-value")).value,
      }));
    const show = async (menu) => {
      await script({ menu });
      await page.clock.runFor(100);
      await until(async () => (await frame()).page === menu.page && menu, `page ${menu.page}`);
      await page.clock.runFor(100);
    };
    await until(async () => (await frame()).page === "room", "the first drawing");
    assert.deepEqual(await frame(), {
      tips: false, shade: false, body: "", menuInert: false, moreDetails: true, title: "CREATE GAME", page: "room", editor: false, field: "",
    });

    // An empty text still opens the tips.
    await show({ ...ROOM, revision: 2, page: "room", details: "" });
    assert.deepEqual(await frame(), {
      tips: true, shade: true, body: "", menuInert: true, moreDetails: true, title: "CREATE GAME", page: "room", editor: false, field: "",
    });
    assert.equal(await page.locator("#more-details").evaluate((b) => b.inert), true);

    await show({ ...ROOM, revision: 3, page: "lobby-9", details: null, editor: { field: 3, text: "hi", start: 0, end: 0, revision: 1, key: 0 } });
    assert.deepEqual(await frame(), {
      tips: false, shade: false, body: "", menuInert: true, moreDetails: false, title: "RULE SETTINGS", page: "lobby-9", editor: true, field: "hi",
    });
    assert.equal(await page.locator("#edit-label").textContent(), "Comment");
    assert.equal(await page.locator("#edit-value").getAttribute("maxlength"), "127");

    // The same revision with other content is not drawn.
    await script({ menu: { ...ROOM, revision: 3, page: "common" } });
    await page.clock.runFor(300);
    assert.equal((await frame()).page, "lobby-9");

    await show({ ...ROOM, revision: 4, page: "common" });
    assert.deepEqual(await frame(), {
      tips: false, shade: false, body: "", menuInert: false, moreDetails: false, title: "COMMON SETTINGS", page: "common", editor: false, field: "",
    });
  });

  test("the edit field never changes its own text; every edit becomes an event", async (t) => {
    const editor = { field: 0, text: "abc", start: 3, end: 3, revision: 5, key: 0, keys: [{ label: "A", enabled: true }] };
    const { page, calls, script } = await open(t, { menu: { ...ROOM, editor } });
    const field = page.locator("#edit-value");
    await until(() => page.locator("#editor").evaluate((d) => d.open), "the editor dialog");
    assert.equal(await field.inputValue(), "abc");
    assert.equal(await page.locator("#edit-label").textContent(), "Game Name");
    assert.equal(await field.getAttribute("maxlength"), "16");
    assert.equal(await page.locator("#osk-grid button").count(), 45);
    await field.focus();

    const events = async () => sentEvents(await calls()).map(({ instance, sequence, context, ...own }) => own);
    const expectEvents = async (expected, what) => {
      await until(async () => (await events()).length >= expected.length, what);
      assert.deepEqual(await events(), expected, what);
    };

    await page.keyboard.type("d");
    await expectEvents([{ action: "insert", text: "d" }], "typed text");
    await page.keyboard.press("Backspace");
    await page.keyboard.press("Delete");
    await expectEvents(
      [{ action: "insert", text: "d" }, { action: "erase_back" }, { action: "erase_forward" }],
      "deletes",
    );
    assert.equal(await field.inputValue(), "abc");

    // Selecting all moves the selection away from the state's caret.
    await page.keyboard.press("Control+A");
    await until(async () => (await events()).some((e) => e.action === "caret"), "the caret report");
    assert.deepEqual((await events()).at(-1), { action: "caret", start: 0, end: 3, edit_revision: 5 });

    // The helper answers with the selection; setting it from the state reports nothing.
    await script({ menu: { ...ROOM, revision: 2, editor: { ...editor, start: 0, end: 3 } } });
    await page.clock.runFor(100);
    await until(() => field.evaluate((f) => f.selectionStart === 0 && f.selectionEnd === 3), "the state's selection");

    const before = (await events()).length;
    await page.keyboard.press("Control+X");
    await until(async () => (await events()).length > before, "the cut");
    assert.deepEqual((await events()).slice(before), [{ action: "insert", text: "" }]);
    assert.equal(await field.inputValue(), "abc", "the cut text stays until the state drops it");

    await page.keyboard.press("Escape");
    await page.keyboard.press("Enter");
    await until(async () => (await events()).length >= before + 3, "Escape and Enter");
    assert.deepEqual((await events()).slice(before + 1), [
      { action: "back", repeat: false },
      { action: "finish", repeat: false },
    ]);
    assert.equal(await field.inputValue(), "abc");
  });

  test("text typed through an input method or a dead key reaches the helper; the field keeps the state's text", async (t) => {
    const editor = { field: 3, text: "abc", start: 1, end: 1, revision: 5, key: 0, keys: [{ label: "A", enabled: true }] };
    const { page, calls } = await open(t, { menu: { ...ROOM, editor } });
    const field = page.locator("#edit-value");
    await until(() => page.locator("#editor").evaluate((d) => d.open), "the editor dialog");
    await field.focus();
    const events = async () => sentEvents(await calls()).map(({ instance, sequence, context, ...own }) => own);
    const cdp = await page.context().newCDPSession(page);
    const shown = () => field.evaluate((f) => ({ text: f.value, start: f.selectionStart, end: f.selectionEnd }));

    const cases = [
      {
        what: "an input method composing two steps, then committing",
        steps: [["Input.imeSetComposition", { text: "a", selectionStart: 1, selectionEnd: 1 }], ["Input.imeSetComposition", { text: "あ", selectionStart: 1, selectionEnd: 1 }], ["Input.insertText", { text: "愛" }]],
        text: "愛",
      },
      {
        what: "a dead key followed by a letter",
        steps: [["Input.dispatchKeyEvent", { type: "keyDown", key: "Dead", code: "Quote" }], ["Input.imeSetComposition", { text: "´", selectionStart: 1, selectionEnd: 1 }], ["Input.insertText", { text: "é" }], ["Input.dispatchKeyEvent", { type: "keyUp", key: "Dead", code: "Quote" }]],
        text: "é",
      },
    ];
    for (const { what, steps, text } of cases) {
      const before = (await events()).length;
      for (const [method, params] of steps) await cdp.send(/** @type {any} */ (method), params);
      await until(async () => (await events()).length > before, what);
      assert.deepEqual((await events()).slice(before), [{ action: "insert", text }], `${what}: one insert, no caret of its own`);
      assert.deepEqual(await shown(), { text: "abc", start: 1, end: 1 }, `${what}: the field shows the state until the helper answers`);
    }

    // A composition called off types nothing.
    const before = (await events()).length;
    await cdp.send("Input.imeSetComposition", { text: "x", selectionStart: 1, selectionEnd: 1 });
    await cdp.send("Input.imeSetComposition", { text: "", selectionStart: 0, selectionEnd: 0 });
    await page.keyboard.type("d");
    await until(async () => (await events()).length > before, "the next typed letter");
    assert.deepEqual((await events()).slice(before), [{ action: "insert", text: "d" }]);
    assert.deepEqual(await shown(), { text: "abc", start: 1, end: 1 });
  });

  test("a state's selection past the end of its text raises no caret; the operator's next move does", async (t) => {
    const editor = { field: 0, text: "abc", start: 9, end: 12, revision: 5, key: 0, keys: [] };
    const { page, calls, script } = await open(t, { menu: { ...ROOM, editor } });
    const field = page.locator("#edit-value");
    await until(() => page.locator("#editor").evaluate((d) => d.open), "the editor dialog");
    await field.focus();
    const events = async () => sentEvents(await calls()).map(({ instance, sequence, context, ...own }) => own);
    // A second state with another selection past the end is set while the field has the focus.
    await script({ menu: { ...ROOM, revision: 2, editor: { ...editor, text: "abcdef", start: 20, end: 10, revision: 6 } } });
    await page.clock.runFor(100);
    await until(() => field.evaluate((f) => f.value === "abcdef" && f.selectionStart === 6 && f.selectionEnd === 6), "the second state");
    await page.clock.runFor(300);
    await flush(page);
    assert.deepEqual(await events(), [], "clamping by the platform is not the operator's doing");

    await page.keyboard.press("ArrowLeft");
    await until(async () => (await events()).length > 0, "the caret move");
    assert.deepEqual(await events(), [{ action: "caret", start: 5, end: 5, edit_revision: 6 }]);
  });
});
