// The rules by which replies are read and requests written.
import assert from "node:assert/strict";
import { test } from "node:test";

import {
  checkedReply,
  documentTitle,
  noticeText,
  readyReport,
  redrawDue,
  stampEvent,
  statusTitle,
  transferView,
} from "../../client/state.js";

/** A reply whose notice rule inputs are given. */
function noticeReply({ error, notice, base = 7, applied = 7 }) {
  const reply = { menu: { page: "room", revision: 1, base_revision: base }, host: { running: true, applied_revision: applied } };
  if (notice !== undefined) reply.menu.notice = notice;
  if (error !== undefined) reply.error = error;
  return reply;
}

test("the notice line: the error wins even when empty; a notice only while the host lags the draft", () => {
  const cases = [
    { name: "nothing", reply: {}, text: "" },
    { name: "error shown", reply: { error: "Helper busy" }, text: "Helper busy" },
    { name: "empty error hides a due notice", reply: { error: "", notice: "Not applied", applied: 6 }, text: "" },
    { name: "null error is no error", reply: { error: null, notice: "Not applied", applied: 6 }, text: "Not applied" },
    { name: "error replaces a due notice", reply: { error: "Bad", notice: "Not applied", applied: 6 }, text: "Bad" },
    { name: "notice while revisions differ", reply: { notice: "Not applied", applied: 6 }, text: "Not applied" },
    { name: "notice hidden once applied", reply: { notice: "Not applied", applied: 7 }, text: "" },
    { name: "no game host runs any revision", reply: { notice: "Saved as revision 7", applied: "none" }, text: "Saved as revision 7" },
    { name: "equal value, other type, still differs", reply: { notice: "Not applied", base: 7, applied: "7" }, text: "Not applied" },
    { name: "empty notice", reply: { notice: "", applied: 6 }, text: "" },
    { name: "null notice", reply: { notice: null, applied: 6 }, text: "" },
  ];
  for (const { name, reply, text } of cases) {
    assert.equal(noticeText(noticeReply(reply)), text, name);
  }
});

test("the title names the host's state, only a true running counts as running", () => {
  const cases = [
    { running: true, title: "Tessarin · brask · host running" },
    { running: false, title: "Tessarin · brask · host stopped" },
    { running: "true", title: "Tessarin · brask · host stopped" },
    { running: undefined, title: "Tessarin · brask · host stopped" },
  ];
  for (const { running, title } of cases) {
    assert.equal(documentTitle(statusTitle({ running, applied_revision: 1 })), title, String(running));
  }
});

test("a redraw is due for the first state and on any strict change of revision", () => {
  const state = (revision) => ({ page: "room", revision });
  const cases = [
    { name: "first state", previous: null, next: state(1), due: true },
    { name: "same number", previous: state(1), next: state(1), due: false },
    { name: "new number", previous: state(1), next: state(2), due: true },
    { name: "number to text", previous: state(1), next: state("1"), due: true },
    { name: "same text", previous: state("a"), next: state("a"), due: false },
    { name: "null to absent", previous: state(null), next: state(undefined), due: true },
    // Compared by identity like any strict comparison: an object revision always redraws.
    { name: "equal objects", previous: state({ n: 1 }), next: state({ n: 1 }), due: true },
  ];
  for (const { name, previous, next, due } of cases) {
    assert.equal(redrawDue(previous, next), due, name);
  }
});

test("a stamped event keeps the action's members first and adds instance, sequence, context", () => {
  const context = { page: "room", revision: 4 };
  const event = stampEvent({ action: "caret", start: 1, end: 3, edit_revision: 9 }, "id-1", 12, context);
  assert.deepEqual(event, { action: "caret", start: 1, end: 3, edit_revision: 9, instance: "id-1", sequence: 12, context });
  assert.deepEqual(Object.keys(event), ["action", "start", "end", "edit_revision", "instance", "sequence", "context"]);
});

test("a reply without menu or host cannot be applied", () => {
  const cases = [
    { name: "null", reply: null, error: /not an object/ },
    { name: "array", reply: [], error: /not an object/ },
    { name: "no menu", reply: { host: {} }, error: /no menu/ },
    { name: "menu null", reply: { menu: null, host: {} }, error: /no menu/ },
    { name: "no host", reply: { menu: {} }, error: /no host/ },
    { name: "host text", reply: { menu: {}, host: "up" }, error: /no host/ },
  ];
  for (const { name, reply, error } of cases) {
    assert.throws(() => checkedReply(reply), error, name);
  }
  const good = { menu: {}, host: {} };
  assert.equal(checkedReply(good), good);
});

test("the ready report carries every member, layout null when absent", () => {
  const report = readyReport({ instance: "id", page: "tdm", inputMode: "xinput", width: 800, height: 600, layout: undefined });
  assert.deepEqual(report, {
    op: "ui_ready",
    version: "2026.09.27-shared-58",
    instance: "id",
    page: "tdm",
    input_mode: "xinput",
    width: 800,
    height: 600,
    layout: null,
  });
});

test("the transfer bar follows the phase; without a total it is indeterminate", () => {
  const cases = [
    { payload: { phase: "downloading", received: 2048, total: 8192 }, view: { shown: true, max: 8192, value: 2048, label: "Downloading update · 2 KiB" } },
    { payload: { phase: "downloading", received: 1536 }, view: { shown: true, max: null, value: null, label: "Downloading update · 2 KiB" } },
    { payload: { phase: "downloading", received: 1535, total: 0 }, view: { shown: true, max: null, value: null, label: "Downloading update · 1 KiB" } },
    { payload: { phase: "downloading", total: 100 }, view: { shown: true, max: 100, value: 0, label: "Downloading update · 0 KiB" } },
    { payload: { phase: "idle", received: 5000, total: 5000 }, view: { shown: false, max: 5000, value: 5000, label: "Downloading update · 5 KiB" } },
    { payload: { phase: "installing" }, view: { shown: false, max: null, value: null, label: "Downloading update · 0 KiB" } },
    { payload: null, view: { shown: false, max: null, value: null, label: "Downloading update · 0 KiB" } },
  ];
  for (const { payload, view } of cases) {
    assert.deepEqual(transferView(payload), view, JSON.stringify(payload));
  }
});

test("the program's own update says that the program restarts into the new version", () => {
  const cases = [
    { payload: { phase: "downloading", received: 2048, total: 8192 }, label: "Downloading the Tessarin Control update · 2 of 8 KiB · then it restarts into the new version" },
    { payload: { phase: "downloading", received: 3072, total: null }, label: "Downloading the Tessarin Control update · 3 KiB · then it restarts into the new version" },
    { payload: { phase: "downloading", received: 8192, total: 8192 }, label: "Tessarin Control update downloaded · restarting into the new version" },
  ];
  for (const { payload, label } of cases) {
    assert.equal(transferView(payload, { program: true }).label, label, JSON.stringify(payload));
    assert.equal(transferView(payload, { program: true }).shown, true);
  }
});
