// The frame's pure rule: the stage's scale in the window.
import assert from "node:assert/strict";
import { test } from "node:test";

import { stageScale } from "../../client/frame.js";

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
