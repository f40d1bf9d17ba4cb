// The session loop against a scripted host and a fake clock.
import assert from "node:assert/strict";
import { test } from "node:test";

import { SessionLoop } from "../../client/session.js";
import { deferred, FakeClock, FakeHost, reply, settle } from "../fakes.mjs";

/** A loop with a recording view; `answers` script the host. */
function makeLoop(answers = {}, renderers = {}, hidden = () => false, more = {}) {
  const host = new FakeHost({ resume: null, auto_connect: null, sync_ui: false, handoff: null, ...answers });
  const clock = new FakeClock();
  const view = {
    notice: "",
    title: "",
    live: null,
    reloads: 0,
    setNotice(text) {
      this.notice = text;
    },
    setTitle(title) {
      this.title = title;
    },
    setLive(live) {
      this.live = live;
    },
    transfer: null,
    showTransfer(view) {
      this.transfer = view;
    },
    reload() {
      this.reloads += 1;
    },
  };
  const loop = new SessionLoop({
    host,
    clock,
    view,
    renderers,
    readyFacts: () => ({ inputMode: "keyboard", width: 1280, height: 720, layout: null }),
    instance: "instance-a",
    warn: () => {},
    hidden,
    ...more,
  });
  return { loop, host, clock, view };
}

/** A request answer: polls get `poll()`, events `event(e)`, ready reports null. */
function requests({ poll = () => reply(), event = () => reply() } = {}) {
  return ({ value }) => (value.op === "ui_ready" ? null : value.event ? event(value.event) : poll());
}

test("start confirms the document before any link command, then the first reply makes it live", async () => {
  const { loop, host, view } = makeLoop({ request: requests() });
  await loop.start();
  assert.deepEqual(
    host.calls.map((c) => c.name),
    ["resume", "auto_connect", "request", "request", "sync_ui"],
  );
  assert.deepEqual(host.requests(), ["poll", "ui_ready"]);
  assert.equal(view.live, true);
  assert.equal(view.title, "Tessarin · brask · host running");
});

test("a new link's snapshot that holds the session is drawn before the first poll answers", async () => {
  const cases = [
    { name: "the reference helper's snapshot", snapshot: { helper: "gui-session", version: "1", session: reply({ revision: 4 }) }, early: true },
    { name: "a helper that answers the snapshot with null", snapshot: null, early: false },
    { name: "a session without a host", snapshot: { session: { menu: reply().menu } }, early: false },
    { name: "a session that is text", snapshot: { session: "ready" }, early: false },
  ];
  for (const { name, snapshot, early } of cases) {
    const poll = deferred();
    const drawn = [];
    const { loop, host, view } = makeLoop(
      { auto_connect: snapshot, request: ({ value }) => (value.event || value.op === "ui_ready" ? null : poll.promise) },
      { render: (state) => drawn.push(state.revision) },
    );
    const started = loop.start();
    await settle();
    assert.equal(view.title, early ? "Tessarin · brask · host running" : "", name);
    assert.deepEqual(drawn, early ? [4] : [], name);
    assert.equal(loop.errorCount, 0, `${name}: no failure shown`);

    poll.resolve(reply({ revision: 4 }));
    await started;
    assert.deepEqual(drawn, [4], `${name}: the poll's reply of the same revision draws nothing more`);
    assert.equal(view.title, "Tessarin · brask · host running", name);
    assert.deepEqual(host.requests(), ["poll", "ui_ready"], `${name}: the loop polls as before`);
  }
});

test("a failed resume is shown, and polling starts anyway", async () => {
  const { loop, host, view } = makeLoop({
    resume: () => {
      throw "Draft lock failed";
    },
    request: requests({ poll: () => reply({ notice: "" }) }),
  });
  const notices = [];
  const setNotice = view.setNotice;
  view.setNotice = (text) => {
    notices.push(text);
    setNotice.call(view, text);
  };
  await loop.start();
  assert.equal(notices[0], "Draft lock failed");
  assert.deepEqual(host.requests(), ["poll", "ui_ready"]);
});

