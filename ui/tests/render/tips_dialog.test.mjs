// The More Details caption that the tips dialog's button shows for a
// selected catalog row.
import assert from "node:assert/strict";
import { test } from "node:test";

import { moreDetailsText } from "../../render/tips_dialog.js";

const screen = (layout, rows, description = "Screen text.") => ({ layout, rows, description, visible: 7 });

test("More Details names the map layout only for a map row that has details", () => {
  const maps = screen("maps", []);
  assert.equal(moreDetailsText({ details: "layout-3-0" }, maps), "View Map layout ");
  assert.equal(moreDetailsText({}, maps), "More Details ");
  assert.equal(moreDetailsText({ details: "weapon-info-w1-0" }, screen("weapons", [])), "More Details ");
  assert.equal(moreDetailsText(undefined, null), "More Details ");
});
