// A bundle page that comes up properly: it confirms itself with resume. Its
// report.js is not in the bundle: the embedded one is served beside it.
import { host, outcome, report, syncUi } from "./report.js";

/** @param {string} path */
async function fetched(path) {
  const response = await fetch(path);
  return { status: response.status, cache: response.headers.get("cache-control") };
}

async function main() {
  const resumed = await outcome(host.invoke("resume"));
  const again = await outcome(host.invoke("resume"));
  const { synced } = await syncUi();
  report({
    page: "good",
    resumed,
    again,
    synced,
    own_file: await fetched("good.js"),
    embedded_file: await fetched("update.js"),
  });
}

main();
