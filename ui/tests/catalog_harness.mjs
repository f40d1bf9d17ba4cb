// Serves the catalog fixture page: the document's own index.html and style
// sheet, with the fixture script in place of the document's.
import { existsSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import * as esbuild from "esbuild";
import { listenLocally } from "./browser_host.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const ui = path.resolve(here, "..");

export async function serveCatalogFixture() {
  const dir = mkdtempSync(path.join(tmpdir(), "ui-catalog-"));
  await esbuild.build({
    entryPoints: [
      { in: path.join(here, "fixtures/catalog-page.js"), out: "fixture" },
      { in: path.join(ui, "style/main.css"), out: "fixture" },
    ],
    outdir: dir,
    bundle: true,
    format: "esm",
    target: "es2022",
    external: ["/game/*"],
    logLevel: "silent",
  });
  const html = readFileSync(path.join(ui, "index.html"), "utf8")
    .replace('href="style/main.css"', 'href="/fixture.css"')
    .replace('src="client/main.js"', 'src="/fixture.js"');
  const types = { ".js": "text/javascript", ".css": "text/css", ".png": "image/png", ".woff2": "font/woff2" };
  return listenLocally((request, response) => {
    const { pathname } = new URL(request.url ?? "/", "http://localhost");
    if (pathname === "/") return void response.writeHead(200, { "content-type": "text/html; charset=utf-8" }).end(html);
    const file = pathname.startsWith("/game/") ? path.join(ui, "game", path.basename(pathname)) : path.join(dir, path.basename(pathname));
    if (!existsSync(file)) return void response.writeHead(404).end();
    response.writeHead(200, { "content-type": types[path.extname(file)] ?? "application/octet-stream" }).end(readFileSync(file));
  }, () => rmSync(dir, { recursive: true, force: true }));
}
