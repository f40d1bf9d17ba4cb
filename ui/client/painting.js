// How dear a frame of the window is. A host that paints the page without a
// GPU says so before the document's first script runs
// (`tessarinPainting = "software"`): there every frame the window shows
// costs tens of milliseconds of the CPU, whatever changed in it. The slow
// backdrop then moves with the clock's blink, in the same frame, instead of
// at an interval of its own, and a resting cursor's glint moves with it;
// a cursor's entry and a wheel's slide still run every display frame.

/**
 * @param {unknown} scope the document's global object
 * @returns {boolean}
 */
export function framesAreDear(scope) {
  return /** @type {{ tessarinPainting?: unknown } | null | undefined} */ (scope)?.tessarinPainting === "software";
}
