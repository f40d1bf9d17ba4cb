// The session loop: keeps the document in step with the helper. It polls the
// session state, applies every reply, sends the operator's actions one after
// another, reports readiness, checks for a new document bundle, and shows
// connection trouble. Single-threaded: the busy count and the event queue
// give the order.
//
// Far from the server: polls are paced by the measured round trip, so that a
// press rarely finds the link busy; an event's reply carries the whole
// session, so the poll that would follow it is skipped. An exchange that goes
// unanswered for a second or three round trips is said on the notice line
// while it lasts, and a press that could not be sent is never lost without a
// word.
import { errorText } from "./host.js";
import {
  checkedReply,
  documentTitle,
  eventRequest,
  FETCH_FAILED_NOTICE,
  joinNotice,
  noticeText,
  overdueAfter,
  HIDDEN_POLL_MS,
  pollDelay,
  pollRequest,
  quietAfterEvent,
  readyReport,
  READY_PERIOD_MS,
  RECONNECTING_TITLE,
  redrawDue,
  snapshotSession,
  STALLED_NOTICE,
  stampEvent,
  statusTitle,
  SYNC_PERIOD_MS,
  transferView,
  unsentNotice,
  waitingNotice,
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

    // The round trip, smoothed over the polls and events that found the link free (ms).
    /** @type {number | null} */
    this.rtt = null;
    /** Start times of the exchanges in flight, by a number of their own. */
    this.inFlight = new Map();
    this.exchanges = 0;
    /** When the server was last heard from: an answer, or a part of a transfer. */
    this.lastHeard = 0;
    /** @type {unknown} the timer that looks for an overdue exchange */
    this.watchTimer = null;
    /** @type {unknown} the timer of the next poll tick */
    this.tickTimer = null;

    // The notice line is made of what the session says, what the last failure
    // says, and what the operator must know besides: an overdue answer, presses
    // that were not sent.
    this.sessionNotice = "";
    /** @type {{ lead: string, text: string } | null} set while reconnecting */
    this.failure = null;
    this.overdue = "";
    /** Presses not sent since the operator last pressed with effect. */
    this.unsent = 0;
    /** Said after a reconnect until the next press that is sent (a failed interface update). */
    this.afterLead = "";
    // Set by an exchange whose failure came after it was overdue, or by a failed
    // interface update; the error path reads them.
    this.stallEnded = false;
    this.fetchFailed = false;
    // While a `sync_ui` is in flight, and once a bundle is arriving through it:
    // the link is held for the whole transfer.
    this.syncing = false;
    this.transferring = false;
    // A transfer reports every 64 KiB: on a slow line that is seconds apart,
    // and the silence between two reports is no stall. The gap between the
    // last two reports (ms), and when the last one came.
    this.progressGap = 0;
    this.lastProgress = 0;
    this.syncStarted = 0;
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
      this.host.listen("update-progress", (payload) => this.progress(payload));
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
    const wait = this.hidden() && this.errorCount === 0 ? HIDDEN_POLL_MS : pollDelay(this.errorCount, this.rtt);
    this.scheduleTick(wait);
  }

  /**
   * @private
   * @param {number} wait
   */
  scheduleTick(wait) {
    const chain = this.tickChain;
    this.tickTimer = this.clock.schedule(() => {
      if (chain === this.tickChain) void this.tick();
    }, wait);
  }

  /**
   * An event's reply carried the whole session: the next poll comes a whole
   * quiet period after it (more than an idle gap on a slow link, where the
   * operator's next press should not meet a poll), not at the time set before.
   * @private
   */
  postponePoll() {
    if (!this.started || this.reloading || this.hidden() || this.errorCount > 0) return;
    this.tickChain += 1;
    if (this.tickTimer !== null) this.clock.cancel?.(this.tickTimer);
    this.scheduleTick(quietAfterEvent(this.rtt));
  }

  /**
   * The window can be seen again: the session is polled at once, not at the
   * end of the hidden period, and every period from then on.
   */
  windowShown() {
    if (!this.started || this.reloading || this.hidden()) return;
    this.tickChain += 1;
    if (this.tickTimer !== null) this.clock.cancel?.(this.tickTimer);
    void this.tick();
  }

  /**
   * One command that talks to the server, timed: its round trip feeds the
   * poll's pace (`measured`, when it found the link free), and while it goes
   * unanswered the overdue watch runs.
   * @private
   * @param {string} name
   * @param {object} [args]
   * @param {boolean} [measured]
   */
  async exchange(name, args, measured = false) {
    const number = ++this.exchanges;
    const started = this.clock.now();
    const alone = this.inFlight.size === 0;
    this.inFlight.set(number, started);
    this.armWatch();
    let answered = false;
    try {
      const value = await this.host.invoke(name, args);
      answered = true;
      if (measured && alone) this.noteRoundTrip(this.clock.now() - started);
      return value;
    } catch (failure) {
      if (this.overdue !== "" || this.silence() >= this.overdueLimit()) this.stallEnded = true;
      throw failure;
    } finally {
      this.inFlight.delete(number);
      this.lastHeard = this.clock.now();
      if (this.inFlight.size === 0 && this.watchTimer !== null) {
        this.clock.cancel?.(this.watchTimer);
        this.watchTimer = null;
      }
      if (this.overdue !== "") {
        this.overdue = "";
        // A failure is shown by the error path, in words of its own.
        if (answered) this.showNotice();
      }
    }
  }

  /**
   * @private
   * @param {number} ms
   */
  noteRoundTrip(ms) {
    this.rtt = this.rtt === null ? ms : 0.75 * this.rtt + 0.25 * ms;
  }

  /**
   * How long the server has said nothing while an exchange waits for it (ms).
   * @private
   */
  silence() {
    if (this.inFlight.size === 0) return 0;
    const oldest = Math.min(...this.inFlight.values());
    return this.clock.now() - Math.max(oldest, this.lastHeard);
  }

  /**
   * How long a silence makes an exchange overdue: a second or three round
   * trips; during a transfer also three of its gaps between reports.
   * @private
   */
  overdueLimit() {
    const limit = overdueAfter(this.rtt);
    return this.transferring ? Math.max(limit, 3 * this.progressGap) : limit;
  }

  /** @private */
  armWatch() {
    if (this.watchTimer !== null || this.inFlight.size === 0) return;
    const silent = this.silence();
    const limit = this.overdueLimit();
    // Before the limit: at the limit; after it: when the count of seconds moves on.
    const wait = silent < limit ? limit - silent : 1000 - (silent % 1000);
    this.watchTimer = this.clock.schedule(() => {
      this.watchTimer = null;
      this.watch();
    }, wait);
  }

  /** @private */
  watch() {
    if (this.inFlight.size === 0) return;
    const silent = this.silence();
    if (silent >= this.overdueLimit()) {
      const text = waitingNotice(silent);
      if (text !== this.overdue) {
        this.overdue = text;
        this.showNotice();
      }
    }
    this.armWatch();
  }

  /**
   * A host progress event: the transfer bar, and a sign of life from the server.
   * @private
   * @param {unknown} payload
   */
  progress(payload) {
    const downloading = /** @type {{ phase?: unknown }} */ (payload ?? {}).phase === "downloading";
    if (downloading && this.syncing) {
      const now = this.clock.now();
      this.progressGap = now - (this.transferring ? this.lastProgress : this.syncStarted);
      this.lastProgress = now;
      this.transferring = true;
      this.lastHeard = now;
      if (this.overdue !== "") {
        this.overdue = "";
        this.showNotice();
      }
    }
    this.view.showTransfer(
      transferView(payload, { program: this.updatingProgram(), holdsLink: this.syncing }),
    );
  }

  /**
   * Writes the notice line: an overdue answer first; while reconnecting, why,
   * what was not sent and the failure's own text; else what was not sent and
   * the session's notice.
   * @private
   */
  showNotice() {
    const unsent = unsentNotice(this.unsent);
    let text;
    if (this.overdue !== "") text = this.overdue;
    else if (this.failure) text = joinNotice(this.failure.lead, unsent, this.failure.text);
    else text = joinNotice(this.afterLead, unsent, this.sessionNotice);
    this.view.setNotice(text);
  }

  /** @private */
  async poll() {
    if (!this.connected) {
      // A new link's first answer may already hold the session: drawn now,
      // a round trip before the poll's reply, which then finds it current.
      const session = snapshotSession(await this.host.invoke("auto_connect"));
      if (session) this.apply(session);
    }
    this.apply(await this.exchange("request", { value: pollRequest() }, true));

    // Due times move before the request goes out, so a failure is not retried
    // before its period has passed.
    let now = this.clock.now();
    if (now >= this.nextReadyAt) {
      this.nextReadyAt = now + READY_PERIOD_MS;
      const facts = this.readyFacts();
      const report = readyReport({ instance: this.instance, page: this.state?.page ?? "", ...facts });
      await this.exchange("request", { value: report });
    }
    now = this.clock.now();
    if (now >= this.nextSyncAt) {
      this.nextSyncAt = now + SYNC_PERIOD_MS;
      let installed;
      this.syncing = true;
      this.syncStarted = this.clock.now();
      try {
        installed = await this.exchange("sync_ui");
      } catch (failure) {
        this.fetchFailed = true;
        throw failure;
      } finally {
        this.syncing = false;
        this.transferring = false;
      }
      if (installed) {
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

    if (this.failure?.lead === FETCH_FAILED_NOTICE) this.afterLead = FETCH_FAILED_NOTICE;
    this.failure = null;
    this.sessionNotice = noticeText(reply);
    this.showNotice();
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
    const lead = this.fetchFailed ? FETCH_FAILED_NOTICE : this.stallEnded ? STALLED_NOTICE : "";
    this.fetchFailed = false;
    this.stallEnded = false;
    // A later failure while reconnecting keeps saying why it began.
    this.failure = { lead: lead || this.failure?.lead || "", text: errorText(failure) };
    this.showNotice();
  }

  /**
   * Raises a session event. Dropped without a number while disconnected or
   * before the first reply; otherwise stamped now and sent after every
   * earlier event has had its reply applied.
   * @param {Action} action
   * @returns {boolean} whether the action was taken
   */
  raise(action) {
    if (this.state === null) return false;
    // Reconnecting, or the link is held by an interface bundle that is on its
    // way (the page reloads once it has come): the press is not sent, and the
    // notice line says so.
    if (!this.connected || this.transferring) {
      this.unsent += 1;
      this.showNotice();
      return false;
    }
    if (this.unsent > 0 || this.afterLead !== "") {
      this.unsent = 0;
      this.afterLead = "";
      this.showNotice();
    }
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
    // the sequence tells the helper so, and the notice line the operator.
    if (!this.connected) {
      this.unsent += 1;
      this.showNotice();
      return;
    }
    this.busy += 1;
    try {
      let answer;
      try {
        answer = await this.exchange("request", { value: eventRequest(event) }, true);
      } catch (failure) {
        // No answer came: the operator sees no effect of this press either.
        this.unsent += 1;
        // Sent before the link failed under another exchange, which told why.
        if (this.failure !== null) {
          this.showNotice();
          return;
        }
        throw failure;
      }
      this.apply(answer);
      this.postponePoll();
    } catch (failure) {
      this.fail(failure);
    } finally {
      this.busy -= 1;
    }
  }
}
