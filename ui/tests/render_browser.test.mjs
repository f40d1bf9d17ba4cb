// The rendering modules in headless Chromium: bitmap text against the real
// atlas, sprite composites against the real icon layers, edge marks, menu
// rows under a real pointer, and the wheel frame loop.
import assert from "node:assert/strict";
import { existsSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { describe, test } from "node:test";
import { fileURLToPath } from "node:url";
import * as esbuild from "esbuild";

import { browserSkip, listenLocally, serverAndBrowser } from "./browser_host.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const gameDir = path.resolve(here, "../game");

const PAGE = `<!doctype html><html><head><meta charset="utf-8">
<style>
  body { margin: 0 }
  #app { position: relative; width: 1280px; height: 720px }
  .menu-row { position: absolute; left: 0; width: 400px; height: 40px }
</style>
<script type="module" src="/fixture.js"></script></head>
<body><main id="app"></main></body></html>`;

/** Bundles the fixture the way the document is bundled and serves it with the art under /game/. */
async function serveFixture() {
  const dir = mkdtempSync(path.join(tmpdir(), "ui-render-"));
  await esbuild.build({
    entryPoints: [path.join(here, "fixtures/render_page.js")],
    outfile: path.join(dir, "fixture.js"),
    bundle: true,
    format: "esm",
    target: "es2022",
    logLevel: "silent",
  });
  return listenLocally((request, response) => {
    const { pathname } = new URL(request.url ?? "/", "http://localhost");
    let file = null;
    let type = "text/html; charset=utf-8";
    if (pathname === "/fixture.js") [file, type] = [path.join(dir, "fixture.js"), "text/javascript"];
    else if (pathname.startsWith("/game/")) [file, type] = [path.join(gameDir, path.basename(pathname)), "image/png"];
    if (pathname === "/") response.writeHead(200, { "content-type": type }).end(PAGE);
    else if (file && existsSync(file)) response.writeHead(200, { "content-type": type }).end(readFileSync(file));
    else response.writeHead(404).end();
  }, () => rmSync(dir, { recursive: true, force: true }));
}

/** In-page helpers, installed before every test's own script. */
function pageHelpers() {
  /** RGBA of every pixel of a canvas. */
  window.pixelsOf = (canvas) => {
    const data = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height).data;
    const out = [];
    for (let i = 0; i < data.length; i += 4) out.push([data[i], data[i + 1], data[i + 2], data[i + 3]]);
    return out;
  };
  /** A promise with its resolve and reject in reach. */
  window.deferred = () => {
    let resolve;
    let reject;
    const promise = new Promise((res, rej) => {
      resolve = res;
      reject = rej;
    });
    return { promise, resolve, reject };
  };
  /** The atlas, decoded, as the document's own loader would give it. */
  window.atlasImage = async () => {
    const image = new Image();
    image.src = "/game/heading-atlas.png";
    await image.decode();
    return image;
  };
}

