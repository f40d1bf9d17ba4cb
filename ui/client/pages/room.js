// The create-game page "room": name, password, stance, comment and Next.
import { setText } from "../../render/dom.js";
import { shownText } from "../../render/shown_text.js";
import { fitText } from "../../render/text_fit.js";
import { iconSlot, valueSlot } from "./kit.js";
import { ROOM_ROWS } from "./texts.js";
import { draftOf, passwordDots, stanceName } from "./values.js";

/** @typedef {import("./kit.js").PageKit} PageKit */
/** @typedef {import("./kit.js").PageView} PageView */

const TOPS = [138, 178, 218, 258, 456];
const ICONS = ["", "key", "condition", "", "next"];
/** A comment longer than its three lines shrinks down to this size before it fades the rest. */
const COMMENT_FIT = { smallest: 14 };

/**
 * @param {PageKit} kit
 * @param {HTMLElement} menu
 * @returns {PageView & { commentLines: () => number }}
 */
export function buildRoom(kit, menu) {
  const rows = ROOM_ROWS.map(({ label, description }, index) =>
    kit.row(label, "", index, TOPS[index], description, ICONS[index], false),
  );
  const [nameRow, passwordRow, stanceRow, commentRow, nextRow] = rows;
  const mask = valueSlot(passwordRow);
  mask.classList.add("password-mask");
  commentRow.classList.add("comment-row");
  nextRow.classList.add("next-row");
  const comment = kit.doc.createElement("span");
  comment.className = "comment";
  commentRow.append(comment);
  menu.append(...rows);

  const nameValue = valueSlot(nameRow);
  const stanceValue = valueSlot(stanceRow);
  const keyIcon = iconSlot(passwordRow);
  const stanceIcon = iconSlot(stanceRow);

  const view = {
    /** @param {import("../state.js").SessionState} next */
    update(next) {
      const d = draftOf(next.draft);
      void kit.sprite(keyIcon, "key");
      void kit.sprite(stanceIcon, "condition", typeof d.condition === "number" ? d.condition : -1);
      setText(nameValue, shownText(String(d.name ?? "")));
      setText(stanceValue, stanceName(d.condition));
      setText(comment, shownText(String(d.comment ?? "")));
      showDots(kit.doc, mask, passwordDots(d.password_length));
    },
    /** After the selection is marked: the comment fits its box at the size its row is drawn. */
    fit() {
      fitText(comment, COMMENT_FIT, String(commentRow.classList.contains("selected")));
    },
    /** Lines the comment takes on screen: distinct tops of its line boxes, at least 1. */
    commentLines() {
      const range = kit.doc.createRange();
      range.selectNodeContents(comment);
      const tops = new Set();
      for (const rect of range.getClientRects()) if (rect.height > 0) tops.add(Math.round(rect.top));
      return Math.max(1, tops.size);
    },
  };
  return view;
}

/**
 * Rebuilds the password mask only when it does not already hold exactly the
 * right number of dots and nothing else, so an unchanged length keeps them.
 * @param {Document} doc
 * @param {HTMLElement} mask
 * @param {number} count
 */
function showDots(doc, mask, count) {
  const nodes = mask.childNodes;
  let intact = nodes.length === count;
  for (let i = 0; intact && i < nodes.length; i += 1) {
    const node = nodes[i];
    intact = node instanceof HTMLElement && node.localName === "i" && node.className === "password-dot";
  }
  if (intact) return;
  // The dots are drawn; a screen reader says how many there are.
  if (count > 0) mask.setAttribute("aria-label", count === 1 ? "1 character" : `${count} characters`);
  else mask.removeAttribute("aria-label");
  const dots = [];
  for (let i = 0; i < count; i += 1) {
    const dot = doc.createElement("i");
    dot.className = "password-dot";
    dots.push(dot);
  }
  mask.replaceChildren(...dots);
}
