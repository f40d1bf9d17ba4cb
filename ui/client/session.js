// The session loop: keeps the document in step with the helper. It polls the
// session state, applies every reply, sends the operator's actions one after
// another, reports readiness, checks for a new document bundle, and shows
// connection trouble. Single-threaded: the busy count and the event queue
// give the order.
import { errorText } from "./host.js";
import {
  checkedReply,
  documentTitle,
  eventRequest,
  noticeText,
  HIDDEN_POLL_MS,
  pollDelay,
  pollRequest,
  readyReport,
  READY_PERIOD_MS,
  RECONNECTING_TITLE,
  redrawDue,
  snapshotSession,
  stampEvent,
  statusTitle,
  SYNC_PERIOD_MS,
  transferView,
} from "./state.js";

/** @typedef {import("./state.js").SessionState} SessionState */
/** @typedef {import("./state.js").Action} Action */
/** @typedef {import("./host.js").HostBridge} HostBridge */
/** @typedef {import("./timing.js").Clock} Clock */

/**
 * What the loop writes into the document.
 * @typedef {object} SessionView
 * @property {(text: string) => void} setNotice shows the text, or hides the line when empty
 * @property {(title: string) => void} setTitle the whole document title
 * @property {(live: boolean) => void} setLive false makes `main#app` inert
 * @property {(view: ReturnType<typeof transferView>) => void} showTransfer
 * @property {() => void} reload
 */

/**
 * Hand-over points to the drawing side, called after a state with a new
 * revision has become current: `render` first, then the wheel state, the
 * option list state and the scene view, in that order. `menuClock` gets the
 * helper's epoch and the clock offset at every applied reply.
 * @typedef {object} Renderers
 * @property {(state: SessionState) => void} render
 * @property {(state: SessionState) => void} wheel
 * @property {(state: SessionState) => void} optionList
 * @property {(state: SessionState) => void} scene
 * @property {(epoch: number | undefined, offset: number) => void} menuClock
 */

/**
 * What the ready report needs from the rest of the document, read when it is sent.
 * @typedef {() => { inputMode: string, width: number, height: number, layout: object | null }} ReadyFacts
 */

/** @type {Renderers} */
export const noRenderers = {
  render() {},
  wheel() {},
  optionList() {},
  scene() {},
  menuClock() {},
};

export class SessionLoop {
  /**
   * @param {object} options
   * @param {HostBridge} options.host
   * @param {Clock} options.clock
   * @param {SessionView} options.view
   * @param {Partial<Renderers>} [options.renderers]
   * @param {ReadyFacts} options.readyFacts
   * @param {string} options.instance identifier of this load of the document
   * @param {(message: string) => void} [options.warn]
   * @param {() => boolean} [options.hidden] whether the window cannot be seen: the poll then asks once a
   *   second, and `windowShown` asks at once when it can be seen again
   * @param {() => Record<string, unknown>} [options.handoff] more for the next document's draft
   * @param {(draft: unknown) => void} [options.confirmed] called once, when `resume` has confirmed this
   *   document (with the draft it returned) and a session reply has been applied
   * @param {() => boolean} [options.updatingProgram] whether a transfer is the program's own update
   */
  constructor({
    host,
    clock,
    view,
    renderers = {},
    readyFacts,
    instance,
    warn = (m) => console.warn(m),
    hidden = () => false,
    handoff = () => ({}),
    confirmed = () => {},
    updatingProgram = () => false,
  }) {
    this.host = host;
    this.handoff = handoff;
    this.onConfirmed = confirmed;
    this.updatingProgram = updatingProgram;
    /** @type {{ draft: unknown } | null} set once `resume` has answered */
    this.resumed = null;
    this.confirmedCalled = false;
    this.hidden = hidden;
    /** Counts the chains of ticks: a tick scheduled by an earlier chain does nothing. */
    this.tickChain = 0;
    this.started = false;
    this.clock = clock;
    this.view = view;
    this.renderers = { ...noRenderers, ...renderers };
    this.readyFacts = readyFacts;
    this.instance = instance;
    this.warn = warn;

    /** @type {SessionState | null} */
    this.state = null;
    this.connected = false;
    // A count, not a flag: a poll tick and an event request may overlap, and
    // the one that ends first must not mark the other finished.
    this.busy = 0;
    /** @type {Promise<void>} */
    this.queue = Promise.resolve();
    this.sequence = 0;
    this.clockOffset = 0;
    this.nextReadyAt = 0;
    this.nextSyncAt = 0;
    this.errorCount = 0;
    // Set while a drawing failed part-way: the next applied reply draws again
    // even when its revision equals the one that could not be drawn.
    this.redrawPending = false;
    this.reloading = false;
  }

  /** Helper time now, in milliseconds since 1970. */
  helperTime() {
    return this.clock.now() + this.clockOffset;
  }

  /** Whether the editor dialog is open in the current state. */
  editorOpen() {
    return this.state?.editor != null;
  }

