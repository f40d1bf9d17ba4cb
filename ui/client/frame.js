// The frame around the stage: the notice line and the transfer bar (outside
// the stage, not scaled), the window title, the stage scaled to the window,
// and the once-only parts inside it: the background, the edge marks, the
// frame labels and the menu text sizes.

/** @typedef {import("./session.js").SessionView} SessionView */

export const STAGE_WIDTH = 1280;
export const STAGE_HEIGHT = 720;

/**
 * Scale of the stage in a viewport: fits the whole stage, keeps its aspect.
 * @param {number} width
 * @param {number} height
 */
export function stageScale(width, height) {
  return Math.min(width / STAGE_WIDTH, height / STAGE_HEIGHT);
}

/**
 * Keeps the stage scaled to the viewport.
 * @param {HTMLElement} viewport
 * @param {HTMLElement} stage
 */
export function scaleStage(viewport, stage) {
  const apply = () => {
    const scale = stageScale(viewport.clientWidth, viewport.clientHeight);
    stage.style.transform = `translate(-50%,-50%) scale(${scale})`;
  };
  apply();
  if (typeof ResizeObserver === "function") new ResizeObserver(apply).observe(viewport);
}

/**
 * The notice line: a status line appended to the body, hidden while empty.
 * @param {Document} doc
 */
export function createNotice(doc) {
  const notice = doc.createElement("div");
  notice.id = "notice";
  notice.setAttribute("role", "status");
  notice.hidden = true;
  doc.body.append(notice);
  return notice;
}

/**
 * @param {HTMLElement} notice
 * @param {string} text
 */
export function setNotice(notice, text) {
  // Every poll sets the notice: an unchanged one is left alone, so the page
  // is not restyled ten times a second for nothing.
  if (notice.textContent !== text) notice.textContent = text;
  if (notice.hidden !== (text === "")) notice.hidden = text === "";
}

/**
 * What the session loop writes into the document.
 * @param {Document} doc
 * @param {HTMLElement} notice
 * @param {() => void} reload
 * @returns {SessionView}
 */
export function createView(doc, notice, reload) {
  const app = /** @type {HTMLElement} */ (doc.getElementById("app"));
  const transfer = /** @type {HTMLElement} */ (doc.getElementById("transfer"));
  const label = /** @type {HTMLElement} */ (doc.getElementById("transfer-label"));
  const progress = /** @type {HTMLProgressElement} */ (doc.getElementById("transfer-progress"));
  return {
    setNotice: (text) => setNotice(notice, text),
    setTitle: (title) => {
      if (doc.title !== title) doc.title = title;
    },
    setLive: (live) => {
      app.inert = !live;
    },
    showTransfer: (view) => {
      transfer.hidden = !view.shown;
      if (view.value === null) {
        // Without a value a progress element is indeterminate.
        progress.removeAttribute("value");
      } else {
        progress.max = /** @type {number} */ (view.max);
        progress.value = view.value;
      }
      label.textContent = view.label;
    },
    reload,
  };
}

/** Base text size of the menus; the idle and selected sizes are fractions of it. */
const TEXT_BASE = 36;
const FRAME_FONT = "000036";
const FRAME_SPACING = -2;

/**
 * The once-only parts of the stage: the background, the edge marks, the
 * frame labels and the menu text sizes.
 * @param {HTMLElement} app the application root, `main#app`
 * @param {object} options
 * @param {(element: HTMLElement, text: string, font?: string, spacing?: number) => unknown} options.text the bitmap text routine
 * @param {(app: HTMLElement) => unknown} [options.edgeMarks] adds the two edge marks to the application root
 * @param {(backdrop: HTMLElement) => unknown} [options.background] starts the animated background
 */
export function startFrame(app, { text, edgeMarks, background }) {
  const backdrop = app.querySelector(".backdrop");
  if (background && backdrop instanceof HTMLElement) {
    try {
      Promise.resolve(background(backdrop)).catch((failure) => console.error("background failed to start", failure));
    } catch (failure) {
      console.error("background failed to start", failure);
    }
  }
  Promise.resolve(edgeMarks?.(app)).catch((failure) => console.error("edge marks failed", failure));
  const labels = /** @type {[string, string][]} */ ([
    [".rail-label", "FREE BATTLE LOBBY"],
    [".session-name", "brask"],
    [".session-lobby", "Global"],
  ]);
  for (const [selector, label] of labels) {
    const element = app.querySelector(selector);
    if (element instanceof HTMLElement) void text(element, label, FRAME_FONT, FRAME_SPACING);
  }
  app.style.setProperty("--text-idle", `${TEXT_BASE * 0.59765625}px`);
  app.style.setProperty("--text-selected", `${TEXT_BASE * 0.796875}px`);
}