test("failed ticks retry every 2000 ms; the first applied reply returns to 100 ms", async () => {
  let up = false;
  const { loop, host, clock, view } = makeLoop({
    auto_connect: () => {
      if (!up) throw "Connection refused";
    },
    request: requests(),
  });
  await loop.start();
  assert.equal(view.title, "Tessarin · Reconnecting to brask…");
  assert.equal(view.notice, "Connection refused");
  assert.equal(view.live, false);
  assert.equal(loop.errorCount, 1);

  for (let failures = 2; failures <= 3; failures += 1) {
    await clock.advance(1999);
    assert.equal(host.named("auto_connect").length, failures - 1, "no try before 2000 ms");
    await clock.advance(1);
    assert.equal(host.named("auto_connect").length, failures);
  }
  assert.equal(loop.errorCount, 3);
  assert.deepEqual(clock.pending(), [2000]);

  up = true;
  await clock.advance(2000);
  assert.equal(view.live, true);
  assert.equal(view.title, "Tessarin · brask · host running");
  assert.equal(view.notice, "");
  assert.deepEqual(clock.pending(), [100]);
  // Connected now: the next tick polls without auto_connect.
  await clock.advance(100);
  assert.equal(host.named("auto_connect").length, 4);
  assert.deepEqual(host.requests(), ["poll", "ui_ready", "poll"]);
});

test("a window that cannot be seen is polled once a second, and at once when it is shown again", async () => {
  let hidden = false;
  const { loop, host, clock } = makeLoop({ request: requests() }, {}, () => hidden);
  const polls = () => host.requests().filter((kind) => kind === "poll").length;
  await loop.start();
  await clock.advance(1000);
  assert.equal(polls(), 11, "ten a second in front");

  hidden = true;
  await clock.advance(3050);
  assert.equal(polls(), 14, "the tick already due, then once a second while hidden: the session stays live");
  assert.deepEqual(clock.pending(), [50], "the next one a second after the last, none in between");

  hidden = false;
  const before = polls();
  loop.windowShown();
  await clock.advance(0);
  assert.equal(polls(), before + 1, "shown again: it polls at once");
  await clock.advance(1000);
  assert.equal(polls(), before + 11, "then ten a second again, the hidden period's tick spent for nothing");
});

test("ready reports every 15 s and asset checks every 30 s; a failed one waits its whole period", async () => {
  let failReady = true;
  const { loop, host, clock } = makeLoop({
    request: ({ value }) => {
      if (value.op === "ui_ready" && failReady) throw "Helper closed the link";
      return value.op === "ui_ready" ? null : reply();
    },
  });
  await loop.start();
  assert.equal(host.named("sync_ui").length, 0, "the failure ended the tick before the check");
  failReady = false;
  // The retry after 2000 ms runs the asset check, but the ready report is not due again.
  await clock.advance(2000);
  assert.equal(host.requests().filter((r) => r === "ui_ready").length, 1);
  assert.equal(host.named("sync_ui").length, 1);
  await clock.advance(15000 - 2000 - 100);
  assert.equal(host.requests().filter((r) => r === "ui_ready").length, 1);
  await clock.advance(100);
  assert.equal(host.requests().filter((r) => r === "ui_ready").length, 2);
  assert.equal(host.named("sync_ui").length, 1);
  await clock.advance(17000);
  assert.equal(host.named("sync_ui").length, 2);
});

test("a new bundle: inert, one handoff with the instance, a reload, and no further tick", async () => {
  const { loop, host, clock, view } = makeLoop({ request: requests(), sync_ui: true });
  const order = [];
  view.setLive = (live) => order.push(`live ${live}`);
  view.reload = () => order.push("reload");
  const handoff = host.answers;
  handoff.handoff = (args) => order.push(`handoff ${JSON.stringify(args)}`);
  await loop.start();
  assert.deepEqual(order, ["live false", "live true", "live false", 'handoff {"draft":{"instance":"instance-a"}}', "reload"]);
  assert.deepEqual(clock.pending(), []);
});

