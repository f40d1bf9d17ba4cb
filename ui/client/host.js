// How the document finds the desktop host. The web-view shell defines the
// marker object in the page's global scope before any of our scripts run; its
// `invoke(name, args)` runs a native command and returns a Promise, and
// `listen(name, handler)` delivers the host's events such as `update-progress`.

/** Name of the marker object in the global scope. */
export const HOST_MARKER = "tessarinHost";

/** Shown when the document is opened without the desktop host. */
export const OUTSIDE_HOST_NOTICE = "Shared menu requires the SSH desktop connection.";

/**
 * @typedef {object} HostBridge
 * @property {(name: string, args?: object) => Promise<unknown>} invoke
 * @property {(name: string, handler: (payload: unknown) => void) => unknown} [listen]
 */

/**
 * The host's command bridge in the given global scope, or null outside the host.
 * A marker without a callable `invoke` is not a bridge: calling it would throw later.
 * @param {Record<string, any> | undefined} scope usually `globalThis`
 * @returns {HostBridge | null}
 */
export function findHost(scope) {
  const marker = scope?.[HOST_MARKER];
  if (marker == null || typeof marker.invoke !== "function") return null;
  return marker;
}

/**
 * A failure as the operator should read it. The host rejects with its error
 * text as a plain string, which must arrive unchanged; an Error thrown by our
 * own code shows its message without the "Error: " prefix.
 * @param {unknown} failure
 * @returns {string}
 */
export function errorText(failure) {
  if (typeof failure === "string") return failure;
  if (failure instanceof Error) return failure.message;
  if (failure != null && typeof failure === "object" && "message" in failure && typeof failure.message === "string") {
    return failure.message;
  }
  return String(failure);
}
