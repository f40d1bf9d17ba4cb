// Texts from the helper with characters that no face can draw.
import assert from "node:assert/strict";
import { test } from "node:test";

import { PLACEHOLDER, shownText } from "../../render/shown_text.js";

test("control characters and lone surrogates become one placeholder each; everything else stays", () => {
  const P = PLACEHOLDER;
  const cases = [
    { what: "NUL, BEL, ESC, DEL", text: "a\u0000b\u0007c\u001Bd\u007F", shown: `a${P}b${P}c${P}d${P}` },
    { what: "line breaks and tabs in a name", text: "x\ny\tz\r", shown: `x${P}y${P}z${P}` },
    { what: "C1 controls", text: "\u0080\u009F\u00A0", shown: `${P}${P}\u00A0` },
    { what: "a high surrogate alone, at the end and before a letter", text: "\uD83Da\uD83D", shown: `${P}a${P}` },
    { what: "a low surrogate alone", text: "a\uDE00", shown: `a${P}` },
    { what: "two high surrogates, then a pair", text: "\uD83D\uD83D\uDE00", shown: `${P}\uD83D\uDE00` },
    { what: "a whole pair, Latin-1 and markup", text: "\u{1F600} é <b>x</b>", shown: "\u{1F600} é <b>x</b>" },
  ];
  for (const { what, text, shown } of cases) {
    assert.equal(shownText(text), shown, what);
    assert.equal(shownText(text).length, text.length, `${what}: the same length`);
  }
});