describe("rendering in a browser", { skip: browserSkip, timeout: 60000 }, () => {
  const env = serverAndBrowser(serveFixture);

  /** A fresh fixture page, closed after the test; console errors are collected. */
  async function open(t) {
    const context = await env.browser.newContext({ viewport: { width: 1280, height: 720 } });
    t.after(() => context.close());
    const page = await context.newPage();
    const errors = [];
    page.on("console", (message) => {
      if (message.type() === "error") errors.push(message.text());
    });
    page.on("pageerror", (error) => errors.push(error.message));
    await page.addInitScript(pageHelpers);
    await page.goto(env.server.url);
    await page.waitForFunction(() => "render" in window);
    return { page, errors };
  }

  test("bitmap text: a canvas sized to the text, the text as its label, glyphs from the atlas", async (t) => {
    const { page } = await open(t);
    const result = await page.evaluate(async () => {
      const measure = async (text, font, spacing) => {
        const element = document.createElement("div");
        document.body.append(element);
        const drew = await window.render.drawBitmapText(element, text, font, spacing);
        const canvas = element.firstElementChild;
        return {
          drew,
          children: element.childElementCount,
          label: element.getAttribute("aria-label"),
          text: element.dataset.text,
          pixels: [canvas.width, canvas.height],
          css: [canvas.style.width, canvas.style.height],
          display: canvas.style.display,
          hidden: canvas.getAttribute("aria-hidden"),
          inked: window.pixelsOf(canvas).filter((p) => p[3] > 0).length,
        };
      };
      return {
        ab: await measure("AB", "000036", -2),
        fractional: await measure("A", "1ac6b0", -1),
        title: await measure("CREATE GAME"),
        spaces: await measure("   ", "000030", -4),
      };
    });
    assert.deepEqual(
      { ...result.ab, inked: result.ab.inked > 0 },
      { drew: true, children: 1, label: "AB", text: "AB", pixels: [30, 13], css: ["30px", "13px"], display: "block", hidden: "true", inked: true },
    );
    assert.deepEqual([result.fractional.pixels, result.fractional.css], [[13, 11], ["12.8125px", "10.375px"]]);
    // Defaults: font "000030", spacing -4; 10 full glyphs, one narrow space.
    assert.deepEqual(result.title.pixels, [10 * 32 + 16 - 10 * 4, 26]);
    // The space cells are blank in the atlas, and the inset keeps the neighbouring "!" out.
    assert.deepEqual([result.spaces.pixels, result.spaces.inked], [[40, 8], 0]);
  });

  test("bitmap text: the same key keeps the first canvas; changing only the tint redraws in that colour", async (t) => {
    const { page } = await open(t);
    const result = await page.evaluate(async () => {
      const { drawBitmapText, pixelsOf } = { ...window.render, pixelsOf: window.pixelsOf };
      const element = document.createElement("div");
      const first = [await drawBitmapText(element, "Global", "000036", -2)];
      const canvas = element.firstElementChild;
      first.push(await drawBitmapText(element, "Global", "000036", -2));
      const kept = element.firstElementChild === canvas;
      const tinted = await drawBitmapText(element, "Global", "000036", -2, "rgb(255, 0, 0)");
      const redrawn = element.firstElementChild !== canvas;
      const inked = pixelsOf(element.firstElementChild).filter((p) => p[3] > 0);
      return {
        first,
        kept,
        tinted,
        redrawn,
        count: inked.length,
        offColour: inked.filter(([r, g, b]) => r !== 255 || g !== 0 || b !== 0).length,
      };
    });
    assert.deepEqual(result.first, [true, false]);
    assert.equal(result.kept, true);
    assert.deepEqual([result.tinted, result.redrawn], [true, true]);
    assert.ok(result.count > 0);
    assert.equal(result.offColour, 0, "every drawn pixel takes the tint");
  });

  test("bitmap text: two quick calls show only the second, whichever wait ends first", async (t) => {
    const { page } = await open(t);
    for (const order of [["first", "second"], ["second", "first"]]) {
      const result = await page.evaluate(async (resolveOrder) => {
        const image = await window.atlasImage();
        const waits = [];
        // Every call waits on its own atlas promise, so the test decides the order.
        const draw = window.render.createBitmapText({
          atlas: () => {
            const wait = window.deferred();
            waits.push(wait);
            return wait.promise;
          },
        });
        const element = document.createElement("div");
        let replacements = 0;
        new MutationObserver((records) => (replacements += records.length)).observe(element, { childList: true });
        const calls = { first: draw(element, "FIRST", "000036", -2), second: draw(element, "SECOND", "000036", -2) };
        const byName = { first: waits[0], second: waits[1] };
        const outcome = {};
        for (const name of resolveOrder) {
          byName[name].resolve(image);
          outcome[name] = await calls[name];
        }
        await new Promise((resolve) => setTimeout(resolve, 0));
        return { outcome, replacements, width: element.firstElementChild.width, label: element.getAttribute("aria-label") };
      }, order);
      // SECOND in "000036" at -2: six 16 px glyphs, five spacings.
      assert.deepEqual(
        result,
        { outcome: { first: false, second: true }, replacements: 1, width: 86, label: "SECOND" },
        `waits ending ${order.join(" then ")}`,
      );
    }
  });

  test("bitmap text: a later call that changes only the tint wins as well", async (t) => {
    const { page } = await open(t);
    const result = await page.evaluate(async () => {
      const image = await window.atlasImage();
      const waits = [];
      const draw = window.render.createBitmapText({
        atlas: () => {
          const wait = window.deferred();
          waits.push(wait);
          return wait.promise;
        },
      });
      const element = document.createElement("div");
      const blue = draw(element, "ROOM", "000036", -2, "rgb(0, 0, 255)");
      const red = draw(element, "ROOM", "000036", -2, "rgb(255, 0, 0)");
      waits[1].resolve(image);
      await red;
      waits[0].resolve(image);
      await blue;
      const inked = window.pixelsOf(element.firstElementChild).filter((p) => p[3] > 0);
      return { blueLeftRed: inked.every(([r, , b]) => r === 255 && b === 0), count: inked.length };
    });
    assert.ok(result.count > 0);
    assert.equal(result.blueLeftRed, true);
  });

  test("bitmap text: without an atlas the element keeps only its label", async (t) => {
    const { page } = await open(t);
    const result = await page.evaluate(async () => {
      let asked = 0;
      const draw = window.render.createBitmapText({
        atlas: () => {
          asked += 1;
          return Promise.reject(new Error("no atlas"));
        },
      });
      const element = document.createElement("div");
      element.append(document.createElement("span"));
      const drew = [await draw(element, "TIPS"), await draw(element, "TIPS")];
      return { drew, asked, label: element.getAttribute("aria-label"), children: element.childElementCount };
    });
    // The old content stays, and the repeated call costs nothing.
    assert.deepEqual(result, { drew: [false, false], asked: 1, label: "TIPS", children: 1 });
  });

  test("sprites: the stance 1 ring is red, every stance shows the same dark disc, and its symbol reads pale on it", async (t) => {
    const { page, errors } = await open(t);
    const result = await page.evaluate(async () => {
      const { SPRITES, spriteComposite, loadImage } = window.render;
      const layerAlpha = async (file) => {
        const canvas = document.createElement("canvas");
        canvas.width = 32;
        canvas.height = 32;
        canvas.getContext("2d").drawImage(await loadImage(file), 0, 0);
        return window.pixelsOf(canvas).map((p) => p[3]);
      };
      const [disc, ring] = await Promise.all([layerAlpha("icon-9beb12.png"), layerAlpha("icon-46087c.png")]);
      const symbols = await Promise.all(SPRITES.conditions.map((entry) => layerAlpha(entry.layers[2].file)));
      const composites = await Promise.all(SPRITES.conditions.map((_, n) => spriteComposite("condition", n)));
      const pixels = composites.map((canvas) => window.pixelsOf(canvas));
      const light = ([r, g, b]) => 0.2126 * r + 0.7152 * g + 0.0722 * b;
      // Pixels where only the ring is drawn, fully covered, whatever the symbol.
      const ringOnly = [];
      for (let i = 0; i < 32 * 32; i += 1) {
        if (ring[i] === 255 && disc[i] === 0 && symbols.every((alpha) => alpha[i] === 0)) ringOnly.push(i);
      }
      // Per stance: the disc where its own symbol leaves it bare, and the symbol's solid core.
      const bare = symbols.map((alpha) => [...alpha.keys()].filter((i) => disc[i] === 255 && ring[i] === 0 && alpha[i] === 0));
      const core = symbols.map((alpha) => [...alpha.keys()].filter((i) => alpha[i] === 255));
      // Where two stances both leave the disc bare, it has the same colour.
      const seen = new Map();
      let discMismatch = 0;
      bare.forEach((list, n) =>
        list.forEach((i) => {
          const colour = pixels[n][i].join();
          if (seen.has(i) && seen.get(i) !== colour) discMismatch += 1;
          seen.set(i, colour);
        }),
      );
      return {
        sizes: composites.map((canvas) => [canvas.width, canvas.height]),
        ringOnly: ringOnly.length,
        bare: bare.map((list) => list.length),
        redRing: ringOnly.every((i) => {
          const [r, g, b, a] = pixels[1][i];
          return a === 255 && r > 150 && g < r / 3 && b < r / 3;
        }),
        // Stance 0's ring takes cyan: no red in it.
        cyanRing: ringOnly.every((i) => pixels[0][i][0] === 0),
        discMismatch,
        darkestSymbol: Math.round(Math.min(...core.flatMap((list, n) => list.map((i) => light(pixels[n][i]))))),
        lightestDisc: Math.round(Math.max(...bare.flatMap((list, n) => list.map((i) => light(pixels[n][i]))))),
      };
    });
    assert.deepEqual(result.sizes, Array(5).fill([32, 32]));
    // The faces fill their disc; the other symbols leave some of it bare.
    assert.ok(result.ringOnly > 20 && result.bare.filter((count) => count > 0).length >= 2, JSON.stringify(result));
    assert.deepEqual([result.redRing, result.cyanRing, result.discMismatch], [true, true, 0], JSON.stringify(result));
    // Read at a glance, even where a row dims its icon: a pale symbol on a dark disc.
    assert.ok(result.darkestSymbol >= 200 && result.lightestDisc <= 70, JSON.stringify(result));
    assert.deepEqual(errors, []);
  });

  test("sprites: the setter keeps its key, lets the last call win and ignores indexes outside the table", async (t) => {
    const { page } = await open(t);
    const result = await page.evaluate(async () => {
      const { setSprite, spriteComposite } = window.render;
      const element = document.createElement("span");
      const drew = [await setSprite(element, "key"), await setSprite(element, "key")];
      const canvas = element.firstElementChild;
      const shown = {
        key: element.dataset.sprite,
        size: [canvas.width, canvas.height],
        css: [canvas.style.width, canvas.style.height],
        inked: window.pixelsOf(canvas).some((p) => p[3] > 0),
      };

      const outside = await setSprite(element, "condition", 9);
      const afterOutside = { same: element.firstElementChild === canvas, key: element.dataset.sprite };

      // Two quick calls; the first one's composite arrives last.
      const waits = { condition1: window.deferred(), option0: window.deferred() };
      const select = (kind, index) => waits[`${kind}${index}`].promise;
      const slow = setSprite(element, "condition", 1, select);
      const quick = setSprite(element, "option", 0, select);
      waits.option0.resolve(await spriteComposite("option", 0));
      await quick;
      const quickCanvas = element.firstElementChild;
      waits.condition1.resolve(await spriteComposite("condition", 1));
      const overtaken = await slow;
      return { drew, shown, outside, afterOutside, overtaken, kept: element.firstElementChild === quickCanvas, last: element.dataset.sprite };
    });
    assert.deepEqual(result.drew, [true, false]);
    assert.deepEqual(result.shown, { key: "key0", size: [32, 32], css: ["100%", "100%"], inked: true });
    assert.deepEqual([result.outside, result.afterOutside], [false, { same: true, key: "condition9" }]);
    assert.deepEqual([result.overtaken, result.kept, result.last], [false, true, "option0"]);
  });

  test("edge marks: two recoloured captions appended in order, at the record's opacity", async (t) => {
    const { page, errors } = await open(t);
    const marks = await page.evaluate(async () => {
      const app = document.getElementById("app");
      await window.render.drawEdgeMarks(app);
      return [...app.querySelectorAll(".edge-mark")].map((mark) => {
        const canvas = mark.querySelector("canvas");
        const pixels = window.pixelsOf(canvas);
        // Partly covered pixels lose colour precision in the canvas's
        // premultiplied store; fully covered ones must be exact.
        const solid = pixels.filter((p) => p[3] === 255);
        return {
          className: mark.className,
          label: mark.getAttribute("aria-label"),
          opacity: Number(mark.style.opacity),
          width: [canvas.width, Number.parseFloat(canvas.style.width)],
          inked: solid.length > 0,
          colour: [...new Set(solid.map(([r, g, b]) => `${r},${g},${b}`))],
        };
      });
    });
    // In "1ac6b0" at -1, full glyphs are 12.8125 px and narrow ones 6.375:
    // "BRASK ONLINE" has one narrow (the space), "Ver.2.18.7" three (the dots).
    // The style keeps six digits of the opacity 68/128 x 100/128.
    const rounded = (mark) => ({ ...mark, opacity: Number(mark.opacity.toFixed(5)), width: [mark.width[0], Number(mark.width[1].toFixed(2))] });
    assert.deepEqual(marks.map(rounded), [
      { className: "edge-mark right", label: "BRASK ONLINE", opacity: 0.41504, width: [137, 136.31], inked: true, colour: ["155,182,177"] },
      { className: "edge-mark left", label: "Ver.2.18.7", opacity: 0.41504, width: [100, 99.81], inked: true, colour: ["155,182,177"] },
    ]);
    assert.deepEqual(errors, []);
  });

  test("menu rows: structure, and which pointer moves and clicks raise events", async (t) => {
    const { page } = await open(t);
    const structure = await page.evaluate(() => {
      window.raised = [];
      window.selected = 1;
      const menuRow = window.render.createMenuRowBuilder({
        doc: document,
        raise: (action) => window.raised.push(action),
        selected: () => window.selected,
      });
      const app = document.getElementById("app");
      const rows = [
        menuRow("Game Name", "brask", 0, 100, "Enter a name for the game."),
        menuRow("Password Lock", "", 1, 140, "Require a password.", "key"),
        menuRow("Comment", "", 2, 180, "", "", true),
        menuRow("Round Time", "5min.", 3, 220, "", "", false, "select"),
      ];
      app.append(...rows);
      return rows.map((row) => ({
        tag: row.tagName,
        type: row.type,
        className: row.className,
        top: row.style.top,
        index: row.dataset.index,
        description: row.dataset.description,
        disabled: row.disabled,
        children: [...row.children].map((child) => `${child.className}:${child.textContent}:${child.getAttribute("aria-hidden")}`),
      }));
    });
    assert.deepEqual(structure[0], {
      tag: "BUTTON",
      type: "button",
      className: "menu-row",
      top: "100px",
      index: "0",
      description: "Enter a name for the game.",
      disabled: false,
      children: ["row-label:Game Name:null", "row-value:brask:null"],
    });
    assert.deepEqual(structure[1].children, ["row-label:Password Lock:null", "row-icon::true", "row-value::null"]);
    assert.equal(structure[2].disabled, true);

    const raised = () => page.evaluate(() => window.raised.splice(0));
    // Row tops are 100, 140, 180, 220; rows are 40 px high. The pointer
    // starts off the rows, so every move below is a real movement.
    await page.mouse.move(600, 600);
    await page.mouse.move(50, 110);
    await page.mouse.move(60, 115);
    assert.deepEqual(await raised(), [{ action: "select", index: 0 }, { action: "select", index: 0 }]);
    await page.mouse.move(50, 150);
    await page.mouse.move(60, 155);
    assert.deepEqual(await raised(), [], "the selected row raises nothing");
    await page.mouse.move(50, 190);
    await page.mouse.move(60, 195);
    await page.mouse.click(60, 195);
    assert.deepEqual(await raised(), [], "a disabled row raises nothing");

    // Clicks on the selected row, so that the way there raises nothing.
    await page.evaluate(() => (window.selected = 0));
    await page.mouse.click(60, 115);
    assert.deepEqual(await raised(), [{ action: "activate", index: 0 }]);
    await page.evaluate(() => (window.selected = 3));
    await page.mouse.click(60, 235);
    assert.deepEqual(await raised(), [{ action: "select", index: 3 }], "a page may make a click select");
  });

  test("the wheel loop places picker rows on every frame and leaves other pages alone", async (t) => {
    const { page } = await open(t);
    const result = await page.evaluate(async () => {
      const app = document.getElementById("app");
      const rows = document.createElement("div");
      rows.className = "catalog-rows";
      for (let i = 0; i < 4; i += 1) {
        const row = document.createElement("button");
        row.className = "menu-row catalog-row";
        row.dataset.index = String(i);
        row.style.top = "0px";
        rows.append(row);
      }
      app.append(rows);
      app.dataset.rotationPicker = "false";
      const picker = { wheel: { selected: 2, previous: null, direction: 0, count: 4, anchor: 6, marked: 0, map: false, epoch: 0, offset: 0 } };
      const frames = () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
      const read = () =>
        [...rows.children].map((row) => (row.hidden ? "hidden" : `${row.style.top} ${row.style.fontSize}`));
      const stop = window.render.startWheelLoop({ app, picker, now: () => 1_000_000 });
      await frames();
      const notPicker = read();
      app.dataset.rotationPicker = "true";
      await frames();
      const placed = read();
      // The state changes between redraws; the loop follows it without being told.
      picker.wheel = { ...picker.wheel, selected: 0 };
      await frames();
      const moved = read();
      stop();
      return { notPicker, placed, moved };
    });
    assert.deepEqual(result.notPicker, ["0px ", "0px ", "0px ", "0px "]);
    // Anchor 6, selected 2: wheel rows 0..6 show 0 1 2 3 0 1 2, each row at its last showing.
    assert.deepEqual(result.placed, ["160px 21.5156px", "200px 21.5156px", "240px 28.6875px", "120px 21.5156px"]);
    assert.deepEqual(result.moved, ["240px 28.6875px", "120px 21.5156px", "160px 21.5156px", "200px 21.5156px"]);
  });
});
