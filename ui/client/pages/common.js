// The common settings page "common": 21 rows in a window of nine, with a
// scroll thumb. Rows are made once; each drawn state moves and fills them.
import { setStyle, setText } from "../../render/dom.js";
import { addValueArrows, valueSlot } from "./kit.js";
import { COMMON_ROWS, MISSING } from "./texts.js";
import { COMMON_VALUE_ROWS, commonPlacement, commonRows, draftOf, hasCommon, scrollOf, thumbTop } from "./values.js";

/** @typedef {import("./kit.js").PageKit} PageKit */
/** @typedef {import("./kit.js").PageView} PageView */
/** @typedef {import("../state.js").SessionState} SessionState */

/**
 * @param {PageKit} kit
 * @param {HTMLElement} menu
 * @param {SessionState} state
 * @returns {PageView}
 */
export function buildCommon(kit, menu, state) {
  const withCommon = hasCommon(draftOf(state.draft));
  const area = kit.doc.createElement("div");
  area.className = "common-rows";
  const rows = COMMON_ROWS.map(({ label, description, switch: key }, index) => {
    const enabled = index === 2 || index === 20 || (key !== undefined && withCommon);
    const valued = COMMON_VALUE_ROWS.has(index);
    const row = kit.row(label, MISSING, index, 0, description, "", !enabled, valued ? "select" : "activate");
    row.classList.add("common-field");
    if (valued) addValueArrows(kit, row, index, label);
    return row;
  });
  area.append(...rows);
  const track = kit.doc.createElement("div");
  track.className = "common-scroll";
  const thumb = kit.doc.createElement("i");
  track.append(thumb);
  menu.append(area, track);
  const values = rows.map(valueSlot);

  return {
    update(next) {
      const scroll = scrollOf(next.scroll);
      commonRows(draftOf(next.draft)).forEach(({ value, disabled }, index) => {
        const row = rows[index];
        const { top, shown } = commonPlacement(index, scroll);
        setStyle(row, "top", `${top}px`);
        if (row.hidden === shown) row.hidden = !shown;
        if (row.disabled !== disabled) row.disabled = disabled;
        setText(values[index], value);
      });
      setStyle(thumb, "top", `${thumbTop(scroll)}px`);
    },
  };
}
