// The embedded page of the live-update test build: it connects, asks for a UI
// bundle, and hands over to a newly installed one the way the document does
// (handoff, then reload). It reports only when no new bundle was installed:
// at first without an offer, or after a rollback brought it back.
import { host, outcome, report, syncUi } from "./report.js";

async function main() {
  const resumed = await outcome(host.invoke("resume"));
  const connected = await outcome(host.invoke("auto_connect"));
  const { synced, events } = await syncUi();
  if (synced.ok && synced.value === true) {
    await host.invoke("handoff", { draft: { from: "embedded" } });
    location.reload();
    return;
  }
  report({ page: "embedded", resumed, connected: connected.ok, synced, events });
}

main();
