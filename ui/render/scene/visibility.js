// Whether the background can be seen and whether it may move. The page is
// hidden when the web view says so (document.visibilityState) or when the
// desktop host says its window cannot be seen (minimised, covered, on
// another workspace), which a web view does not always tell its page. Motion
// follows the desktop's reduced-motion setting (prefers-reduced-motion).

/** The host event that carries the window's visibility: `{ visible: boolean }`. */
export const WINDOW_VISIBILITY_EVENT = "window-visibility";

/**
 * @typedef {object} VisibilitySource
 * @property {Pick<Document, "visibilityState" | "addEventListener">} [doc]
 * @property {{ listen?: (name: string, handler: (payload: unknown) => void) => unknown } | null} [host]
 * @property {{ matches: boolean, addEventListener?: (type: "change", listener: () => void) => void } | null} [motion] the reduced-motion media query
 */

export class SceneVisibility {
  /** @param {VisibilitySource} source */
  constructor({ doc, host, motion } = {}) {
    this.doc = doc ?? null;
    this.motion = motion ?? null;
    this.windowVisible = true;
    /** @type {Set<() => void>} */
    this.listeners = new Set();
    const changed = () => this.changed();
    doc?.addEventListener("visibilitychange", changed);
    motion?.addEventListener?.("change", changed);
    host?.listen?.(WINDOW_VISIBILITY_EVENT, (payload) => {
      const visible = /** @type {{ visible?: unknown } | null} */ (payload)?.visible;
      if (typeof visible !== "boolean" || visible === this.windowVisible) return;
      this.windowVisible = visible;
      this.changed();
    });
  }

  /** Nothing of the page can be seen. */
  hidden() {
    return !this.windowVisible || this.doc?.visibilityState === "hidden";
  }

  /** The desktop asks for no animation: a still backdrop, cues at their end. */
  still() {
    return this.motion?.matches === true;
  }

  /**
   * Runs `listener` after every change of either.
   * @param {() => void} listener
   */
  subscribe(listener) {
    this.listeners.add(listener);
  }

  /** @private */
  changed() {
    for (const listener of this.listeners) listener();
  }
}

/**
 * The visibility of the page this script runs in.
 * @param {VisibilitySource["host"]} host
 */
export function pageVisibility(host) {
  const motion = typeof matchMedia === "function" ? matchMedia("(prefers-reduced-motion: reduce)") : null;
  return new SceneVisibility({ doc: document, host, motion });
}
