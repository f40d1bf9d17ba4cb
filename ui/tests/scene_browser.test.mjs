// The background scene in Chromium with software WebGL: the pixels of known
// quads and blends, the wheel band clipping, the document without WebGL, and
// the backdrop moving before the helper has answered.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";

import { browserSkip, ROOM, serveDocument } from "./browser_host.mjs";
import { comparePictures } from "./picture_diff.mjs";
import { launchWithWebGL, openHarness, serveSceneHarness } from "./scene_harness.mjs";

const T = (id, parent, extra = {}) => ({ id, parent, flags: 0, vertices: [[0, 0]], colors: [[128, 128, 128, 128]], visible: true, ...extra });
const R = (id, parent, extra = {}) => ({ id, parent, flags: 2, vertices: [[0, 0]], size: [10, 10], colors: [[255, 255, 255, 128]], visible: true, ...extra });

/** A scene of only the given base nodes, over black. */
const sceneOf = (nodes, extra = {}) => ({ nodes, tracks: [], textures: {}, ...extra });

/** The RGB of one pixel from a `draw` result's first rectangle. */
const rgb = (rows, x, y) => rows[y].slice(x * 4, x * 4 + 3);

describe("the background scene in a browser", { skip: browserSkip }, () => {
  let harness;
  let browser;
  let page;
  before(async () => {
    harness = await serveSceneHarness();
    browser = await launchWithWebGL();
    page = await openHarness(browser, harness.url);
  });
  after(async () => {
    await browser?.close();
    await harness?.close();
  });

  test("a known quad: its edges, its colour, additive and subtractive blends over it", async () => {
    const scene = sceneOf([
      T(1, 0, { vertices: [[100, 100]] }),
      R(2, 1, { size: [50, 20], colors: [[255, 0, 0, 128]] }),
      // Additive green at half alpha over the right half.
      R(3, 1, { vertices: [[25, 0]], size: [25, 20], colors: [[0, 255, 0, 64]], blend: 4128 }),
      // Subtractive: takes half of red away from the bottom rows.
      R(4, 1, { vertices: [[0, 10]], size: [25, 10], colors: [[255, 0, 0, 64]], blend: 8193 }),
    ]);
    assert.deepEqual(await page.evaluate((s) => window.harness.start({ scene: s, withCues: false }), scene), { error: null });
    const { pixels, stats } = await page.evaluate(() => window.harness.draw(0, [[98, 98, 54, 24]]));
    const rows = pixels[0];
    // Rows and columns from (98, 98): the quad covers 100..149 x 100..119.
    assert.deepEqual(rgb(rows, 1, 5), [0, 0, 0], "left of the quad");
    assert.deepEqual(rgb(rows, 2, 2), [255, 0, 0], "top-left pixel");
    assert.deepEqual(rgb(rows, 2, 1), [0, 0, 0], "above the quad");
    assert.ok(Math.abs(rgb(rows, 51, 5)[1] - 128) <= 1, `additive half green: ${rgb(rows, 51, 5)}`);
    assert.deepEqual(rgb(rows, 52, 5), [0, 0, 0], "right of the quad");
    assert.ok(Math.abs(rgb(rows, 10, 15)[0] - 127) <= 1, `subtracted red: ${rgb(rows, 10, 15)}`);
    assert.deepEqual(rgb(rows, 10, 22), [0, 0, 0], "below the quad");
    assert.equal(stats.quads, 3);
  });

  test("a textured rectangle with a negative height is drawn upside down", async () => {
    // The arrow cell of the heading atlas, tinted white: opaque on its bright rows only.
    const scene = sceneOf(
      [
        R(1, 0, { flags: 3, texture: 7, vertices: [[0, 0]], size: [48, 40], uv: [0, 0, 48, 40], colors: [[128, 128, 128, 128]] }),
        R(2, 0, { flags: 3, texture: 7, vertices: [[100, 40]], size: [48, -40], uv: [0, 0, 48, 40], colors: [[128, 128, 128, 128]] }),
      ],
      { textures: { 7: { file: "heading-atlas.png", x: 528, y: 0, width: 48, height: 40 } } },
    );
    assert.deepEqual(await page.evaluate((s) => window.harness.start({ scene: s, withCues: false }), scene), { error: null });
    const { pixels } = await page.evaluate(() => window.harness.draw(0, [[0, 0, 148, 40]]));
    const rows = pixels[0];
    for (let y = 0; y < 40; y += 1) {
      for (let x = 0; x < 48; x += 4) assert.deepEqual(rgb(rows, 100 + x, 39 - y), rgb(rows, x, y), `(${x}, ${y})`);
    }
  });

  test("wheel bars are cut at 134 and 414; the wheel cursor is not", async () => {
    // Every picker copy draws one 100 x 60 white rectangle from 10 px above its
    // place; the cursor's entry preset moves its rectangle 500 px right.
    const pickerNodes = [T(15001, 0), R(15002, 15001, { vertices: [[0, -10]], size: [100, 60] })];
    const move = [{ node: 15002, steps: [{ op: 7, ticks: 0, vertices: [[500, -10]] }] }];
    const scene = sceneOf([], { pickerNodes, pickerPresets: { "502857": move, "808efc": move } });
    assert.deepEqual(await page.evaluate((s) => window.harness.start({ scene: s }), scene), { error: null });
    const wheel = { selected: 0, previous: null, direction: 0, count: 12, anchor: 0, marked: 0, map: false, epoch: 0, offset: 0 };
    await page.evaluate((w) => {
      window.harness.setPicker(w, null);
      window.harness.setView({ page: "catalog/rules", selected: 0, rotation_frame: { selected: 0, scroll: 0 } });
    }, wheel);
    const { pixels } = await page.evaluate(() => window.harness.draw(Date.now(), [[150, 100, 1, 340], [650, 100, 1, 100]]));
    const bar = (y) => pixels[0][y - 100][0];
    // The first visible bar would span 121..180, the last 361..420.
    assert.deepEqual([bar(133), bar(134), bar(180), bar(413), bar(414), bar(420)], [0, 255, 255, 255, 0, 0]);
    // The cursor at anchor 0 spans 121..180 at x 615..714: above the band as well.
    const cursor = (y) => pixels[1][y - 100][0];
    assert.deepEqual([cursor(120), cursor(121), cursor(133), cursor(180), cursor(181)], [0, 255, 255, 255, 0]);
    // Without a wheel the bars are not drawn at all.
    await page.evaluate(() => window.harness.setPicker(null, null));
    const closed = await page.evaluate(() => window.harness.draw(Date.now(), [[150, 100, 1, 340]]));
    assert.equal(closed.pixels[0][140 - 100][0], 0);
  });

  test("merging runs of quads keeps the pixels of one draw per quad", async () => {
    const separate = await serveSceneHarness({ merge: false });
    const other = await openHarness(browser, separate.url);
    try {
      const frame = async (p) => {
        await p.evaluate(() => window.harness.start({ epoch: 0 }));
        await p.evaluate(() => window.harness.setPicker(null, null));
        await p.evaluate(() => window.harness.setView({ page: "room", selected: 3, epoch: 0 }, {}, 2));
        return p.evaluate(() => window.harness.draw(1500, [[0, 0, 1280, 720]]));
      };
      const merged = await frame(page);
      const single = await frame(other);
      assert.ok(merged.stats.draws < single.stats.draws, `${merged.stats.draws} draws merged, ${single.stats.draws} single`);
      assert.equal(single.stats.draws, single.stats.quads);
      assert.ok(JSON.stringify(merged.pixels) === JSON.stringify(single.pixels), "same pixels");
    } finally {
      await other.close();
      await separate.close();
    }
  });

  test("taking only what changed, frame after frame, shows what drawing the whole stage shows", async () => {
    const whole = await openHarness(browser, harness.url);
    try {
      const epoch = 1_000_000;
      const ticks = (ms) => ms * 0.3;
      const wheel = { selected: 4, previous: 3, direction: 1, count: 12, anchor: 3, marked: 2, map: false, epoch, offset: 0 };
      const rules = { rules: { layout: "rules", rows: Array.from({ length: 12 }, (_, i) => ({ link: `maps-${i}` })) } };
      // [what the frame shows, document time, where the slow backdrop stands (ticks), view, picker]
      const frames = [
        ["the first frame", epoch + 7000, ticks(7000), { page: "room", selected: 0 }, null],
        ["the resting glint moved on", epoch + 7040, ticks(7000), { page: "room", selected: 0 }, null],
        ["the cursor's entry on the next row", epoch + 7100, ticks(7000), { page: "room", selected: 1 }, null],
        ["the entry goes on", epoch + 7160, ticks(7000), { page: "room", selected: 1 }, null],
        ["the backdrop's turn", epoch + 7500, ticks(7500), { page: "room", selected: 1 }, null],
        ["nothing changed", epoch + 7500, ticks(7500), { page: "room", selected: 1 }, null],
        ["another page", epoch + 7600, ticks(7500), { page: "settings", selected: 2 }, null],
        ["a wheel sliding in its band", epoch + 7650, ticks(7500), { page: "catalog/rules", selected: 4, rotation_frame: { selected: 3, scroll: 0 } }, wheel],
        ["the slide goes on", epoch + 7700, ticks(7500), { page: "catalog/rules", selected: 4, rotation_frame: { selected: 3, scroll: 0 } }, wheel],
        ["back to the room, the wheel closed", epoch + 8000, ticks(8000), { page: "room", selected: 2 }, null],
      ];
      const started = async (p, copyChanges) => {
        assert.deepEqual(await p.evaluate((copy) => window.harness.start({ epoch: 1_000_000, copyChanges: copy }), copyChanges), { error: null });
      };
      await started(page, true);
      await started(whole, false);
      for (const [name, now, backdropTicks, view, picker] of frames) {
        const drawn = [];
        for (const p of [page, whole]) {
          drawn.push(
            await p.evaluate(
              ({ now, backdropTicks, view, picker, rules, epoch }) => {
                window.harness.setPicker(picker, null);
                window.harness.setView({ epoch, ...view }, rules, 1);
                return window.harness.draw(now, [[0, 0, 1280, 720]], { backdropTicks, packed: true });
              },
              { now, backdropTicks, view, picker, rules, epoch },
            ),
          );
        }
        const [copied, drawnWhole] = drawn.map((d) => Buffer.from(d.pixels[0], "base64"));
        let differing = 0;
        for (let i = 0; i < copied.length; i += 4) {
          if (copied[i] !== drawnWhole[i] || copied[i + 1] !== drawnWhole[i + 1] || copied[i + 2] !== drawnWhole[i + 2]) differing += 1;
        }
        assert.equal(differing, 0, `${name}: ${differing} pixels differ`);
        assert.equal(copied[3], 255, `${name}: the copy is opaque`);
        if (name === "nothing changed") assert.equal(drawn[0].stats.box, null, "a frame like the last draws nothing");
        if (name.startsWith("the cursor's entry")) {
          // The old and the new row's cursor, not the whole stage.
          const box = drawn[0].stats.box;
          assert.ok(box && box.height < 240 && box.y > 60, `the entry redrew ${JSON.stringify(box)}`);
        }
      }
    } finally {
      await whole.close();
    }
  });

  test("a frame of the loop is shown when the rasteriser has had its time, with what waited for it", async () => {
    const epoch = 1_000_000;
    await page.evaluate((at) => window.harness.startLoop({ epoch: at }), epoch);
    const state = () => page.evaluate(() => window.harness.loopState());
    const blank = await state();
    assert.equal(blank.frames, 1, "the loop asks for its first frame");
    await page.evaluate(() => window.harness.runFrames());
    let now = await state();
    assert.deepEqual(now.timers, [60], "the frame is drawn and its copy waits");
    assert.equal(now.picture, blank.picture, "nothing shown yet");
    assert.equal(now.running, null, "and the scene does not run before its first frame is shown");
    await page.evaluate(() => window.harness.runTimers());
    const first = await state();
    assert.ok(first.opaque && first.picture !== blank.picture, "the copy shows the frame");
    assert.equal(first.running, "running");

    // A turn of the backdrop, and the clock's blink that appears with it.
    await page.evaluate((at) => window.harness.setLoopTime(at), epoch + 3000);
    assert.equal(await page.evaluate(() => window.harness.turn()), true);
    await page.evaluate(() => window.harness.runFrames());
    now = await state();
    assert.equal(now.shows, 0, "the blink waits for the turn's copy");
    assert.equal(now.picture, first.picture);
    await page.evaluate(() => window.harness.runTimers());
    const turned = await state();
    assert.equal(turned.shows, 1, "and appears with it");
    assert.notEqual(turned.picture, first.picture, "the backdrop moved");

    // The next frame drawn before a copy was taken: that copy comes first.
    await page.evaluate((at) => window.harness.setLoopTime(at), epoch + 6000);
    await page.evaluate(() => window.harness.turn());
    await page.evaluate(() => window.harness.runFrames());
    await page.evaluate((at) => window.harness.setLoopTime(at), epoch + 9000);
    await page.evaluate(() => window.harness.turn());
    await page.evaluate(() => window.harness.runFrames());
    now = await state();
    assert.equal(now.shows, 2, "the earlier turn was shown as the later one was drawn");
    assert.notEqual(now.picture, turned.picture);
    assert.deepEqual(now.timers, [60], "one copy waits, the later turn's");
    await page.evaluate(() => window.harness.runTimers());
    assert.equal((await state()).shows, 3);
  });

  test("a texture that does not load fails the start; nothing is drawn", async () => {
    const scene = sceneOf([R(1, 0)], { textures: { 3: { file: "no-such-sheet.png", x: 0, y: 0, width: 4, height: 4 } } });
    const result = await page.evaluate((s) => window.harness.start({ scene: s }), scene);
    assert.match(result.error, /no-such-sheet\.png/);
    assert.equal(await page.evaluate(() => document.querySelector(".backdrop").dataset.scene ?? null), null);
  });
});

