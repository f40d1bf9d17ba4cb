// Stand-ins for the clock and the host that the document's loops are given.

/** Lets every promise chain that is already resolvable run to its end. */
export function settle() {
  return new Promise((resolve) => setImmediate(resolve));
}

/** A clock whose time moves only when the test says so. */
export class FakeClock {
  constructor(start = 1_700_000_000_000) {
    this.time = start;
    this.origin = start;
    /** @type {{ at: number, run: () => void }[]} */
    this.timers = [];
  }

  now() {
    return this.time;
  }

  monotonic() {
    return this.time - this.origin;
  }

  schedule(run, ms) {
    const timer = { at: this.time + ms, run };
    this.timers.push(timer);
    return timer;
  }

  cancel(timer) {
    this.timers = this.timers.filter((t) => t !== timer);
  }

  /** Moves time forward, running each timer that comes due in order. */
  async advance(ms) {
    const end = this.time + ms;
    for (;;) {
      await settle();
      this.timers.sort((a, b) => a.at - b.at);
      const next = this.timers[0];
      if (!next || next.at > end) break;
      this.timers.shift();
      this.time = next.at;
      next.run();
    }
    this.time = end;
    await settle();
  }

  /** The delays of the timers now pending, from now. */
  pending() {
    return this.timers.map((t) => t.at - this.time).sort((a, b) => a - b);
  }
}

/**
 * A host whose commands answer from `answers[name]`: a function of the
 * arguments (its result or its throw is the answer), or a plain value.
 */
export class FakeHost {
  constructor(answers = {}) {
    this.answers = answers;
    /** @type {{ name: string, args: any }[]} */
    this.calls = [];
    /** @type {Map<string, Function>} */
    this.listeners = new Map();
  }

  invoke(name, args) {
    this.calls.push({ name, args });
    const answer = this.answers[name];
    try {
      return Promise.resolve(typeof answer === "function" ? answer(args) : answer ?? null);
    } catch (failure) {
      return Promise.reject(failure);
    }
  }

  listen(name, handler) {
    this.listeners.set(name, handler);
  }

  named(name) {
    return this.calls.filter((c) => c.name === name);
  }

  /** The session events sent so far. */
  events() {
    return this.calls.filter((c) => c.name === "request" && c.args.value.event).map((c) => c.args.value.event);
  }

  /** The requests by their kind: "poll", "event" or "ui_ready". */
  requests() {
    return this.named("request").map(({ args: { value } }) =>
      value.op === "ui_ready" ? "ui_ready" : value.event ? "event" : "poll",
    );
  }
}

/** A promise the test settles by hand. */
export function deferred() {
  let resolve, reject;
  const promise = new Promise((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

/** A minimal session reply. */
export function reply({ revision = 1, context = { revision }, running = true, ...menu } = {}) {
  return {
    menu: { page: "room", revision, server_time: 1_700_000_000_000, epoch: 0, context, base_revision: 1, ...menu },
    host: { running, applied_revision: 1 },
  };
}
