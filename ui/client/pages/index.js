// The game settings pages by page name. Any name that no other builder takes
// gets the rule settings page.
import { buildCommon } from "./common.js";
import { buildRoom } from "./room.js";
import { buildRuleSettings, buildTeamDeathmatch } from "./rules.js";

/** @typedef {import("./kit.js").PageKit} PageKit */
/** @typedef {import("./kit.js").PageView} PageView */
/** @typedef {import("../state.js").SessionState} SessionState */

/** @type {Record<string, (kit: PageKit, menu: HTMLElement, state: SessionState) => PageView>} */
const BUILDERS = { room: buildRoom, common: buildCommon, tdm: buildTeamDeathmatch, settings: buildRuleSettings };

/**
 * Builds the settings page for `state.page` into the emptied menu.
 * @param {PageKit} kit
 * @param {HTMLElement} menu
 * @param {SessionState} state
 * @returns {PageView}
 */
export function buildSettingsPage(kit, menu, state) {
  const build = Object.hasOwn(BUILDERS, state.page) ? BUILDERS[state.page] : buildRuleSettings;
  return build(kit, menu, state);
}