/**
 * The fake host for the whole document: answers polls with `menu`, or never
 * answers when `menu` is null.
 */
function fakeHost(menu) {
  window.tessarinHost = {
    invoke(name, args) {
      if (name === "controller_state") return Promise.resolve({ backend: "web", connected: false, buttons: [] });
      if (name === "sync_ui") return Promise.resolve(false);
      if (name !== "request") return Promise.resolve(null);
      if (args.value.op === "ui_ready") return Promise.resolve(null);
      if (menu === null) return new Promise(() => {});
      return Promise.resolve({ menu: { ...menu, server_time: Date.now() }, host: { running: true, applied_revision: 1 } });
    },
    listen() {},
  };
}

/**
 * A page of the whole document in `browser`, its host answering with `menu`
 * (never, when null), once the background has drawn.
 * @param {import("playwright-core").Browser} browser
 * @param {string} url
 * @param {object | null} menu
 * @param {{ width: number, height: number }} [viewport]
 */
async function openWithBackground(browser, url, menu, viewport = { width: 1280, height: 720 }) {
  const page = await browser.newPage({ viewport });
  await page.addInitScript(fakeHost, menu);
  await page.goto(url);
  await page.waitForFunction(() => document.querySelector(".backdrop")?.dataset.scene === "running", null, { timeout: 20_000 });
  return page;
}

