// The reason the last native update failed. The host hands it to one document
// once; it keeps the notice line whenever the session has nothing to say there,
// so the session's own texts (failures, the helper's notices) show as always.
import { errorText } from "./host.js";

export class NoticeLine {
  /** @param {(text: string) => void} show writes the line; empty hides it */
  constructor(show) {
    this.show = show;
    this.session = "";
    this.updateReason = "";
  }

  /** The session's text, as the session loop sets it. @param {string} text */
  setSession(text) {
    this.session = text;
    this.show(this.current());
  }

  /** @param {string} text */
  setUpdateReason(text) {
    this.updateReason = text;
    this.show(this.current());
  }

  /** What the line shows. */
  current() {
    return this.session !== "" ? this.session : this.updateReason;
  }
}

/**
 * Takes the reason from the host: a text, or "" when there is none. A host
 * without the command answers with a rejection, which goes to the console.
 * @param {import("./host.js").HostBridge} host
 * @param {(message: string) => void} [warn]
 * @returns {Promise<string>}
 */
export async function takeUpdateReason(host, warn = (m) => console.warn(m)) {
  try {
    const reason = await host.invoke("update_notice");
    return typeof reason === "string" ? reason : "";
  } catch (failure) {
    warn(`update_notice failed: ${errorText(failure)}`);
    return "";
  }
}
