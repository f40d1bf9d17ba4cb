// The start-up trace: off unless the desktop host turned it on, by defining
// `tessarinTraceStart` (its exec time, ms since 1970) and `tessarinTrace`
// (which prints a line on the host's output) before our scripts run. Each
// phase is printed once, with the time since exec.

/** @typedef {import("./host.js").HostBridge} HostBridge */

/** Commands whose first answer is a phase of the start-up. */
const TRACED_COMMANDS = /** @type {Record<string, string>} */ ({
  resume: "resume",
  auto_connect: "auto_connect",
  sync_ui: "sync_ui",
  request: "first poll",
});

/**
 * The trace of the page, or null when it is off.
 * @param {Record<string, any>} scope usually `globalThis`
 * @param {() => number} [now] ms since 1970
 * @returns {((phase: string) => void) | null}
 */
export function pageTrace(scope, now = () => Date.now()) {
  const start = scope?.tessarinTraceStart;
  const print = scope?.tessarinTrace;
  if (typeof start !== "number" || !Number.isFinite(start) || typeof print !== "function") return null;
  const seen = new Set();
  return (phase) => {
    if (seen.has(phase)) return;
    seen.add(phase);
    print(`${phase} +${Math.round(now() - start)} ms`);
  };
}

/**
 * The host bridge with the first answer of each start-up command traced.
 * @param {HostBridge | null} host
 * @param {((phase: string) => void) | null} trace
 * @returns {HostBridge | null}
 */
export function tracedHost(host, trace) {
  if (!host || !trace) return host;
  return {
    ...host,
    invoke: (name, args) =>
      host.invoke(name, args).then((value) => {
        const phase = TRACED_COMMANDS[name];
        if (phase) trace(phase);
        return value;
      }),
    listen: host.listen?.bind(host),
  };
}
