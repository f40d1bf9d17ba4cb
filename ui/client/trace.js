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
 * The page's running log while the trace is on, or null: every line is
 * printed, each with the time since exec (what the operator was told, when).
 * @param {Record<string, any>} scope usually `globalThis`
 * @param {() => number} [now] ms since 1970
 * @returns {((line: string) => void) | null}
 */
export function pageLog(scope, now = () => Date.now()) {
  const start = scope?.tessarinTraceStart;
  const print = scope?.tessarinTrace;
  if (typeof start !== "number" || !Number.isFinite(start) || typeof print !== "function") return null;
  return (line) => print(`${line} +${Math.round(now() - start)} ms`);
}

/**
 * The host bridge with the first answer of each start-up command traced, and
 * with a log, every interface check's outcome logged.
 * @param {HostBridge | null} host
 * @param {((phase: string) => void) | null} trace
 * @param {((line: string) => void) | null} [log]
 * @returns {HostBridge | null}
 */
export function tracedHost(host, trace, log = null) {
  if (!host || !trace) return host;
  return {
    ...host,
    invoke: (name, args) =>
      host.invoke(name, args).then(
        (value) => {
          const phase = TRACED_COMMANDS[name];
          if (phase) trace(phase);
          if (log && name === "sync_ui") log(`sync_ui: ${JSON.stringify(value)}`);
          return value;
        },
        (failure) => {
          if (log && name === "sync_ui") log(`sync_ui failed: ${String(failure)}`);
          throw failure;
        },
      ),
    listen: host.listen?.bind(host),
  };
}
