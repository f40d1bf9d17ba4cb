// The scrolling list window.
import assert from "node:assert/strict";
import { test } from "node:test";

import { listWindow } from "../../render/list_window.js";
import { anchorTop } from "../../render/picker_wheel.js";

test("rows inside the window follow the base and pitch; the rest are hidden", () => {
  const cases = [
    // [index, scroll, visible, base, pitch, shown, top]
    [0, 0, 7, 138, 40, true, 138],
    [6, 0, 7, 138, 40, true, 378],
    [7, 0, 7, 138, 40, false, 418],
    [2, 3, 7, 138, 40, false, 98],
    [3, 3, 7, 138, 40, true, 138],
    [9, 3, 7, 138, 40, true, 378],
    [10, 3, 7, 138, 40, false, 418],
    // A settings-style list: 34 px apart from its own base.
    [2, 0, 7, 204, 34, true, 272],
    // An option list of three rows opening under rotation row 2.
    [2, 0, 4, anchorTop(2, 3), 40, true, 334],
    // A window of nothing shows nothing.
    [0, 0, 0, 138, 40, false, 138],
  ];
  for (const [index, scroll, visible, base, pitch, shown, top] of cases) {
    assert.deepEqual(listWindow(index, scroll, visible, base, pitch), { shown, top }, `row ${index} from ${scroll}`);
  }
});