describe("the whole document and its background", { skip: browserSkip }, () => {
  let server;
  before(async () => {
    server = await serveDocument();
  });
  after(async () => {
    await server?.close();
  });

  test("without WebGL the start fails with its message and the pages still work", async () => {
    const browser = await launchWithWebGL({ webgl: false });
    try {
      const page = await browser.newPage({ viewport: { width: 1280, height: 720 } });
      const errors = [];
      page.on("console", (message) => {
        if (message.type() === "error") errors.push(message.text());
      });
      await page.addInitScript(fakeHost, ROOM);
      await page.goto(server.url);
      await page.waitForFunction(() => document.querySelectorAll("#menu .menu-row").length > 0);
      assert.equal(await page.locator("#app").getAttribute("data-page"), "room");
      await page.waitForFunction(() => document.querySelector(".backdrop canvas") !== null);
      assert.ok(errors.some((text) => text.includes("Original menu background requires WebGL")), errors.join("\n"));
      assert.equal(await page.locator(".backdrop").getAttribute("data-scene"), null);
      // The document's own highlight is in place of the scene's cursor.
      const plate = await page.evaluate(() => getComputedStyle(document.querySelector(".menu-row.selected"), "::after").display);
      assert.notEqual(plate, "none");
    } finally {
      await browser.close();
    }
  });

  test("the canvas holds the pixels the stage covers on screen, never more than the stage's own", async () => {
    const browser = await launchWithWebGL();
    try {
      for (const [viewport, expected] of [
        [{ width: 960, height: 540 }, [960, 540]],
        // The window is wider than the stage's shape: the height decides.
        [{ width: 1100, height: 450 }, [800, 450]],
        [{ width: 1920, height: 1080 }, [1280, 720]],
      ]) {
        const page = await openWithBackground(browser, server.url, ROOM, viewport);
        const size = await page.evaluate(() => {
          const canvas = /** @type {HTMLCanvasElement} */ (document.querySelector(".backdrop canvas"));
          return [canvas.width, canvas.height];
        });
        assert.deepEqual(size, expected, `${viewport.width} x ${viewport.height}`);
        await page.close();
      }
    } finally {
      await browser.close();
    }
  });

  test("a lost context that comes back draws the background again, its textures loaded anew", async () => {
    const browser = await launchWithWebGL();
    try {
      const page = await openWithBackground(browser, server.url, ROOM);
      const clip = { x: 0, y: 0, width: 1280, height: 720 };
      const before = await page.screenshot({ clip });
      await page.evaluate(() => {
        const canvas = /** @type {HTMLCanvasElement} */ (document.querySelector(".backdrop canvas"));
        const lose = canvas.getContext("webgl")?.getExtension("WEBGL_lose_context");
        if (!lose) throw new Error("no WEBGL_lose_context");
        lose.loseContext();
        /** @type {any} */ (window).restoreLater = () => lose.restoreContext();
      });
      await page.waitForFunction(() => document.querySelector(".backdrop")?.dataset.scene === undefined);
      await page.evaluate(() => /** @type {any} */ (window).restoreLater());
      await page.waitForFunction(() => document.querySelector(".backdrop")?.dataset.scene === "running", null, { timeout: 20_000 });
      const after = await page.screenshot({ clip });
      // The same picture as before, give or take the backdrop's drift; a
      // background left black would differ almost everywhere.
      const found = await comparePictures(page, before, after);
      assert.ok(found.differing < 0.1 * 1280 * 720, `${found.differing} pixels differ`);
    } finally {
      await browser.close();
    }
  });

  test("before the first reply the backdrop already animates, from the document's start time", async () => {
    const browser = await launchWithWebGL();
    try {
      const page = await openWithBackground(browser, server.url, null);
      // The left rail's light travels its rail in five seconds.
      const clip = { x: 30, y: 100, width: 80, height: 480 };
      const first = await page.screenshot({ clip });
      await page.waitForTimeout(1200);
      const second = await page.screenshot({ clip });
      assert.notDeepEqual(first, second);
      assert.equal(await page.locator("#app").getAttribute("data-page"), null);
    } finally {
      await browser.close();
    }
  });
});
