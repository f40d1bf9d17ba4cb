// Text that must stay inside a box of fixed size, as a game menu keeps it:
// the style wraps long words; when the text still does not fit, it is drawn
// smaller, step by step down to a smallest size; what does not fit even then
// is marked `data-overflow` and the style fades it out at the box's edge.
// The box keeps its size throughout. The element remembers what it was
// fitted for (`data-fit`), so an unchanged text costs no layout.

/**
 * @typedef {object} FitRule
 * @property {number} smallest the smallest font size in px
 * @property {number} [step] px between the sizes tried (1)
 */

/** @param {HTMLElement} element */
function overflows(element) {
  return element.scrollHeight > element.clientHeight || element.scrollWidth > element.clientWidth;
}

/**
 * Fits the element's text into its box. `extra` names whatever else changes
 * the style's own size (a selected row draws larger), so that it fits again.
 * @param {HTMLElement} element
 * @param {FitRule} rule
 * @param {string} [extra]
 */
export function fitText(element, { smallest, step = 1 }, extra = "") {
  const doc = element.ownerDocument;
  const fonts = doc.fonts;
  const key = JSON.stringify([element.textContent, extra, fonts?.status ?? "loaded"]);
  if (element.dataset.fit === key) return;
  element.style.removeProperty("font-size");
  delete element.dataset.overflow;
  // A box not laid out (hidden) has nothing to measure: it is fitted when it is drawn again.
  if (element.clientWidth === 0 && element.clientHeight === 0) {
    delete element.dataset.fit;
    return;
  }
  element.dataset.fit = key;
  // Measured with the face it will be drawn in: fit again once it is there.
  if (fonts && fonts.status !== "loaded") void fonts.ready.then(() => fitText(element, { smallest, step }, extra));
  if (!overflows(element)) return;
  let size = Number.parseFloat(doc.defaultView?.getComputedStyle(element).fontSize ?? "") || smallest;
  while (size > smallest) {
    size = Math.max(smallest, size - step);
    element.style.fontSize = `${size}px`;
    if (!overflows(element)) return;
  }
  element.dataset.overflow = "true";
}