test("the document is told once that it is confirmed and answered, with the draft it took over", async () => {
  const cases = [
    { name: "resumed and polled", answers: { resume: { instance: "before", failed_update: "apt is locked" } }, told: [{ instance: "before", failed_update: "apt is locked" }] },
    { name: "nothing handed over", answers: { resume: null }, told: [null] },
    {
      name: "resume failed: not confirmed",
      answers: {
        resume: () => {
          throw "Asset lock failed";
        },
      },
      told: [],
    },
    { name: "no session reply yet", answers: { auto_connect: () => Promise.reject("Connection refused (brask:22)") }, told: [] },
  ];
  for (const { name, answers, told } of cases) {
    const drafts = [];
    const { loop, clock } = makeLoop({ request: requests(), ...answers }, {}, () => false, { confirmed: (draft) => drafts.push(draft) });
    await loop.start();
    await clock.advance(100);
    assert.deepEqual(drafts, told, name);
  }
});

test("the next document's draft carries what the document hands over", async () => {
  const { loop, host } = makeLoop({ request: requests(), sync_ui: true }, {}, () => false, {
    handoff: () => ({ failed_update: "apt is locked" }),
  });
  await loop.start();
  assert.deepEqual(host.named("handoff").map((c) => c.args), [{ draft: { instance: "instance-a", failed_update: "apt is locked" } }]);
});

test("a failed handoff takes the error path and keeps polling", async () => {
  const { loop, host, clock, view } = makeLoop({
    request: requests(),
    sync_ui: true,
    handoff: () => {
      throw "Draft lock failed";
    },
  });
  await loop.start();
  assert.equal(view.reloads, 0);
  assert.equal(view.notice, "Draft lock failed");
  assert.deepEqual(clock.pending(), [2000]);
  await clock.advance(2000);
  assert.equal(host.named("auto_connect").length, 2);
});

test("a reply without menu is a failure with its text", async () => {
  const { loop, view } = makeLoop({ request: () => ({ host: { running: true } }) });
  await loop.start();
  assert.equal(view.notice, "Session reply has no menu");
  assert.equal(view.title, "Tessarin · Reconnecting to brask…");
  assert.equal(loop.connected, false);
});

test("events carry consecutive numbers and the context current when raised", async () => {
  const first = deferred();
  let events = 0;
  const { loop, host } = makeLoop({
    request: requests({
      poll: () => reply({ revision: 1, context: "ctx-1" }),
      event: () => (++events === 1 ? first.promise : reply({ revision: 3, context: "ctx-3" })),
    }),
  });
  await loop.start();
  assert.equal(loop.raise({ action: "confirm", repeat: false }), true);
  assert.equal(loop.raise({ action: "down", repeat: true }), true);
  await settle();
  // The second waits for the first one's reply.
  assert.equal(host.events().length, 1);
  first.resolve(reply({ revision: 2, context: "ctx-2" }));
  await settle();
  assert.deepEqual(host.events(), [
    { action: "confirm", repeat: false, instance: "instance-a", sequence: 1, context: "ctx-1" },
    { action: "down", repeat: true, instance: "instance-a", sequence: 2, context: "ctx-1" },
  ]);
  loop.raise({ action: "back", repeat: false });
  await settle();
  assert.deepEqual(host.events()[2], { action: "back", repeat: false, instance: "instance-a", sequence: 3, context: "ctx-3" });
});

test("actions before the first reply or while reconnecting are dropped without a number", async () => {
  let up = true;
  const { loop, host, clock } = makeLoop({
    auto_connect: () => {
      if (!up) throw "Connection refused";
    },
    request: ({ value }) => {
      if (!up) throw "Link closed";
      return value.op === "ui_ready" ? null : reply();
    },
  });
  assert.equal(loop.raise({ action: "confirm", repeat: false }), false, "no state yet");
  await loop.start();
  up = false;
  await clock.advance(100);
  assert.equal(loop.connected, false);
  assert.equal(loop.raise({ action: "confirm", repeat: false }), false, "reconnecting");
  await settle();
  assert.equal(host.events().length, 0);
  up = true;
  await clock.advance(2000);
  loop.raise({ action: "confirm", repeat: false });
  await settle();
  assert.deepEqual(host.events().map((e) => e.sequence), [1]);
});

