// A small HTTP server on 127.0.0.1 for the document's build output, used by
// the screenshot tool and the browser tests.
import { existsSync, readFileSync, rmSync } from "node:fs";
import { createServer } from "node:http";
import path from "node:path";

const TYPES = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript",
  ".css": "text/css",
  ".png": "image/png",
  ".woff2": "font/woff2",
  ".json": "application/json",
};

/**
 * Serves requests with `handler` on 127.0.0.1 at a free port; `close` stops
 * the server, then runs `cleanup`.
 * @param {import("node:http").RequestListener} handler
 * @param {() => void} [cleanup]
 */
export async function listenLocally(handler, cleanup = () => {}) {
  const server = createServer(handler);
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = /** @type {import("node:net").AddressInfo} */ (server.address());
  return {
    url: `http://127.0.0.1:${port}/`,
    async close() {
      await new Promise((resolve) => server.close(resolve));
      cleanup();
    },
  };
}

/**
 * Serves the files of `dir` ("/" is index.html); a path outside it or a
 * missing file is a real 404. The folder is removed on close.
 * @param {string} dir
 * @param {Record<string, string>} [headers] added to every file's response
 */
export function serveFolder(dir, headers = {}) {
  return listenLocally(
    (request, response) => {
      const url = new URL(request.url ?? "/", "http://localhost");
      const relative = url.pathname === "/" ? "index.html" : decodeURIComponent(url.pathname.slice(1));
      const file = path.join(dir, relative);
      if (!file.startsWith(dir + path.sep) || !existsSync(file)) {
        response.writeHead(404).end();
        return;
      }
      response.writeHead(200, { "content-type": TYPES[path.extname(file)] ?? "application/octet-stream", ...headers });
      response.end(readFileSync(file));
    },
    () => rmSync(dir, { recursive: true, force: true }),
  );
}
