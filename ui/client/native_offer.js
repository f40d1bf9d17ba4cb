// The program's own update, asked for by a UI bundle that carries the request
// (tools/make-ui-bundle --native-update writes it into the page). The embedded
// document never carries it, so it never asks. A bundle asks once its
// document has been confirmed and the session answers, once per bundle
// version in a run of the program, and never after an update of this run
// failed (the failed installer started this program again: asking again
// would start the same installer again). Asking costs one small request when
// there is nothing new: the program reads only the release manifest and
// downloads nothing unless it names a newer release than the running one.
import { errorText } from "./host.js";

/** The page's request: `<meta name="tessarin-native-update" content="<bundle's document digest>">`. */
export const NATIVE_UPDATE_META = "tessarin-native-update";

/** On the line while the program reads the release feed, before any download. */
export const CHECKING_TEXT = "Checking for a new version of Tessarin Control…";

/** How long an answer that changes nothing ("Native application is current") stays on the line. */
export const ANSWER_SHOWN_MS = 10_000;

const ASKED_KEY = "tessarin.native-update.asked";

/**
 * The page's request, or "" when it asks for nothing.
 * @param {Pick<Document, "querySelector">} doc
 */
export function requestedVersion(doc) {
  const meta = doc.querySelector(`meta[name="${NATIVE_UPDATE_META}"]`);
  return meta?.getAttribute("content")?.trim() ?? "";
}

/**
 * @typedef {object} OfferView
 * @property {(text: string) => void} setText the update's line of text ("" clears it)
 * @property {() => void} hideTransfer
 */

export class NativeOffer {
  /**
   * @param {object} options
   * @param {import("./host.js").HostBridge} options.host
   * @param {string} options.version the page's request ("" : the page asks for nothing)
   * @param {OfferView} options.view
   * @param {Pick<Storage, "getItem" | "setItem"> | null} options.storage kept across reloads of the page
   * @param {(run: () => void, ms: number) => unknown} [options.schedule]
   */
  constructor({ host, version, view, storage, schedule = (run, ms) => setTimeout(run, ms) }) {
    this.host = host;
    this.version = version;
    this.view = view;
    this.storage = storage;
    this.schedule = schedule;
    /** True while the program checks, downloads and installs. */
    this.running = false;
    /** True while the line says that the program checks. */
    this.checking = false;
    /** The version asked for in this load, should the storage be unusable. */
    this.askedHere = "";
  }

  /** The download has begun: the transfer bar speaks now, not the check's line. */
  transferShown() {
    if (this.running && this.checking) {
      this.checking = false;
      this.view.setText("");
    }
  }

  /** Whether this bundle version has asked already in this run. */
  asked() {
    if (this.askedHere === this.version) return true;
    try {
      return this.storage?.getItem(ASKED_KEY) === this.version;
    } catch {
      return false;
    }
  }

  /** @private */
  markAsked() {
    this.askedHere = this.version;
    try {
      this.storage?.setItem(ASKED_KEY, this.version);
    } catch {
      // The load's own record still keeps it from asking twice.
    }
  }

  /**
   * The document is confirmed and the session answers: asks, if the page
   * wants it and nothing speaks against it.
   * @param {{ failedUpdate: string }} facts the reason the last update of this run failed, or ""
   * @returns {Promise<void>}
   */
  async confirmed({ failedUpdate }) {
    if (this.version === "" || failedUpdate !== "" || this.asked()) return;
    this.markAsked();
    this.running = true;
    this.checking = true;
    this.view.setText(CHECKING_TEXT);
    try {
      // Answers only when there is nothing to install; once a newer release
      // is installed the program ends and starts into it.
      const answer = await this.host.invoke("native_update");
      this.checking = false;
      const text = typeof answer === "string" ? answer : "";
      this.view.setText(text);
      if (text !== "") {
        this.schedule(() => {
          if (!this.running) this.view.setText("");
        }, ANSWER_SHOWN_MS);
      }
    } catch (failure) {
      this.checking = false;
      // A refusal stays on the line: the operator must read it.
      this.view.setText(errorText(failure));
    } finally {
      this.running = false;
      this.view.hideTransfer();
    }
  }
}
