// The rule settings page "settings" (also shown for any page that nothing
// else builds) and the Team Deathmatch page "tdm", with the rule summary
// that both show.
import { setText } from "../../render/dom.js";
import { addValueArrows, valueSlot } from "./kit.js";
import { APPLY_DESCRIPTION, COMMON_SETTINGS_DESCRIPTION, TDM_FIELDS, TEAM_DEATHMATCH_DESCRIPTION } from "./texts.js";
import { draftOf, hasBriefing, hasTdm, summaryValues, tdmValues } from "./values.js";

/** @typedef {import("./kit.js").PageKit} PageKit */
/** @typedef {import("./kit.js").PageView} PageView */
/** @typedef {import("../state.js").SessionState} SessionState */

const SUMMARY_FONT = "00e2d4";
const SUMMARY_SPACING = -2;
const APPLY_TOP = 456;

/**
 * @param {PageKit} kit
 * @returns {{ element: HTMLElement, update: (state: SessionState) => void }}
 */
function ruleSummary(kit) {
  const element = kit.doc.createElement("div");
  element.className = "rule-summary";
  const values = TDM_FIELDS.map(({ caption }) => {
    const cell = kit.doc.createElement("span");
    const label = kit.doc.createElement("span");
    label.className = "summary-caption";
    void kit.text(label, caption, SUMMARY_FONT, SUMMARY_SPACING);
    const value = kit.doc.createElement("b");
    cell.append(label, value);
    element.append(cell);
    return value;
  });
  return {
    element,
    update(state) {
      element.classList.toggle("selected", state.page === "tdm" || state.selected === 1);
      summaryValues(draftOf(state.draft)).forEach((text, i) => setText(values[i], text));
    },
  };
}

/**
 * @param {PageKit} kit
 * @param {number} index
 * @param {boolean} disabled
 */
function applyRow(kit, index, disabled = false) {
  const row = kit.row("Apply", "", index, APPLY_TOP, APPLY_DESCRIPTION, "next", disabled);
  row.classList.add("next-row");
  return row;
}

/**
 * @param {PageKit} kit
 * @param {HTMLElement} menu
 * @param {SessionState} state
 * @returns {PageView}
 */
export function buildRuleSettings(kit, menu, state) {
  const draft = draftOf(state.draft);
  const common = kit.row("Common Settings", "", 0, 138, COMMON_SETTINGS_DESCRIPTION, "", !hasBriefing(draft));
  const tdm = kit.row("Team Deathmatch", "", 1, 170, TEAM_DEATHMATCH_DESCRIPTION, "", !hasTdm(draft));
  tdm.classList.add("rule-heading");
  const summary = ruleSummary(kit);
  menu.append(common, tdm, summary.element, applyRow(kit, 2));
  return {
    update(next) {
      const d = draftOf(next.draft);
      common.disabled = !hasBriefing(d);
      tdm.disabled = !hasTdm(d);
      summary.update(next);
    },
  };
}

/**
 * @param {PageKit} kit
 * @param {HTMLElement} menu
 * @param {SessionState} state
 * @returns {PageView}
 */
export function buildTeamDeathmatch(kit, menu, state) {
  const draft = draftOf(state.draft);
  const common = kit.row("Common Settings", "", 3, 138, COMMON_SETTINGS_DESCRIPTION, "", !hasBriefing(draft));
  const heading = kit.doc.createElement("div");
  heading.className = "tdm-heading";
  heading.textContent = "Team Deathmatch";
  const summary = ruleSummary(kit);
  const fields = TDM_FIELDS.map(({ label, description }, index) => {
    const row = kit.row(label, "", index, 204 + 34 * index, description, "", false, "select");
    row.classList.add("tdm-field");
    addValueArrows(kit, row, index, label);
    return row;
  });
  const apply = applyRow(kit, 4);
  apply.classList.add("expanded-apply");
  menu.append(common, heading, summary.element, ...fields, apply);
  const values = fields.map(valueSlot);
  return {
    update(next) {
      const d = draftOf(next.draft);
      common.disabled = !hasBriefing(d);
      summary.update(next);
      tdmValues(d).forEach((text, i) => setText(values[i], text));
    },
  };
}