test("an event numbered while connected but reached after a failure is lost, leaving a gap", async () => {
  const first = deferred();
  let events = 0;
  const { loop, host, clock } = makeLoop({
    request: requests({ event: () => (++events === 1 ? first.promise : reply()) }),
  });
  await loop.start();
  loop.raise({ action: "up", repeat: false });
  loop.raise({ action: "down", repeat: false });
  first.reject("Helper closed the link");
  await settle();
  assert.deepEqual(host.events().map((e) => e.sequence), [1], "the second was not sent");
  await clock.advance(2000);
  loop.raise({ action: "left", repeat: false });
  await settle();
  assert.deepEqual(host.events().map((e) => e.sequence), [1, 3]);
});

test("a poll tick does not start while an event is in flight, even when an earlier tick ends first", async () => {
  const poll = deferred();
  const event = deferred();
  let polls = 0;
  const { loop, host, clock } = makeLoop({
    request: requests({ poll: () => (++polls === 2 ? poll.promise : reply()), event: () => event.promise }),
  });
  await loop.start();
  await clock.advance(100); // second tick: its poll hangs
  loop.raise({ action: "confirm", repeat: false }); // sent beside the poll in flight
  await settle();
  assert.deepEqual(host.requests(), ["poll", "ui_ready", "poll", "event"]);
  poll.resolve(reply());
  await clock.advance(100);
  assert.deepEqual(host.requests(), ["poll", "ui_ready", "poll", "event"], "the event is still in flight");
  event.resolve(reply());
  await clock.advance(100);
  assert.deepEqual(host.requests(), ["poll", "ui_ready", "poll", "event", "poll"]);
});

test("drawing happens on a new revision only, hand-overs in order, and again after a failed drawing", async () => {
  const drawn = [];
  let failNext = false;
  let revision = 1;
  const renderers = {
    render: (s) => {
      drawn.push(`render ${s.revision}`);
      if (failNext) {
        failNext = false;
        throw new Error("row 3 has no label");
      }
    },
    wheel: (s) => drawn.push(`wheel ${s.revision}`),
    optionList: (s) => drawn.push(`options ${s.revision}`),
    scene: (s) => drawn.push(`scene ${s.revision}`),
  };
  const { loop, clock, view } = makeLoop({ request: requests({ poll: () => reply({ revision }) }) }, renderers);
  await loop.start();
  await clock.advance(100);
  assert.deepEqual(drawn, ["render 1", "wheel 1", "options 1", "scene 1"]);

  drawn.length = 0;
  revision = 2;
  failNext = true;
  await clock.advance(100);
  assert.equal(view.notice, "row 3 has no label");
  assert.equal(loop.connected, false);
  // Same revision as the one that failed to draw: drawn again all the same.
  await clock.advance(2000);
  await clock.advance(100);
  assert.deepEqual(drawn, ["render 2", "render 2", "wheel 2", "options 2", "scene 2"]);
});

test("every applied reply moves the clock offset and the menu clock, drawn or not", async () => {
  const clocks = [];
  let serverTime = 1_700_000_005_000;
  const { loop, clock } = makeLoop(
    { request: requests({ poll: () => reply({ server_time: serverTime, epoch: 42 }) }) },
    { menuClock: (epoch, offset) => clocks.push([epoch, offset]) },
  );
  await loop.start();
  assert.equal(loop.clockOffset, serverTime - clock.now());
  serverTime += 1000;
  await clock.advance(100);
  assert.equal(loop.helperTime(), serverTime);
  assert.deepEqual(clocks, [
    [42, 5000],
    [42, 5900],
  ]);
});

// ---- far from the server ------------------------------------------------------

/** A request answer that comes `ms` after it was asked, on the loop's own clock. */
function answeredAfter(loopClock, ms, answer = requests()) {
  return (args) => new Promise((resolve) => loopClock().schedule(() => resolve(answer(args)), ms));
}

