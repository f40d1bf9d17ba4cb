// Shared by the embedded update page and the bundles it receives: each page
// reports one short JSON object, led by the page's name, in the window title.
export const host = window.tessarinHost;

/** @param {{ page: string }} value */
export function report(value) {
  document.title = `e2e:1/1:${JSON.stringify(value)}`;
}

/** @param {Promise<unknown>} promise */
export async function outcome(promise) {
  try {
    return { ok: true, value: await promise };
  } catch (error) {
    return { ok: false, error };
  }
}

/** `sync_ui` with the update-progress events it raised. */
export async function syncUi() {
  const events = [];
  host.listen("update-progress", (payload) => events.push(payload));
  const synced = await outcome(host.invoke("sync_ui"));
  await new Promise((resolve) => setTimeout(resolve, 200));
  return { synced, events };
}
