// The menu row: one selectable line of a page, a button placed on the stage
// that reports pointer moves and clicks as session events.

/** @typedef {{ action: string } & Record<string, unknown>} Action */

/**
 * Whether a pointer move over a row asks to select it: only a real movement,
 * over an enabled row that is not already the selected one.
 * @param {{ movementX: number, movementY: number }} move
 * @param {boolean} disabled
 * @param {unknown} selected the session state's `selected`
 * @param {number} index the row's index
 */
export function pointerSelects(move, disabled, selected, index) {
  if (move.movementX === 0 && move.movementY === 0) return false;
  return !disabled && selected !== index;
}

/**
 * @callback MenuRowBuilder
 * @param {string} label
 * @param {string} value
 * @param {number} index row number on its page (`data-index`)
 * @param {number} top in stage px
 * @param {string} description shown in the description line while the row is selected
 * @param {string} [icon] icon kind ("key", "condition", "next"); "" gives no icon slot
 * @param {boolean} [disabled]
 * @param {string} [clickAction] the action a click raises; "activate" unless the page says otherwise
 * @returns {HTMLButtonElement}
 */

/**
 * @param {object} options
 * @param {Document} options.doc
 * @param {(action: Action) => void} options.raise raises a session event
 * @param {() => unknown} options.selected the current session state's `selected`
 * @returns {MenuRowBuilder}
 */
export function createMenuRowBuilder({ doc, raise, selected }) {
  return function menuRow(label, value, index, top, description, icon = "", disabled = false, clickAction = "activate") {
    const row = doc.createElement("button");
    row.type = "button";
    row.className = "menu-row";
    row.style.top = `${top}px`;
    row.dataset.index = String(index);
    row.dataset.description = description;
    row.disabled = disabled;
    // The helper's selection is the only cursor: Tab and Enter must not pick a row of their own.
    row.tabIndex = -1;

    const labelSpan = doc.createElement("span");
    labelSpan.className = "row-label";
    labelSpan.textContent = label;
    row.append(labelSpan);
    if (icon !== "") {
      const slot = doc.createElement("span");
      slot.className = "row-icon";
      slot.setAttribute("aria-hidden", "true");
      row.append(slot);
    }
    const valueSpan = doc.createElement("span");
    valueSpan.className = "row-value";
    valueSpan.textContent = value;
    row.append(valueSpan);

    row.addEventListener("pointermove", (event) => {
      if (pointerSelects(event, row.disabled, selected(), index)) raise({ action: "select", index });
    });
    // A disabled button gets no click from the platform.
    row.addEventListener("click", () => raise({ action: clickAction, index }));
    return row;
  };
}
