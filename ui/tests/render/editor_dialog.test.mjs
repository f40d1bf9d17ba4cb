// The editor dialog's pure rules: the edit field's limit by draft field.
import assert from "node:assert/strict";
import { test } from "node:test";

import { editLimit } from "../../render/editor_dialog.js";

test("edit field limits by draft field", () => {
  assert.deepEqual([0, 1, 2, 3, 7].map(editLimit), [16, 15, 16, 127, 16]);
});
