// What the game settings pages show for a draft: value texts and enabled
// states, worked out without the DOM so that node can check every rule.
import { COMMON_ROWS, MISSING, STANCES, TDM_FIELDS } from "./texts.js";

/**
 * The settings being edited, as the helper sends them. Any member may be
 * absent; an absent member disables the rows that show it.
 * @typedef {object} Draft
 * @property {string} [name]
 * @property {number} [password_length]
 * @property {number} [condition]
 * @property {string} [comment]
 * @property {number | null} [briefing_minutes]
 * @property {{ minutes?: number, rounds?: number, tickets?: number } | null} [tdm]
 * @property {Record<string, unknown> | null} [common]
 */

/** @typedef {{ value: string, disabled: boolean }} RowShow */

/** @param {unknown} value */
const present = (value) => value !== undefined && value !== null;

/** @param {unknown} draft @returns {Draft} */
export function draftOf(draft) {
  return draft !== null && typeof draft === "object" ? /** @type {Draft} */ (draft) : {};
}

/** @param {unknown} condition */
export function stanceName(condition) {
  return (typeof condition === "number" && STANCES[condition]) || "";
}

/** @param {unknown} length the number of password dots; anything else shows none */
export function passwordDots(length) {
  return typeof length === "number" && Number.isInteger(length) && length > 0 ? length : 0;
}

/** @param {Draft} draft */
export function hasCommon(draft) {
  return present(draft.common) && typeof draft.common === "object";
}

/** @param {Draft} draft */
export function hasTdm(draft) {
  return present(draft.tdm) && typeof draft.tdm === "object";
}

/** @param {Draft} draft */
export function hasBriefing(draft) {
  return present(draft.briefing_minutes);
}

/**
 * The three values of the rule summary, "—" each without Team Deathmatch settings.
 * @param {Draft} draft
 */
export function summaryValues(draft) {
  const tdm = hasTdm(draft) ? /** @type {Record<string, unknown>} */ (draft.tdm) : null;
  return TDM_FIELDS.map(({ key }) => (tdm && present(tdm[key]) ? String(tdm[key]) : MISSING));
}

/**
 * The values of the three Team Deathmatch field rows: the number and its
 * unit without a blank; empty without Team Deathmatch settings.
 * @param {Draft} draft
 */
export function tdmValues(draft) {
  const tdm = hasTdm(draft) ? /** @type {Record<string, unknown>} */ (draft.tdm) : null;
  return TDM_FIELDS.map(({ key, unit }) => (tdm ? `${tdm[key] ?? MISSING}${unit}` : ""));
}

/** Rows of the common page that have value arrows and raise `select` on a click. */
export const COMMON_VALUE_ROWS = new Set([1, 2, 4, 5, 9, 10, 11, 12, 17, 18, 19]);

/** Rows visible at once on the common page, and the height of its scroll track. */
export const COMMON_VISIBLE = 9;
export const COMMON_PITCH = 34;
export const COMMON_TRACK = 326;

/**
 * The restriction switch: bit 0 of the mask's first element; null without a mask.
 * @param {unknown} mask
 * @returns {boolean | null}
 */
export function restrictionSwitch(mask) {
  if (!Array.isArray(mask)) return null;
  return ((Number(mask[0]) || 0) & 1) === 1;
}

/**
 * @param {unknown} value
 * @param {(n: unknown) => string} shown the text of a non-zero number
 * @returns {RowShow}
 */
function kickRow(value, shown) {
  if (!present(value)) return { value: MISSING, disabled: true };
  return { value: value === 0 ? "Disable" : shown(value), disabled: false };
}

/**
 * @param {boolean | null} on
 * @returns {RowShow}
 */
function switchRow(on) {
  if (on === null) return { value: MISSING, disabled: true };
  return { value: on ? "Enable" : "Disable", disabled: false };
}

/**
 * What each of the 21 common rows shows, in index order.
 * @param {Draft} draft
 * @returns {RowShow[]}
 */
export function commonRows(draft) {
  const common = hasCommon(draft) ? /** @type {Record<string, unknown>} */ (draft.common) : null;
  const c = common ?? {};
  const mask = restrictionSwitch(c.weapon_mask);
  return COMMON_ROWS.map((row, index) => {
    if (row.switch !== undefined) {
      const value = c[row.switch];
      return switchRow(typeof value === "boolean" ? value : null);
    }
    switch (index) {
      case 1:
        return { value: `${c.max_characters ?? MISSING} Players`, disabled: !present(c.max_characters) };
      case 2:
        // Reached only through the common settings row, which is disabled
        // without a briefing time; a dash says there is none.
        return { value: hasBriefing(draft) ? `${draft.briefing_minutes}min.` : MISSING, disabled: false };
      case 17:
        return kickRow(c.team_kill_limit, (n) => `${n} `);
      case 18:
        return kickRow(c.idle_minutes, (n) => `${n}min.`);
      case 19:
        return switchRow(mask);
      case 20:
        return { value: "", disabled: common !== null && mask !== true };
      default:
        return { value: MISSING, disabled: true };
    }
  });
}

/**
 * Placement of common row `index` for a first visible row `scroll`.
 * @param {number} index
 * @param {number} scroll
 */
export function commonPlacement(index, scroll) {
  return { top: (index - scroll) * COMMON_PITCH, shown: scroll <= index && index < scroll + COMMON_VISIBLE };
}

/**
 * The top of the common page's scroll thumb in pixels.
 * @param {number} scroll
 */
export function thumbTop(scroll) {
  return (scroll / COMMON_ROWS.length) * COMMON_TRACK;
}

/** @param {unknown} scroll */
export function scrollOf(scroll) {
  return typeof scroll === "number" && Number.isInteger(scroll) ? scroll : 0;
}
