// What the page builders need from the rest of the document: the rendering
// routines and the raise-event operation. Passed in, so the builders can be
// driven in tests and the routines come from one place.

/** @typedef {import("../state.js").Action} Action */

/**
 * @typedef {object} PageKit
 * @property {Document} doc
 * @property {(action: Action) => void} raise the session loop's raise-event operation
 * @property {import("../../render/menu_rows.js").MenuRowBuilder} row the menu row builder
 * @property {(element: HTMLElement, text: string, font?: string, spacing?: number, tint?: string) => unknown} text
 *   the bitmap text routine
 * @property {(element: HTMLElement, kind: string, index?: number) => unknown} sprite the sprite setter
 */

/**
 * The state of one built page, updated in place after every drawn state.
 * @typedef {object} PageView
 * @property {(state: import("../state.js").SessionState) => void} update
 * @property {() => void} [fit] run once the selection is marked: fits texts to the size their row is drawn at
 */

/**
 * The value slot of a menu row.
 * @param {HTMLElement} row
 */
export function valueSlot(row) {
  return /** @type {HTMLElement} */ (row.querySelector(".row-value"));
}

/**
 * The icon slot of a menu row (rows built with an icon kind).
 * @param {HTMLElement} row
 */
export function iconSlot(row) {
  return /** @type {HTMLElement} */ (row.querySelector(".row-icon"));
}

/**
 * Adds the value arrows of a tdm or common row: invisible click areas that
 * raise `decrease` and `increase` and keep the click from the row.
 * @param {PageKit} kit
 * @param {HTMLButtonElement} row
 * @param {number} index
 * @param {string} label
 */
export function addValueArrows(kit, row, index, label) {
  for (const kind of ["decrease", "increase"]) {
    const arrow = kit.doc.createElement("span");
    arrow.className = `value-arrow ${kind}`;
    arrow.setAttribute("role", "button");
    arrow.setAttribute("aria-label", `${kind} ${label}`);
    arrow.addEventListener("click", (event) => {
      event.stopPropagation();
      kit.raise({ action: kind, index });
    });
    row.append(arrow);
  }
}