test("polls are paced by the round trip: ten a second on a fast link, the link mostly free on a slow one", async () => {
  const cases = [
    { rtt: 0, polls: 100 }, // 100 ms apart, as ever
    { rtt: 50, polls: 40 }, // 200 ms idle after each 50 ms reply
    { rtt: 150, polls: 13 },
    { rtt: 300, polls: 7 },
  ];
  for (const { rtt, polls: expected } of cases) {
    let clock;
    const made = makeLoop({ request: answeredAfter(() => clock, rtt) });
    clock = made.clock;
    void made.loop.start();
    await clock.advance(2000); // the first poll, ready report and check; the round trip measured
    const before = made.host.requests().filter((r) => r === "poll").length;
    await clock.advance(10000);
    const polls = made.host.requests().filter((r) => r === "poll").length - before;
    assert.ok(Math.abs(polls - expected) <= 1, `RTT ${rtt} ms: ${polls} polls in 10 s, about ${expected} expected`);
    assert.ok((polls * rtt) / 10000 <= 0.21, `RTT ${rtt} ms: the link is busy with polls at most a fifth of the time`);
  }
});

test("an event's reply carries the session: the poll due next is skipped, and on a slow link polls keep away while the operator works", async () => {
  const cases = [
    { rtt: 0, next: 100 },
    { rtt: 50, next: 2000 }, // forty round trips
    { rtt: 300, next: 3000 }, // at most 3 s
  ];
  for (const { rtt, next } of cases) {
    let clock;
    const made = makeLoop({ request: answeredAfter(() => clock, rtt) });
    clock = made.clock;
    const { loop, host } = made;
    void loop.start();
    await clock.advance(3 * rtt + 60); // started, its round trip measured, mid-gap
    const before = host.requests().length;
    loop.raise({ action: "down", repeat: false });
    await clock.advance(rtt);
    assert.deepEqual(host.requests().slice(before), ["event"], `RTT ${rtt} ms`);
    await clock.advance(next - 1);
    assert.deepEqual(host.requests().slice(before), ["event"], `RTT ${rtt} ms: no poll before ${next} ms`);
    await clock.advance(1);
    assert.deepEqual(host.requests().slice(before), ["event", "poll"], `RTT ${rtt} ms`);
  }
});

test("an unanswered exchange is said after a second (or three round trips), counted on, and cleared by the answer", async () => {
  const cases = [
    { name: "fast link", rtt: 0, after: 1000 },
    { name: "500 ms round trips", rtt: 500, after: 1500 },
  ];
  for (const { name, rtt, after } of cases) {
    let clock;
    let polls = 0;
    const hanging = deferred();
    const answer = answeredAfter(() => clock, rtt);
    const made = makeLoop({ request: (args) => (args.value.op === "session" && ++polls === 4 ? hanging.promise : answer(args)) });
    clock = made.clock;
    const { view } = made;
    void made.loop.start();
    // Three polls answered, then the fourth hangs from the moment it is sent.
    while (polls < 4) await clock.advance(1);
    await clock.advance(after - 1);
    assert.equal(view.notice, "", `${name}: not before ${after} ms`);
    await clock.advance(1);
    assert.equal(view.notice, after < 2000 ? "No answer from the server for 1 s" : "No answer from the server for 2 s", name);
    await clock.advance(2000);
    assert.match(view.notice, /^No answer from the server for [34] s$/, name);
    assert.equal(view.title, "Tessarin · brask · host running", `${name}: still connected`);
    hanging.resolve(reply());
    await settle();
    assert.equal(view.notice, "", `${name}: the answer clears it`);
  }
});

