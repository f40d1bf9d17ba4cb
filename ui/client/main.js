// Entry point of the document: wires the frame, the page dispatcher, the
// input handlers, the controller poll and the session loop together, in
// start-up order.
import { drawBitmapText } from "../render/bitmap_text.js";
import { createCatalog } from "../render/catalog.js";
import { catalogLayoutReport, createCatalogPages } from "../render/catalog_pages.js";
import catalogDocument from "../render/data/catalog.json";
import { SceneCues } from "../render/cues.js";
import { drawEdgeMarks } from "../render/edge_marks.js";
import { createMenuRowBuilder } from "../render/menu_rows.js";
import { PickerState, startWheelLoop } from "../render/picker_wheel.js";
import { createRotationPages } from "../render/rotation.js";
import { MenuClock } from "../render/scene/clock.js";
import { SCENE_DATA } from "../render/scene/data.js";
import { startScene } from "../render/scene/start.js";
import { pageVisibility } from "../render/scene/visibility.js";
import { setSprite, startSprites } from "../render/sprites.js";
import { FrameClock } from "./clock.js";
import { ControllerPoll } from "./controller.js";
import { createNotice, createView, scaleStage, setNotice, startFrame } from "./frame.js";
import { findHost, OUTSIDE_HOST_NOTICE } from "./host.js";
import { attachButtons, attachEditField, attachKeyboard, attachPointer, attachWheel, InputMode } from "./input.js";
import { PageDispatcher } from "./page_dispatcher.js";
import { framesAreDear } from "./painting.js";
import { SessionLoop } from "./session.js";
import { systemClock } from "./timing.js";
import { pageLog, pageTrace, tracedHost } from "./trace.js";
import { NativeOffer, requestedVersion } from "./native_offer.js";
import { transferView } from "./state.js";
import { NoticeLine, takeUpdateReason } from "./update_notice.js";

/** @typedef {import("./state.js").Action} Action */

/** How long the background waits for the first reply before it starts anyway. */
const BACKGROUND_WAIT_MS = 1000;
/** How long after input the slow backdrop draws no frame of its own. */
const INPUT_FIRST_MS = 200;

// Resolved once: the catalog never changes while the document lives.
const catalog = createCatalog(catalogDocument);
/** The catalog screen lookup by screen name. @param {string} name */
const screens = (name) => catalog.screen(name);

const trace = pageTrace(globalThis);
trace?.("first script");
// Whether every frame the window shows costs the CPU dearly (no GPU): the
// background then spends its frames sparingly.
const dearFrames = framesAreDear(globalThis);
const doc = document;
// With the trace on, every change of the notice line is logged, and every interface check.
const log = pageLog(globalThis);
const host = tracedHost(findHost(globalThis), trace, log);
// Frames only while the window can be seen, motion only when the desktop allows it.
const visibility = pageVisibility(host);
const notice = createNotice(doc);
let noticeShown = "";
const noticeLine = new NoticeLine((text) => {
  setNotice(notice, text);
  if (log && text !== noticeShown) log(`notice: ${text}`);
  noticeShown = text;
});
const frameView = createView(doc, notice, () => location.reload());
const view = {
  ...frameView,
  setNotice: (/** @type {string} */ text) => noticeLine.setSession(text),
  /** @param {ReturnType<typeof transferView>} shown */
  showTransfer: (shown) => {
    if (shown.shown) offer?.transferShown();
    frameView.showTransfer(shown);
  },
};
const mode = new InputMode();

/** The reason the last update of this run failed, from the host or the document before this one. */
let failedUpdate = "";
/** @type {Storage | null} */
let pageStorage = null;
try {
  pageStorage = globalThis.sessionStorage ?? null;
} catch {
  // Without it a reload may ask once more; the host's answer says what happened.
}
// Only a UI bundle that carries the request asks for the program's update.
const offer = host
  ? new NativeOffer({
      host,
      version: requestedVersion(doc),
      view: { setText: (text) => noticeLine.setUpdateReason(text), hideTransfer: () => frameView.showTransfer(transferView(null)) },
      storage: pageStorage,
    })
  : null;

/** @type {SessionLoop | null} */
let loop = null;
/** @type {import("../render/scene/start.js").SceneHandle | null} */
let background = null;
/** @param {Action} action */
const raise = (action) => {
  // The answer to a key comes first: no backdrop frame stands in its way.
  background?.holdBackdrop(INPUT_FIRST_MS);
  void loop?.raise(action);
};

