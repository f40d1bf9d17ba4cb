// The tips dialog and the More Details button that asks for it. The helper
// decides when the tips are open (the session state's `details`); the button
// only raises the event, and both follow the drawn state.
import { shownText } from "./shown_text.js";
import { fitText } from "./text_fit.js";

/** The tips body shrinks a long text down to this size before it fades the rest. */
const TIPS_FIT = { smallest: 20, step: 2 };

/**
 * The text of the More Details button for a selected catalog row.
 * @param {{ details?: unknown } | undefined} row
 * @param {{ layout?: string } | null} screen
 */
export function moreDetailsText(row, screen) {
  return row?.details != null && screen?.layout === "maps" ? "View Map layout " : "More Details ";
}

/**
 * @param {unknown} details
 */
function detailsText(details) {
  return typeof details === "object" ? JSON.stringify(details) : String(details);
}

export class TipsDialog {
  /**
   * @param {object} options
   * @param {Document} options.doc
   * @param {(element: HTMLElement, text: string) => unknown} options.text the bitmap text routine
   */
  constructor({ doc, text }) {
    this.text = text;
    const byId = (/** @type {string} */ id) => /** @type {HTMLElement} */ (doc.getElementById(id));
    this.button = byId("more-details");
    this.shade = byId("help-shade");
    this.dialog = byId("tips");
    this.title = byId("tips-title");
    this.body = byId("tips-body");
  }

  /**
   * @param {object} view
   * @param {unknown} view.details the state's `details`: the tips are open while it is there
   * @param {boolean} view.offered whether the selected row has details to ask for
   * @param {string} view.caption the button's text
   */
  render({ details, offered, caption }) {
    const open = details != null;
    this.button.hidden = !offered;
    this.button.inert = open;
    const first = this.button.firstChild;
    if (first instanceof Text) {
      if (first.data !== caption) first.data = caption;
    } else {
      this.button.prepend(caption);
    }

    this.dialog.hidden = !open;
    this.shade.hidden = !open;
    if (open) {
      void this.text(this.title, "TIPS");
      // Line breaks are the tips' own; every other control character shows.
      const body = detailsText(details).split("\n").map(shownText).join("\n");
      if (this.body.textContent !== body) this.body.textContent = body;
      fitText(this.body, TIPS_FIT);
    }
  }
}
