#!/usr/bin/env node
// Render step benchmark in headless Chromium: the median time of the render
// step for a selection move on "common" and for a page change to "room",
// next to the render step for a state that changes nothing (the baseline).
// Usage: node ui/bench/render_bench.mjs [runs]   (default 1000)
import { existsSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import * as esbuild from "esbuild";

import { buildUi } from "../../tools/build-ui.mjs";
import { launchChromium } from "../tests/browser_host.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const runs = Number(process.argv[2] ?? 1000);
const TARGETS = { move: 1, page: 5 };
const TYPES = { ".html": "text/html; charset=utf-8", ".js": "text/javascript", ".css": "text/css", ".png": "image/png", ".woff2": "font/woff2" };

const fixture = (name) => JSON.parse(readFileSync(path.join(here, "..", "tests", "fixtures", `${name}.json`), "utf8"));

const dir = mkdtempSync(path.join(tmpdir(), "ui-bench-"));
await buildUi({ outDir: dir });
await esbuild.build({
  entryPoints: [path.join(here, "render_page.js")],
  outfile: path.join(dir, "bench.js"),
  bundle: true,
  format: "esm",
  target: "es2022",
  minify: true,
  external: ["/game/*"],
  logLevel: "silent",
});

// Cross-origin isolation gives the page's clock 5 µs steps instead of 100 µs.
const server = createServer((request, response) => {
  const url = new URL(request.url ?? "/", "http://localhost");
  const file = path.join(dir, url.pathname === "/" ? "index.html" : decodeURIComponent(url.pathname.slice(1)));
  if (!file.startsWith(dir + path.sep) || !existsSync(file)) {
    response.writeHead(404).end();
    return;
  }
  response.writeHead(200, {
    "content-type": TYPES[path.extname(file)] ?? "application/octet-stream",
    "cross-origin-opener-policy": "same-origin",
    "cross-origin-embedder-policy": "require-corp",
  });
  response.end(readFileSync(file));
});
await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
const { port } = /** @type {import("node:net").AddressInfo} */ (server.address());

const browser = await launchChromium();
try {
  const page = await browser.newPage({ viewport: { width: 1280, height: 720 } });
  await page.goto(`http://127.0.0.1:${port}/`);
  await page.addScriptTag({ url: "/bench.js", type: "module" });
  await page.waitForFunction(() => typeof (/** @type {any} */ (window).renderBench) === "function");
  const { results, resolution } = await page.evaluate(
    (input) => /** @type {any} */ (window).renderBench(input),
    { common: fixture("common"), room: fixture("room"), runs },
  );
  const ms = (v) => `${v.toFixed(4)} ms`;
  console.log(`render step, median of ${runs} runs (page clock step ${ms(resolution)})`);
  let failed = false;
  for (const [name, r] of Object.entries(results)) {
    console.log(`  ${name}:`);
    console.log(`    empty render step (baseline)  ${ms(r.empty)}`);
    for (const [key, label] of [["move", "selection move on common"], ["page", "page change to room"]]) {
      const ratio = r.empty > 0 ? (r[key] / r.empty).toFixed(1) : "∞";
      const ok = r[key] < TARGETS[key];
      failed ||= !ok;
      console.log(`    ${label.padEnd(30)}${ms(r[key])}  ${ratio}x baseline  target < ${TARGETS[key]} ms ${ok ? "met" : "MISSED"}`);
    }
  }
  process.exitCode = failed ? 1 : 0;
} finally {
  await browser.close();
  await new Promise((resolve) => server.close(resolve));
  rmSync(dir, { recursive: true, force: true });
}