startSprites(doc);
const drawing = {
  row: createMenuRowBuilder({ doc, raise, selected: () => loop?.state?.selected }),
  text: drawBitmapText,
  sprite: setSprite,
};
const pages = new PageDispatcher({
  doc,
  raise,
  drawing,
  screens,
  catalog: createCatalogPages({ doc, row: drawing.row, text: drawBitmapText, sprite: setSprite, catalog }),
  rotation: createRotationPages({ doc, row: drawing.row, text: drawBitmapText, catalog }),
});
const picker = new PickerState({ screens, offset: () => loop?.clockOffset ?? 0 });
const cues = new SceneCues({ picker, screens, commentLines: () => pages.commentLines(), glintEveryFrame: !dearFrames });
const sceneClock = new MenuClock(Date.now());
// The menu comes first: the background decodes its scene and uploads its
// textures once the first reply is drawn and painted, or after a while
// without one, so that work does not hold up the first answer on a machine
// without a GPU. The page paints (and hands the window its title) in the
// rendering update after the reply: the task after the next animation frame
// comes once that update is done.
/** @type {() => void} */
let menuDrawn = () => {};
const backgroundMayStart = new Promise((resolve) => {
  menuDrawn = () => requestAnimationFrame(() => setTimeout(resolve, 0));
  setTimeout(resolve, BACKGROUND_WAIT_MS);
});
startFrame(/** @type {HTMLElement} */ (doc.getElementById("app")), {
  text: drawBitmapText,
  edgeMarks: drawEdgeMarks,
  background: (backdrop) =>
    backgroundMayStart.then(() =>
      startScene(backdrop, {
        scene: SCENE_DATA,
        clock: sceneClock,
        cues,
        visibility,
        trace: trace ?? undefined,
        backdropPace: dearFrames ? "clock" : "interval",
        copyChanges: dearFrames,
      }).then(
        (scene) => {
          background = scene;
          return scene;
        },
      ),
    ),
});
const frameClock = new FrameClock({
  element: /** @type {HTMLElement} */ (doc.getElementById("clock")),
  clock: systemClock,
  text: drawBitmapText,
  hidden: () => visibility.hidden(),
  // Where frames are dear, the backdrop moves in the blink's own frame, and
  // the blink appears with it.
  changed: (show) => {
    if (!background?.backdropTurn(show)) show();
  },
});
frameClock.start();
startWheelLoop({
  app: /** @type {HTMLElement} */ (doc.getElementById("app")),
  picker,
  visibility,
  subscribe: (wake) => {
    cues.subscribe(wake);
    visibility.subscribe(wake);
  },
});
scaleStage(/** @type {HTMLElement} */ (doc.getElementById("viewport")), /** @type {HTMLElement} */ (doc.getElementById("game-screen")));

if (host) {
  loop = new SessionLoop({
    host,
    clock: systemClock,
    view,
    renderers: {
      render: (state) => {
        pages.render(state);
        trace?.("first redraw");
        menuDrawn();
      },
      ...picker.renderers,
      scene: cues.renderer,
      menuClock: (epoch, offset) => {
        frameClock.follow(epoch, offset);
        sceneClock.follow(epoch, offset);
      },
    },
    readyFacts: () => ({ inputMode: mode.value, width: innerWidth, height: innerHeight, layout: catalogLayoutReport(doc, picker.wheel) }),
    instance: crypto.randomUUID(),
    hidden: () => visibility.hidden(),
    // The next document keeps showing why the last update failed, and does not ask again.
    handoff: () => (failedUpdate !== "" ? { failed_update: failedUpdate } : {}),
    confirmed: (draft) => {
      const carried = /** @type {{ failed_update?: unknown } | null} */ (draft)?.failed_update;
      if (typeof carried === "string" && carried !== "") {
        failedUpdate = carried;
        noticeLine.setUpdateReason(carried);
      }
      void offer?.confirmed({ failedUpdate });
    },
    updatingProgram: () => offer?.running ?? false,
  });
}

const state = () => loop?.state ?? null;
const editorOpen = () => loop?.editorOpen() ?? false;
const context = { doc, raise, state, mode, screens };
attachKeyboard(context);
attachPointer(context);
attachWheel(context, /** @type {HTMLElement} */ (doc.getElementById("menu")));
attachButtons(context);
attachEditField(
  context,
  /** @type {HTMLTextAreaElement} */ (doc.getElementById("edit-value")),
  /** @type {HTMLDialogElement} */ (doc.getElementById("editor")),
);

const controller = new ControllerPoll({
  host,
  clock: systemClock,
  gamepads: () => (typeof navigator.getGamepads === "function" ? navigator.getGamepads() : []),
  focused: () => doc.hasFocus(),
  hidden: () => visibility.hidden(),
  editorOpen,
  raise: (action, repeat) => raise({ action, repeat }),
  setInputMode: (value) => mode.set(value),
});
void controller.start();

// Back in sight, the clock, the session and the controller do not wait out
// their hidden period.
visibility.subscribe(() => {
  if (visibility.hidden()) return;
  frameClock.windowShown();
  loop?.windowShown();
  controller.windowShown();
});

if (host && loop) {
  void takeUpdateReason(host).then((reason) => {
    if (reason === "") return;
    failedUpdate = reason;
    noticeLine.setUpdateReason(reason);
  });
  void loop.start();
} else {
  doc.getElementById("app")?.setAttribute("inert", "");
  setNotice(notice, OUTSIDE_HOST_NOTICE);
}