  /**
   * Subscribes to the host's progress events, makes the menu inert, confirms
   * this document with `resume` and starts polling.
   */
  async start() {
    if (typeof this.host.listen === "function") {
      this.host.listen("update-progress", (payload) =>
        this.view.showTransfer(transferView(payload, this.updatingProgram())),
      );
    }
    this.view.setLive(false);
    // The host takes the document's commands in the order they leave, and
    // answers `resume` as it takes it: the document is confirmed before any
    // link command, and the first poll need not wait for that answer.
    const resumed = this.host.invoke("resume").then(
      (draft) => {
        this.resumed = { draft };
        this.tellConfirmed();
      },
      (failure) => {
        // Without `resume` a fresh bundle stays unconfirmed and the host rolls
        // it back; the session itself does not depend on it, so poll anyway.
        const text = errorText(failure);
        this.warn(`resume failed: ${text}`);
        this.view.setNotice(text);
      },
    );
    await Promise.all([resumed, this.tick()]);
  }

  /**
   * One poll tick; schedules the next one at its end (unless reloading):
   * after the poll period, or once a second while the window cannot be seen.
   */
  async tick() {
    const chain = this.tickChain;
    this.started = true;
    if (this.busy === 0) {
      this.busy += 1;
      try {
        await this.poll();
      } catch (failure) {
        this.fail(failure);
      } finally {
        this.busy -= 1;
      }
    }
    if (this.reloading || chain !== this.tickChain) return;
    const wait = this.hidden() && this.errorCount === 0 ? HIDDEN_POLL_MS : pollDelay(this.errorCount);
    this.clock.schedule(() => {
      if (chain === this.tickChain) void this.tick();
    }, wait);
  }

  /**
   * The window can be seen again: the session is polled at once, not at the
   * end of the hidden period, and every period from then on.
   */
  windowShown() {
    if (!this.started || this.reloading || this.hidden()) return;
    this.tickChain += 1;
    void this.tick();
  }

  /** @private */
  async poll() {
    if (!this.connected) {
      // A new link's first answer may already hold the session: drawn now,
      // a round trip before the poll's reply, which then finds it current.
      const session = snapshotSession(await this.host.invoke("auto_connect"));
      if (session) this.apply(session);
    }
    this.apply(await this.host.invoke("request", { value: pollRequest() }));

    // Due times move before the request goes out, so a failure is not retried
    // before its period has passed.
    let now = this.clock.now();
    if (now >= this.nextReadyAt) {
      this.nextReadyAt = now + READY_PERIOD_MS;
      const facts = this.readyFacts();
      const report = readyReport({ instance: this.instance, page: this.state?.page ?? "", ...facts });
      await this.host.invoke("request", { value: report });
    }
    now = this.clock.now();
    if (now >= this.nextSyncAt) {
      this.nextSyncAt = now + SYNC_PERIOD_MS;
      if (await this.host.invoke("sync_ui")) {
        this.view.setLive(false);
        await this.host.invoke("handoff", { draft: { instance: this.instance, ...this.handoff() } });
        this.reloading = true;
        this.view.reload();
      }
    }
  }

  /**
   * Applies the reply to a poll or event request. Throws when the reply has
   * no `menu` or `host`, or when drawing it fails; callers take the error path.
   * @param {unknown} raw
   */
  apply(raw) {
    const reply = checkedReply(raw);
    const { menu } = reply;
    this.connected = true;
    this.errorCount = 0;
    this.view.setLive(true);

    if (typeof menu.server_time === "number" && Number.isFinite(menu.server_time)) {
      this.clockOffset = menu.server_time - this.clock.now();
    }
    this.renderers.menuClock(menu.epoch, this.clockOffset);

    const due = this.redrawPending || redrawDue(this.state, menu);
    this.state = menu;
    if (due) {
      this.redrawPending = true;
      this.renderers.render(menu);
      this.renderers.wheel(menu);
      this.renderers.optionList(menu);
      this.renderers.scene(menu);
      this.redrawPending = false;
    }

    this.view.setNotice(noticeText(reply));
    this.view.setTitle(documentTitle(statusTitle(reply.host)));
    this.tellConfirmed();
  }

  /** @private Once: confirmed by `resume`, and the session answers. */
  tellConfirmed() {
    if (this.confirmedCalled || this.resumed === null || !this.connected) return;
    this.confirmedCalled = true;
    try {
      this.onConfirmed(this.resumed.draft);
    } catch (failure) {
      this.warn(`after the confirmation: ${errorText(failure)}`);
    }
  }

  /**
   * The error path: disconnected, inert, and the failure's text shown.
   * @param {unknown} failure
   */
  fail(failure) {
    this.connected = false;
    this.errorCount += 1;
    this.view.setLive(false);
    this.view.setTitle(documentTitle(RECONNECTING_TITLE));
    this.view.setNotice(errorText(failure));
  }

  /**
   * Raises a session event. Dropped without a number while disconnected or
   * before the first reply; otherwise stamped now and sent after every
   * earlier event has had its reply applied.
   * @param {Action} action
   * @returns {boolean} whether the action was taken
   */
  raise(action) {
    if (!this.connected || this.state === null) return false;
    this.sequence += 1;
    const event = stampEvent(action, this.instance, this.sequence, this.state.context);
    this.queue = this.queue.then(() => this.send(event));
    return true;
  }

  /**
   * @private
   * @param {object} event
   */
  async send(event) {
    // A link that failed after the event was numbered loses it; the gap in
    // the sequence tells the helper so.
    if (!this.connected) return;
    this.busy += 1;
    try {
      this.apply(await this.host.invoke("request", { value: eventRequest(event) }));
    } catch (failure) {
      this.fail(failure);
    } finally {
      this.busy -= 1;
    }
  }
}
