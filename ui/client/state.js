// The rules by which the document reads the helper's session replies and
// writes its own requests. No DOM here: the session loop and the tests use
// these directly.

/** The UI version that the ready report names. */
export const UI_VERSION = "2026.09.27-shared-58";

/** Every title starts with the program's name. */
export const TITLE_PREFIX = "Tessarin · ";

/** Title while the link is down; ends in a single HORIZONTAL ELLIPSIS. */
export const RECONNECTING_TITLE = "Reconnecting to brask…";

/** Poll periods: a healthy link, and retries after a failure. */
export const POLL_MS = 100;
/** The poll's period while the window cannot be seen: the session stays live, at a tenth of the cost. */
export const HIDDEN_POLL_MS = 1000;
export const RETRY_MS = 2000;

/**
 * The idle gap between polls grows with the measured round trip, so that the
 * link is free most of the time when the operator presses a key: at most a
 * fifth of the time busy with polls. On a fast link it is the poll period.
 */
export const IDLE_GAP_RTTS = 4;

/**
 * While the operator works, every event's reply brings the whole session, and
 * a poll in flight is what a press would wait for: after an event the next
 * poll waits forty round trips (at most 3 s), on a fast link still the poll
 * period.
 */
export const ACTIVE_QUIET_RTTS = 40;
export const ACTIVE_QUIET_MAX_MS = 3000;

/** An exchange is overdue after a second or three round trips, whichever is longer. */
export const OVERDUE_MIN_MS = 1000;
export const OVERDUE_RTTS = 3;

/** What the notice line leads with when the server stopped answering and the link is made anew. */
export const STALLED_NOTICE = "The server stopped answering. Reconnecting…";
/** … and when the interface update could not be fetched (the host waits before it asks again). */
export const FETCH_FAILED_NOTICE = "The interface update could not be fetched; the menu goes on as it is.";

/** Ready reports and asset checks are due at most this often. */
export const READY_PERIOD_MS = 15000;
export const SYNC_PERIOD_MS = 30000;

/**
 * The session state: the `menu` member of a reply. Only the members the core
 * reads are named; renderers read more.
 * @typedef {object} SessionState
 * @property {string} page
 * @property {unknown} revision
 * @property {number} [server_time]
 * @property {number} [epoch]
 * @property {unknown} [context]
 * @property {unknown} [base_revision]
 * @property {string | null} [notice]
 * @property {number} [selected]
 * @property {number} [scroll]
 * @property {unknown} [details]
 * @property {EditorState | null} [editor]
 * @property {unknown[]} [rotation]
 * @property {object | null} [rotation_frame]
 * @property {{ page?: string, selected?: number, scroll?: number } | null} [underlay]
 */

/**
 * @typedef {object} EditorState
 * @property {number} field
 * @property {string} text
 * @property {number} start
 * @property {number} end
 * @property {unknown} revision
 * @property {number} key
 * @property {({label?: string, enabled?: boolean} | null)[]} [keys]
 */

/**
 * @typedef {object} HostStatus
 * @property {boolean} running
 * @property {unknown} applied_revision
 */

/**
 * @typedef {object} SessionReply
 * @property {SessionState} menu
 * @property {HostStatus} host
 * @property {string | null} [error]
 */

/**
 * An action as the input handlers raise it: `action` plus its own members
 * (`repeat`, `index`, `text`, `start`, `end`, `edit_revision`).
 * @typedef {{ action: string } & Record<string, unknown>} Action
 */

/** The poll request. A fresh object each time: the bridge may keep what it is given. */
export function pollRequest() {
  return { op: "session" };
}

/**
 * @param {object} event a stamped session event
 */
export function eventRequest(event) {
  return { op: "session", event };
}

/**
 * @param {object} facts
 * @param {string} facts.instance
 * @param {string} facts.page
 * @param {string} facts.inputMode
 * @param {number} facts.width
 * @param {number} facts.height
 * @param {object | null} facts.layout
 */
export function readyReport({ instance, page, inputMode, width, height, layout }) {
  return {
    op: "ui_ready",
    version: UI_VERSION,
    instance,
    page,
    input_mode: inputMode,
    width,
    height,
    layout: layout ?? null,
  };
}

/**
 * Checks that a reply can be applied at all; a reply that cannot is a
 * failure like a rejected request.
 * @param {unknown} reply
 * @returns {SessionReply}
 */
export function checkedReply(reply) {
  if (reply === null || typeof reply !== "object" || Array.isArray(reply)) {
    throw new Error("Session reply is not an object");
  }
  const { menu, host } = /** @type {Record<string, unknown>} */ (reply);
  if (menu === null || typeof menu !== "object" || Array.isArray(menu)) {
    throw new Error("Session reply has no menu");
  }
  if (host === null || typeof host !== "object" || Array.isArray(host)) {
    throw new Error("Session reply has no host");
  }
  return /** @type {SessionReply} */ (reply);
}

/**
 * The session reply a new link's first answer carries, or null. The reference
 * helper answers the host's "snapshot" with the session as it stands
 * (`{helper, version, session}`); another helper may answer anything, which
 * is no failure: the first poll brings the state then.
 * @param {unknown} snapshot
 * @returns {SessionReply | null}
 */
