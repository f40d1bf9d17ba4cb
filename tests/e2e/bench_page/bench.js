// Measures the round trip of trivial host commands from this page and back,
// next to round trips that stay inside the page, and reports the medians (in
// milliseconds per call) in the window title like the end-to-end page.
const host = window.tessarinHost;
const PIECE = 600;

async function report(value) {
  const text = JSON.stringify(value);
  const count = Math.max(1, Math.ceil(text.length / PIECE));
  for (let i = 0; i < count; i += 1) {
    document.title = `e2e:${i + 1}/${count}:${text.slice(i * PIECE, (i + 1) * PIECE)}`;
    if (i + 1 < count) {
      await new Promise((resolve) => window.addEventListener("keydown", resolve, { once: true }));
    }
  }
}

/**
 * Median time per call over `batches` batches of `size` calls each; batching
 * keeps the page clock's coarse steps out of the result.
 * @param {() => Promise<unknown>} once
 */
async function perCall(batches, size, once) {
  const times = [];
  for (let batch = 0; batch < batches; batch += 1) {
    const start = performance.now();
    for (let i = 0; i < size; i += 1) await once();
    times.push((performance.now() - start) / size);
  }
  times.sort((a, b) => a - b);
  return times[Math.floor(times.length / 2)];
}

/**
 * Like perCall for two kinds of call, batch by batch in turn, so a busy
 * moment of the machine falls on both alike.
 * @param {number} batches
 * @param {number} size
 * @param {Array<() => Promise<unknown>>} kinds
 */
async function perCallInTurn(batches, size, kinds) {
  const times = kinds.map(() => []);
  for (let batch = 0; batch < batches; batch += 1) {
    for (const [index, once] of kinds.entries()) {
      const start = performance.now();
      for (let i = 0; i < size; i += 1) await once();
      times[index].push((performance.now() - start) / size);
    }
  }
  return times.map((list) => {
    list.sort((a, b) => a - b);
    return list[Math.floor(list.length / 2)];
  });
}

const channel = new MessageChannel();
const messageRoundTrip = () =>
  new Promise((resolve) => {
    channel.port1.onmessage = resolve;
    channel.port2.postMessage(0);
  });

async function main() {
  const dispatch = () => host.invoke("resume");
  const pool = () => host.invoke("controller_state", { mode: "auto" }).catch(() => null);
  // The empty command: `request` without a link takes the blocking pool and
  // answers at once.
  const empty = () => host.invoke("request", { value: null }).catch(() => null);
  for (let i = 0; i < 200; i += 1) await dispatch();  // warm-up
  for (let i = 0; i < 200; i += 1) await pool();
  for (let i = 0; i < 200; i += 1) await empty();
  const [emptyMs, controllerMs] = await perCallInTurn(31, 100, [empty, pool]);
  await report({
    dispatch_ms: await perCall(31, 100, dispatch),
    pool_ms: controllerMs,
    empty_ms: emptyMs,
    promise_ms: await perCall(31, 20000, () => new Promise((resolve) => resolve())),
    message_ms: await perCall(31, 500, messageRoundTrip),
  });
}

main().catch((error) => report({ failed: String(error) }));
