// What the game settings pages show for a draft, without the DOM.
import assert from "node:assert/strict";
import { test } from "node:test";

import {
  commonPlacement,
  commonRows,
  passwordDots,
  restrictionSwitch,
  stanceName,
  summaryValues,
  tdmValues,
  thumbTop,
} from "../../../client/pages/values.js";

const COMMON = {
  max_characters: 16,
  friendly_fire: false,
  lock_on: true,
  enemy_nametags: true,
  silent_mode: false,
  auto_assign_teams: true,
  switch_positions: false,
  team_kill_limit: 3,
  idle_minutes: 5,
  weapon_mask: [1, 0, 0, 0],
};

/** The rows of a draft as [value, disabled] pairs, picked by index. */
function rows(draft, ...indexes) {
  const all = commonRows(draft);
  return Object.fromEntries(indexes.map((i) => [i, [all[i].value, all[i].disabled]]));
}

test("a full draft: every common row's value and enabled state", () => {
  const shown = commonRows({ briefing_minutes: 3, common: COMMON }).map(({ value, disabled }) => [value, disabled]);
  assert.deepEqual(shown, [
    ["—", true],
    ["16 Players", false],
    ["3min.", false],
    ["—", true],
    ["Disable", false],
    ["Enable", false],
    ["—", true],
    ["—", true],
    ["—", true],
    ["Enable", false],
    ["Disable", false],
    ["Enable", false],
    ["Disable", false],
    ["—", true],
    ["—", true],
    ["—", true],
    ["—", true],
    ["3 ", false],
    ["5min.", false],
    ["Enable", false],
    ["", false],
  ]);
});

test("without common settings every row but briefing time and restriction settings is disabled", () => {
  for (const common of [undefined, null]) {
    const shown = commonRows({ briefing_minutes: 2, common });
    const enabled = shown.flatMap((row, i) => (row.disabled ? [] : [i]));
    assert.deepEqual(enabled, [2, 20], `common ${common}`);
    assert.equal(shown[1].value, "— Players");
    assert.equal(shown[19].value, "—");
  }
});

test("the weapon mask's first bit is the restriction switch and gates its settings row", () => {
  const cases = [
    { mask: [1], switch19: ["Enable", false], settings20: false },
    { mask: [3, 255], switch19: ["Enable", false], settings20: false },
    { mask: [0, 1], switch19: ["Disable", false], settings20: true },
    { mask: [254], switch19: ["Disable", false], settings20: true },
    { mask: [], switch19: ["Disable", false], settings20: true },
    { mask: undefined, switch19: ["—", true], settings20: true },
  ];
  for (const { mask, switch19, settings20 } of cases) {
    const shown = rows({ common: { ...COMMON, weapon_mask: mask } }, 19, 20);
    assert.deepEqual(shown[19], switch19, `mask ${JSON.stringify(mask)}`);
    assert.deepEqual(shown[20], ["", settings20], `mask ${JSON.stringify(mask)}`);
  }
  assert.equal(restrictionSwitch("1"), null, "a mask that is not an array is no mask");
});

test("kick limits: 0 disables the kick but keeps the row, a number shows its unit", () => {
  const cases = [
    { kills: 0, idle: 0, shown: { 17: ["Disable", false], 18: ["Disable", false] } },
    { kills: 3, idle: 5, shown: { 17: ["3 ", false], 18: ["5min.", false] } },
    { kills: 12, idle: 30, shown: { 17: ["12 ", false], 18: ["30min.", false] } },
    { kills: undefined, idle: null, shown: { 17: ["—", true], 18: ["—", true] } },
  ];
  for (const { kills, idle, shown } of cases) {
    assert.deepEqual(rows({ common: { ...COMMON, team_kill_limit: kills, idle_minutes: idle } }, 17, 18), shown, `${kills}/${idle}`);
  }
});

test("a switch row shows a dash and is disabled when its member is missing or not a switch", () => {
  const shown = rows({ common: { ...COMMON, friendly_fire: undefined, lock_on: null, silent_mode: 1 } }, 4, 5, 10, 11);
  assert.deepEqual(shown, { 4: ["—", true], 5: ["—", true], 10: ["—", true], 11: ["Enable", false] });
});

test("briefing time without a briefing in the draft shows a dash, still enabled", () => {
  assert.deepEqual(rows({ common: COMMON }, 2), { 2: ["—", false] });
  assert.deepEqual(rows({ briefing_minutes: 0, common: COMMON }, 2), { 2: ["0min.", false] });
});

test("nine rows from the first visible one, 34 px apart, and the thumb at scroll / 21 of the track", () => {
  const visible = (scroll) => Array.from({ length: 21 }, (_, i) => i).filter((i) => commonPlacement(i, scroll).shown);
  assert.deepEqual(visible(0), [0, 1, 2, 3, 4, 5, 6, 7, 8]);
  assert.deepEqual(visible(12), [12, 13, 14, 15, 16, 17, 18, 19, 20]);
  assert.deepEqual([11, 12, 20].map((i) => commonPlacement(i, 12).top), [-34, 0, 272]);
  assert.equal(thumbTop(0), 0);
  assert.equal(thumbTop(12), (12 / 21) * 326);
});

test("Team Deathmatch values: numbers with their units, dashes in the summary, empty fields without settings", () => {
  const tdm = { minutes: 10, rounds: 3, tickets: 50 };
  assert.deepEqual(tdmValues({ tdm }), ["10min.", "3times", "50tickets"]);
  assert.deepEqual(summaryValues({ tdm }), ["10", "3", "50"]);
  assert.deepEqual(summaryValues({ tdm: { ...tdm, rounds: 0 } }), ["10", "0", "50"]);
  for (const missing of [undefined, null]) {
    assert.deepEqual(tdmValues({ tdm: missing }), ["", "", ""]);
    assert.deepEqual(summaryValues({ tdm: missing }), ["—", "—", "—"]);
  }
});

test("stance names and password dots tolerate values outside their range", () => {
  assert.deepEqual([0, 1, 2, 3, 4, 5, -1, "1", undefined].map(stanceName), [
    "Casual",
    "Serious",
    "Newbies Welcome",
    "Everyone Welcome",
    "Other",
    "",
    "",
    "",
    "",
  ]);
  assert.deepEqual([0, 4, 6, -2, 2.5, undefined].map(passwordDots), [0, 4, 6, 0, 0, 0]);
});
