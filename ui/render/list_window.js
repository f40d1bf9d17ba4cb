// The scrolling list window: a list shows `visible` rows from row `scroll`
// on, one pitch apart from a base top; a final "Next" or "Apply" row sits
// outside the window, pinned.

export const PINNED_ROW_TOP = 456;
export const ROW_PITCH = 40;
export const SETTINGS_ROW_PITCH = 34;

/**
 * Where row `index` of a window goes: shown or not, and its top in px.
 * @param {number} index
 * @param {number} scroll first visible row
 * @param {number} visible rows shown at once
 * @param {number} base top of the first visible row
 * @param {number} pitch
 */
export function listWindow(index, scroll, visible, base, pitch) {
  return { shown: scroll <= index && index < scroll + visible, top: base + (index - scroll) * pitch };
}

/**
 * Places row elements by their `data-index`: hidden outside the window,
 * top set inside it. Hidden rows keep their last top.
 * @param {Iterable<HTMLElement>} rows
 * @param {number} scroll
 * @param {number} visible
 * @param {number} base
 * @param {number} pitch
 */
export function placeWindow(rows, scroll, visible, base, pitch) {
  for (const row of rows) {
    const { shown, top } = listWindow(Number(row.dataset.index), scroll, visible, base, pitch);
    row.hidden = !shown;
    if (shown) row.style.top = `${top}px`;
  }
}