export function snapshotSession(snapshot) {
  if (snapshot === null || typeof snapshot !== "object") return null;
  try {
    return checkedReply(/** @type {Record<string, unknown>} */ (snapshot).session);
  } catch {
    return null;
  }
}

/**
 * The text of the notice line for an applied reply; empty hides the line.
 * A present `error`, even an empty one, replaces the notice.
 * @param {SessionReply} reply
 * @returns {string}
 */
export function noticeText(reply) {
  if (reply.error !== undefined && reply.error !== null) return String(reply.error);
  const { notice, base_revision } = reply.menu;
  if (typeof notice === "string" && notice !== "" && reply.host.applied_revision !== base_revision) {
    return notice;
  }
  return "";
}

/**
 * The title text (without the program's prefix) for an applied reply.
 * @param {HostStatus} host
 */
export function statusTitle(host) {
  return `brask · ${host.running === true ? "host running" : "host stopped"}`;
}

/** @param {string} text */
export function documentTitle(text) {
  return TITLE_PREFIX + text;
}

/**
 * Whether a new state must be drawn: always the first, afterwards only when
 * `revision` differs strictly from the state applied last.
 * @param {SessionState | null} previous
 * @param {SessionState} next
 */
export function redrawDue(previous, next) {
  return previous === null || previous.revision !== next.revision;
}

/**
 * The session event for an action: its own members, then the stamp. The
 * context is the one current when the action was raised, not when it is sent.
 * @param {Action} action
 * @param {string} instance
 * @param {number} sequence
 * @param {unknown} context
 */
export function stampEvent(action, instance, sequence, context) {
  return { ...action, instance, sequence, context };
}

/**
 * @param {number} errorCount failed requests since the last applied reply
 * @param {number | null} [rtt] the measured round trip, ms
 */
export function pollDelay(errorCount, rtt = null) {
  return errorCount > 0 ? RETRY_MS : pollGap(rtt);
}

/**
 * The idle gap after a poll's or an event's reply.
 * @param {number | null} rtt the measured round trip, ms; null before the first
 */
export function pollGap(rtt) {
  return Math.max(POLL_MS, Math.round(IDLE_GAP_RTTS * (rtt ?? 0)));
}

/**
 * The wait for the next poll after an event's reply.
 * @param {number | null} rtt
 */
export function quietAfterEvent(rtt) {
  return Math.max(pollGap(rtt), Math.min(ACTIVE_QUIET_MAX_MS, Math.round(ACTIVE_QUIET_RTTS * (rtt ?? 0))));
}

/**
 * How long an exchange may go unanswered before the operator is told.
 * @param {number | null} rtt
 */
export function overdueAfter(rtt) {
  return Math.max(OVERDUE_MIN_MS, OVERDUE_RTTS * (rtt ?? 0));
}

/** @param {number} silentMs how long the server has not answered */
export function waitingNotice(silentMs) {
  return `No answer from the server for ${Math.max(1, Math.floor(silentMs / 1000))} s`;
}

/** @param {number} count presses that were not sent; empty when none */
export function unsentNotice(count) {
  if (count <= 0) return "";
  return count === 1 ? "1 press made meanwhile was not sent." : `${count} presses made meanwhile were not sent.`;
}

/**
 * Texts of the notice line joined in order, the empty ones left out.
 * @param {...string} parts
 */
export function joinNotice(...parts) {
  return parts.filter((part) => part !== "").join(" ");
}

/**
 * What the transfer bar shows for one `update-progress` payload.
 * `value` null means an indeterminate bar. `program`: the transfer is the
 * program's own update (which ends in a restart), not a UI bundle. While the
 * transfer holds the link (an interface bundle: `holdsLink`), the label says
 * that the menu answers after it.
 * @param {unknown} payload
 * @param {{ program?: boolean, holdsLink?: boolean }} [options]
 * @returns {{ shown: boolean, max: number | null, value: number | null, label: string }}
 */
export function transferView(payload, { program = false, holdsLink = false } = {}) {
  const { phase, total, received } = /** @type {Record<string, unknown>} */ (payload ?? {});
  const got = typeof received === "number" && Number.isFinite(received) ? received : 0;
  const known = typeof total === "number" && Number.isFinite(total) && total !== 0;
  const kib = (/** @type {number} */ bytes) => Math.round(bytes / 1024);
  let label = `Downloading update · ${kib(got)} KiB${holdsLink ? " · the menu answers after it" : ""}`;
  if (program) {
    const amount = known ? `${kib(got)} of ${kib(/** @type {number} */ (total))} KiB` : `${kib(got)} KiB`;
    label =
      known && got >= /** @type {number} */ (total)
        ? "Tessarin Control update downloaded · restarting into the new version"
        : `Downloading the Tessarin Control update · ${amount} · then it restarts into the new version`;
  }
  return {
    shown: phase === "downloading",
    max: known ? /** @type {number} */ (total) : null,
    value: known ? got : null,
    label,
  };
}
