// The shell's pure rules: stage scale, page titles, edit field limits.
import assert from "node:assert/strict";
import { test } from "node:test";

import { editLimit, pageTitle, stageScale } from "../client/shell.js";

test("the stage keeps its aspect and fits the viewport, without bounds", () => {
  const cases = [
    { size: [1920, 1080], scale: 1.5 },
    { size: [1280, 1000], scale: 1 },
    { size: [2000, 720], scale: 1 },
    { size: [640, 720], scale: 0.5 },
    { size: [3840, 2160], scale: 3 },
  ];
  for (const { size, scale } of cases) {
    assert.equal(stageScale(size[0], size[1]), scale, size.join("x"));
  }
});

test("page titles: the catalog screen's own, else by page, unknown pages are rule settings", () => {
  const cases = [
    { page: "room", screen: null, title: "CREATE GAME" },
    { page: "rotation", screen: null, title: "RULES & MAPS" },
    { page: "common", screen: null, title: "COMMON SETTINGS" },
    { page: "tdm", screen: null, title: "RULE SETTINGS" },
    { page: "lobby-9", screen: null, title: "RULE SETTINGS" },
    { page: "catalog/weapons-0", screen: { title: "WEAPON RESTRICTIONS" }, title: "WEAPON RESTRICTIONS" },
    { page: "catalog/missing", screen: null, title: "RULE SETTINGS" },
  ];
  for (const { page, screen, title } of cases) {
    assert.equal(pageTitle(page, screen), title, page);
  }
});

test("edit field limits by draft field", () => {
  assert.deepEqual([0, 1, 2, 3, 7].map(editLimit), [16, 15, 16, 127, 16]);
});
