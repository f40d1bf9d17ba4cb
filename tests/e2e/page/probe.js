// The end-to-end page: calls the host's commands, probes the asset origin and
// the content security policy, and reports everything in the window title,
// where the test reads it. The first load stores its findings with handoff and
// reloads; the second load takes them back with resume.
const host = window.tessarinHost;

// The window title holds about 1000 characters, so the JSON report goes in
// pieces "e2e:<i>/<n>:<text>"; the test presses a key for the next piece.
const PIECE = 600;

/** @param {object} value */
async function report(value) {
  const text = JSON.stringify(value);
  const count = Math.max(1, Math.ceil(text.length / PIECE));
  for (let i = 0; i < count; i += 1) {
    document.title = `e2e:${i + 1}/${count}:${text.slice(i * PIECE, (i + 1) * PIECE)}`;
    if (i + 1 < count) {
      await new Promise((resolve) => window.addEventListener("keydown", resolve, { once: true }));
    }
  }
}

/** @param {Promise<unknown>} promise */
async function outcome(promise) {
  try {
    return { ok: true, value: await promise };
  } catch (error) {
    return { ok: false, error, type: typeof error };
  }
}

/** @param {unknown} resumeAtStart what the first resume of this process answered */
async function firstLoad(resumeAtStart) {
  const call = (name, args) => outcome(host.invoke(name, args));
  return {
    resume_at_start: resumeAtStart,
    update_notice_at_start: await call("update_notice"),
    unknown_command: await call("no_such_command", {}),
    controller_without_mode: await call("controller_state", {}),
    controller_mode_not_string: await call("controller_state", { mode: 3 }),
    controller_with_mode: await call("controller_state", { mode: "auto" }),
    probe_without_host: await call("probe", { port: 22 }),
    probe_port_too_large: await call("probe", { host: "localhost", port: 65536 }),
    probe_port_fraction: await call("probe", { host: "localhost", port: 22.5 }),
    connect_without_endpoint: await call("connect", {}),
    connect_endpoint_incomplete: await call("connect", { endpoint: { host: "h" } }),
    request_without_value: await call("request", {}),
    request_not_connected: await call("request", { value: { op: "session" } }),
    handoff_without_draft: await call("handoff", {}),
    disconnect_empty: await call("disconnect"),
    arguments_not_object: await call("disconnect", [1, 2]),
  };
}

async function policyAndOrigin() {
  let evalRan = false;
  try {
    evalRan = eval("true");
  } catch {
    evalRan = false;
  }
  const fetched = async (path) => {
    try {
      const response = await fetch(path);
      return {
        status: response.status,
        type: response.headers.get("content-type"),
        cache: response.headers.get("cache-control"),
        policy: response.headers.get("content-security-policy"),
      };
    } catch (error) {
      return { failed: String(error) };
    }
  };
  return {
    inline_script_ran: window.inlineScriptRan === true,
    foreign_script_ran: window.foreignScriptRan === true,
    eval_ran: evalRan,
    foreign_fetch: await fetched("https://example.invalid/data.json"),
    page: await fetched("index.html"),
    script: await fetched("probe.js"),
    image: await fetched("plugin.svg"),
    missing: await fetched("no-such-file.js"),
    secure_context: window.isSecureContext,
    random_uuid: typeof crypto.randomUUID === "function",
    violations: window.policyViolations,
    marker_writable: (() => {
      try {
        window.tessarinHost = null;
      } catch {
        // strict mode of modules: assignment to a read-only property throws
      }
      return window.tessarinHost !== host;
    })(),
  };
}

// The link commands through the program's ssh client: the test puts an ssh
// stand-in first on PATH, one that fails at once or one that runs the
// reference helper. Values are reported by their members only.
async function linkCommands() {
  const events = [];
  host.listen("update-progress", (payload) => events.push(payload));
  const members = (answer) =>
    answer.ok && answer.value !== null && typeof answer.value === "object"
      ? { ok: true, members: Object.keys(answer.value).sort() }
      : answer;
  const link = {
    auto_connect: members(await outcome(host.invoke("auto_connect"))),
    request: members(await outcome(host.invoke("request", { value: { op: "session" } }))),
    sync_ui: await outcome(host.invoke("sync_ui")),
    disconnect: await outcome(host.invoke("disconnect")),
    request_after_disconnect: await outcome(host.invoke("request", { value: { op: "session" } })),
  };
  await new Promise((resolve) => setTimeout(resolve, 200));
  link.events = events;
  return link;
}

// The widths of one line of text in a few families, as the web view lays it
// out: the document's plain text asks for Liberation Sans, then Arial.
function textWidths() {
  const context = /** @type {CanvasRenderingContext2D} */ (document.createElement("canvas").getContext("2d"));
  const width = (family) => {
    context.font = `14px ${family}`;
    return context.measureText("Game Name: Night Raid, 0123456789 (Shift)").width;
  };
  return {
    liberation: width('"Liberation Sans"'),
    arial: width("Arial"),
    helvetica: width("Helvetica"),
    serif: width("serif"),
    monospace: width("monospace"),
  };
}

async function main() {
  if (typeof host?.invoke !== "function") {
    await report({ marker: false });
    return;
  }
  const stored = await outcome(host.invoke("resume"));
  if (stored.ok && stored.value === null) {
    const commands = await firstLoad(stored);
    const handed = await outcome(host.invoke("handoff", { draft: { commands } }));
    if (handed.ok) {
      location.reload();
      return;
    }
    await report({ marker: true, handoff: handed });
    return;
  }
  const findings = {
    marker: true,
    stored,
    resume_again: await outcome(host.invoke("resume")),
    update_notice_again: await outcome(host.invoke("update_notice")),
    ...(await policyAndOrigin()),
    link: await linkCommands(),
    text_widths: textWidths(),
  };
  // Give late violation reports (the frame, the object) a moment to arrive.
  await new Promise((resolve) => setTimeout(resolve, 300));
  findings.violations = window.policyViolations;
  await report(findings);
}

main();