test("a stall that ends in a reconnect says so, and that the presses made meanwhile were not sent", async () => {
  const stalledPoll = deferred();
  const stalledEvent = deferred();
  let polls = 0;
  let events = 0;
  const { loop, host, clock, view } = makeLoop({
    request: requests({
      poll: () => (++polls === 2 ? stalledPoll.promise : reply()),
      event: () => (++events === 1 ? stalledEvent.promise : reply()),
    }),
  });
  await loop.start();
  await clock.advance(100); // the second poll hangs
  await clock.advance(1500);
  assert.equal(view.notice, "No answer from the server for 1 s");
  assert.equal(loop.raise({ action: "down", repeat: false }), true, "taken: it goes if the answer comes");
  assert.equal(loop.raise({ action: "down", repeat: false }), true);

  await clock.advance(13000);
  // The poll held the link; the event behind it finds the link closed.
  stalledPoll.reject("Control bridge closed before completing its response");
  await settle();
  stalledEvent.reject("SSH session closed");
  await settle();
  assert.equal(view.title, "Tessarin · Reconnecting to brask…");
  assert.equal(
    view.notice,
    "The server stopped answering. Reconnecting… 2 presses made meanwhile were not sent. Control bridge closed before completing its response",
  );
  // A press while reconnecting is counted too.
  assert.equal(loop.raise({ action: "confirm", repeat: false }), false);
  assert.match(view.notice, /3 presses made meanwhile were not sent/);

  await clock.advance(2000); // reconnected
  assert.equal(view.title, "Tessarin · brask · host running");
  assert.equal(view.notice, "3 presses made meanwhile were not sent.", "said until the operator presses again");
  loop.raise({ action: "up", repeat: false });
  await settle();
  assert.equal(view.notice, "");
  assert.deepEqual(host.events().map((e) => e.action), ["down", "up"], "only the first went out, the one the link lost");
});

test("a failure without a stall shows the failure's own text, as before", async () => {
  let polls = 0;
  const { loop, clock, view } = makeLoop({
    request: requests({
      poll: () => {
        if (++polls === 2) throw "Helper closed the link";
        return reply();
      },
    }),
  });
  await loop.start();
  await clock.advance(100);
  assert.equal(view.notice, "Helper closed the link");
});

test("while an interface bundle arrives the menu says it answers after it, and a press then is refused in words", async () => {
  const sync = deferred();
  const { loop, host, view, clock } = makeLoop({ request: requests(), sync_ui: () => sync.promise });
  void loop.start();
  await settle();
  const progress = host.listeners.get("update-progress");
  // Before any part of a bundle has come, the check may well answer at once: presses go.
  assert.equal(loop.raise({ action: "down", repeat: false }), true);
  await settle();
  progress({ phase: "downloading", received: 131072, total: null });
  assert.equal(view.transfer.label, "Downloading update · 128 KiB · the menu answers after it");
  // A slow line reports seconds apart: that silence is no stall.
  await clock.advance(1600);
  progress({ phase: "downloading", received: 196608, total: null });
  await clock.advance(1600);
  assert.equal(view.notice, "", "the transfer moves on");
  assert.equal(loop.raise({ action: "down", repeat: false }), false);
  assert.equal(view.notice, "1 press made meanwhile was not sent.");
  progress({ phase: "idle" });
  sync.resolve(false);
  await settle();
  assert.equal(loop.raise({ action: "up", repeat: false }), true, "the menu answers again");
  await settle();
  assert.deepEqual(host.events().map((e) => e.action), ["down", "up"]);
  assert.equal(view.notice, "");
  // The program's own update downloads beside the link: the menu stays live.
  progress({ phase: "downloading", received: 2048, total: 4096 });
  assert.equal(view.transfer.label, "Downloading update · 2 KiB");
  assert.equal(loop.raise({ action: "down", repeat: false }), true);
});

test("an interface update that could not be fetched is said once, and kept after the reconnect until the next press", async () => {
  let syncs = 0;
  const { loop, clock, view } = makeLoop({
    request: requests(),
    sync_ui: () => {
      if (++syncs === 1) throw "Existing SSH session timed out or closed";
      return false;
    },
  });
  await loop.start();
  assert.equal(
    view.notice,
    "The interface update could not be fetched; the menu goes on as it is. Existing SSH session timed out or closed",
  );
  await clock.advance(2000);
  assert.equal(view.title, "Tessarin · brask · host running");
  assert.equal(view.notice, "The interface update could not be fetched; the menu goes on as it is.");
  loop.raise({ action: "down", repeat: false });
  await settle();
  assert.equal(view.notice, "");
});
