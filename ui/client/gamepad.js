// The web platform's gamepads, read when the host has no native controller
// source for us. A pad with the "standard" mapping uses the first button
// column, any other pad the second.

const STICK = 0.6;

/**
 * Rows in the order the held set is built: action, standard button, other
 * button, and for directions the stick axis and the side (-1 or 1).
 * @type {readonly { action: string, standard: number, other: number, axis?: number, side?: number, editorOnly?: boolean }[]}
 */
const ROWS = [
  { action: "up", standard: 12, other: 12, axis: 1, side: -1 },
  { action: "down", standard: 13, other: 13, axis: 1, side: 1 },
  { action: "left", standard: 14, other: 14, axis: 0, side: -1 },
  { action: "right", standard: 15, other: 15, axis: 0, side: 1 },
  { action: "confirm", standard: 0, other: 1 },
  { action: "back", standard: 1, other: 2 },
  { action: "erase_back", standard: 2, other: 0 },
  { action: "previous-tab", standard: 4, other: 4 },
  { action: "next-tab", standard: 5, other: 5 },
  { action: "space", standard: 3, other: 3, editorOnly: true },
  { action: "shift", standard: 8, other: 8, editorOnly: true },
  { action: "finish", standard: 9, other: 9, editorOnly: true },
];

/**
 * @typedef {object} PadLike
 * @property {boolean} [connected]
 * @property {string} [mapping]
 * @property {readonly ({ pressed?: boolean } | null | undefined)[]} buttons
 * @property {readonly number[]} axes
 */

/**
 * @param {PadLike} pad
 * @param {number} index
 */
function pressed(pad, index) {
  return pad.buttons[index]?.pressed === true;
}

/**
 * The actions held on one pad, in row order.
 * @param {PadLike} pad
 * @param {boolean} editorOpen
 */
export function padActions(pad, editorOpen) {
  const standard = pad.mapping === "standard";
  const held = [];
  for (const row of ROWS) {
    if (row.editorOnly && !editorOpen) continue;
    let on = pressed(pad, standard ? row.standard : row.other);
    if (!on && row.axis !== undefined && row.side !== undefined) {
      const value = pad.axes[row.axis] ?? 0;
      on = row.side < 0 ? value < -STICK : value > STICK;
    }
    if (on) held.push(row.action);
  }
  return held;
}

/**
 * The union of the actions held on every connected pad, in pad order.
 * @param {Iterable<PadLike | null | undefined>} pads as `navigator.getGamepads()` gives them
 * @param {boolean} editorOpen
 * @returns {string[]}
 */
export function heldActions(pads, editorOpen) {
  const held = new Set();
  for (const pad of pads) {
    if (pad == null || pad.connected === false) continue;
    for (const action of padActions(pad, editorOpen)) held.add(action);
  }
  return [...held];
}
