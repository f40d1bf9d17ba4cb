// The controller poll: reads the held buttons every 35 ms (once a second
// while the window cannot be seen, 500 ms while the host's native sources
// find no controller at all) from the host's native sources, or from the web
// platform's gamepads when the host says so or is absent, and turns them into
// actions through the shared repeat deadline.
import { errorText } from "./host.js";
import { heldActions } from "./gamepad.js";
import { PressedSet } from "./repeat.js";

export const CONTROLLER_MS = 35;
/**
 * While the window cannot be seen: the session's own hidden period, so that
 * a window left minimised or covered wakes about once a second for both;
 * back in sight the controller is read at once.
 */
export const HIDDEN_CONTROLLER_MS = 1000;
/**
 * While the native sources answer that no controller is connected: each read
 * is a round trip through the host, and a window left open for hours should
 * not pay 28 of them a second for a controller that is not there. One
 * plugged in is read within half a second, then every 35 ms.
 */
export const NO_CONTROLLER_MS = 500;

/** @typedef {import("./host.js").HostBridge} HostBridge */
/** @typedef {import("./timing.js").Clock} Clock */
/** @typedef {import("./gamepad.js").PadLike} PadLike */

/**
 * @typedef {object} ControllerState
 * @property {string} backend "web", "native", or the one native source read
 * @property {boolean} connected
 * @property {string[]} buttons
 */

/**
 * @param {unknown} value
 * @returns {ControllerState}
 */
function checkedState(value) {
  const state = /** @type {Record<string, unknown> | null} */ (value);
  if (state === null || typeof state !== "object" || typeof state.backend !== "string") {
    throw new Error("Controller state has no backend");
  }
  const buttons = Array.isArray(state.buttons) ? state.buttons.filter((b) => typeof b === "string") : [];
  return { backend: state.backend, connected: state.connected === true, buttons };
}

export class ControllerPoll {
  /**
   * @param {object} options
   * @param {HostBridge | null} options.host null outside the desktop host
   * @param {Clock} options.clock
   * @param {() => Iterable<PadLike | null>} options.gamepads
   * @param {() => boolean} options.focused whether the document has the input focus
   * @param {() => boolean} options.hidden whether the document is hidden
   * @param {() => boolean} options.editorOpen
   * @param {(action: string, repeat: boolean) => void} options.raise
   * @param {(mode: string) => void} options.setInputMode
   * @param {(message: string) => void} [options.warn]
   */
  constructor({ host, clock, gamepads, focused, hidden, editorOpen, raise, setInputMode, warn }) {
    this.host = host;
    this.clock = clock;
    this.gamepads = gamepads;
    this.focused = focused;
    this.hidden = hidden;
    this.editorOpen = editorOpen;
    this.raise = raise;
    this.setInputMode = setInputMode;
    this.warn = warn ?? ((message) => console.warn(message));
    /** @type {"untried" | "supported" | "unsupported"} */
    this.autoMode = "untried";
    this.pressed = new PressedSet();
    this.lastWarning = "";
    /** The last native read found no controller connected and no button held. */
    this.noController = false;
    /** Counts the chains of reads: a read scheduled by an earlier chain does nothing. */
    this.chain = 0;
    this.reading = false;
  }

  /** Runs once now, then keeps rescheduling itself for the life of the document. */
  async start() {
    const chain = this.chain;
    this.reading = true;
    try {
      await this.run();
    } finally {
      this.reading = false;
    }
    // Shown again while that read was out: the next one goes at once.
    if (chain !== this.chain) {
      void this.start();
      return;
    }
    const wait = this.hidden() ? HIDDEN_CONTROLLER_MS : this.noController ? NO_CONTROLLER_MS : CONTROLLER_MS;
    this.clock.schedule(() => {
      if (chain === this.chain) void this.start();
    }, wait);
  }

  /** The window can be seen again: the controller is read at once, not at the end of the hidden period. */
  windowShown() {
    if (this.hidden()) return;
    this.chain += 1;
    if (!this.reading) void this.start();
  }

  /** One poll. Never throws: a failure is a console warning and ends the run. */
  async run() {
    this.noController = false;
    try {
      let source = "web";
      if (this.host) {
        const state = await this.readNative(this.host);
        source = state.backend;
        this.noController = source !== "web" && !state.connected && state.buttons.length === 0;
        if (source !== "web") {
          if (state.buttons.length > 0) this.setInputMode(source === "native" ? "controller" : source);
          this.process(state.buttons);
        }
      }
      if (source === "web") {
        const held = heldActions(this.gamepads() ?? [], this.editorOpen());
        if (held.length > 0) this.setInputMode("controller");
        this.process(held);
      }
      this.lastWarning = "";
    } catch (failure) {
      // A host without a controller answers the same failure every 35 ms:
      // say it once until something changes.
      const text = `controller poll: ${errorText(failure)}`;
      if (text !== this.lastWarning) this.warn(text);
      this.lastWarning = text;
    }
  }

  /**
   * "auto" while the host accepts it; after one failure, "xinput" and then
   * "dinput" when XInput found no pad, for the rest of the document's life.
   * @private
   * @param {HostBridge} host
   */
  async readNative(host) {
    if (this.autoMode !== "unsupported") {
      let answer;
      try {
        answer = await host.invoke("controller_state", { mode: "auto" });
        this.autoMode = "supported";
      } catch (failure) {
        this.autoMode = "unsupported";
        this.warn(`controller poll: "auto" failed, reading sources one by one: ${errorText(failure)}`);
      }
      if (this.autoMode === "supported") return checkedState(answer);
    }
    const xinput = checkedState(await host.invoke("controller_state", { mode: "xinput" }));
    if (xinput.backend !== "web" && !xinput.connected) {
      return checkedState(await host.invoke("controller_state", { mode: "dinput" }));
    }
    return xinput;
  }

  /**
   * @private
   * @param {readonly string[]} held
   */
  process(held) {
    const raised = this.pressed.process(held, this.clock.monotonic(), {
      focused: this.focused(),
      editorOpen: this.editorOpen(),
    });
    for (const { action, repeat } of raised) this.raise(action, repeat);
  }
}
