// Starts the animated background: decodes the embedded scene, puts a
// canvas into the backdrop (as many pixels as the stage covers on screen, at
// most 1280 x 720), uploads the texture crops one image at a time, then
// draws whenever something on screen changes (see pacing.js): every display
// frame while a cue moves, a few times a second for the slow backdrop (at
// its own interval, or with the clock's blink where every frame is dear),
// not at all while the window cannot be seen or while the desktop asks for
// reduced motion and nothing changes. The canvas
// is the WebGL canvas itself; or, where the page is painted by the CPU
// (`copyChanges`), a 2D canvas that gets only the box of each frame that
// changed, out of a picture the WebGL side keeps: the page then paints again
// only that box (a cursor's row), not the whole stage. Marks the
// backdrop with data-scene="running" once a frame is drawn, so the style
// sheet lets the scene's cursors replace the document's own highlight; the
// mark goes again when the context is lost.
import { MenuClock } from "./clock.js";
import { drawScene } from "./draw.js";
import { NO_WEBGL, SceneRenderer } from "./gl.js";
import { assembleScene, decodeScene, WorkingSet } from "./model.js";
import { BACKDROP_INTERVAL_MS, BackdropStand, FrameLoop, NEXT_FRAME, UNTIL_WOKEN } from "./pacing.js";

/** @typedef {import("./model.js").SceneDocument} SceneDocument */

/**
 * The cue step, run on every frame after the base tracks.
 * @typedef {object} SceneCueStep
 * @property {(scene: SceneDocument) => void} [attach] receives the decoded scene once
 * @property {(work: WorkingSet, time: { menuTicks: number, now: number, offset: number }) => void} step
 * @property {() => boolean} [wheelOpen] whether the wheel bars are clipped to the wheel band
 * @property {boolean} [moving] whether the last step ran a cue's fast motion
 * @property {(listener: () => void) => void} [subscribe] told of every change of the cues
 */

/**
 * Whether the background can be seen and may move.
 * @typedef {object} SceneVisibilityLike
 * @property {() => boolean} hidden
 * @property {() => boolean} still
 * @property {(listener: () => void) => void} subscribe
 */

/**
 * @typedef {object} SceneHandle
 * @property {(now: number, backdropTicks?: number) => void} draw draws one frame at a document time (the slow
 *   backdrop where given)
 * @property {() => { quads: number, draws: number, frames: number, box: import("./damage.js").Box | null }} stats
 *   of the last frame (with the box it drew, in canvas pixels), and frames drawn by the loop
 * @property {() => void} wake asks the loop for a frame now
 * @property {(ms: number) => void} holdBackdrop keeps the slow backdrop's own frames back for `ms` (input is being answered)
 * @property {(show?: () => void) => boolean} backdropTurn the slow backdrop's turn to move, where it moves
 *   with the clock; whether a frame was asked for, and then `show` runs as that frame appears
 * @property {() => void} stop ends the frame loop
 */

export const WIDTH = 1280;
export const HEIGHT = 720;
export const STAGE_ID_FIRST_BAR = 15001;
export const STAGE_ID_WHEEL_CURSOR = 17001;
/**
 * How long a frame of the loop is left to the rasteriser before its copy is
 * taken (on a machine without a GPU its threads fill a whole stage in about
 * that time); a copy taken earlier waits in place for the rest.
 */
export const RASTER_WAIT_MS = 60;

/**
 * An image file decoded as it is (its alpha not multiplied in), held by
 * the caller alone: once its textures are up, closing it frees its pixels at
 * once, where an image element's would stay in the page's image cache.
 * @param {string} url
 * @returns {Promise<ImageBitmap>}
 */
async function loadImage(url) {
  try {
    const response = await fetch(url);
    if (!response.ok) throw new Error(`status ${response.status}`);
    return await createImageBitmap(await response.blob(), { premultiplyAlpha: "none" });
  } catch {
    throw new Error(`Background image ${url} failed to load`);
  }
}

/**
 * The pixel size of a loaded image.
 * @param {CanvasImageSource} image
 * @returns {[number, number]}
 */
function imageSize(image) {
  if (image instanceof HTMLImageElement) return [image.naturalWidth, image.naturalHeight];
  const sized = /** @type {{ width: number | SVGAnimatedLength, height: number | SVGAnimatedLength }} */ (image);
  return [Number(sized.width), Number(sized.height)];
}

/**
 * Uploads every texture crop, one image file at a time: each crop is drawn
 * into a canvas of its own size, handed to `upload`, and its canvas given
 * back before the next file is loaded; a crop that is its whole image (the
 * full-screen pictures) goes up as the image itself, without a copy. A
 * decoded image is closed once its crops are up. Holding one decoded image
 * and its crops at a time, not all of them at once, keeps the page's memory
 * near what the textures themselves take.
 * @param {SceneDocument} scene
 * @param {Document} doc
 * @param {(url: string) => Promise<CanvasImageSource>} load
 * @param {(crops: Map<number, { source: TexImageSource, width: number, height: number }>) => void} upload
 */
async function uploadCrops(scene, doc, load, upload) {
  /** @type {Map<string, [string, { x: number, y: number, width: number, height: number }][]>} */
  const byFile = new Map();
  for (const [key, crop] of Object.entries(scene.textures ?? {})) {
    const list = byFile.get(crop.file) ?? [];
    list.push([key, crop]);
    byFile.set(crop.file, list);
  }
  for (const [file, list] of byFile) {
    const image = await load(`/game/${file}`);
    /** @type {Map<number, { source: TexImageSource, width: number, height: number }>} */
    const crops = new Map();
    const [imageWidth, imageHeight] = imageSize(image);
    for (const [key, crop] of list) {
      if (crop.x === 0 && crop.y === 0 && crop.width === imageWidth && crop.height === imageHeight) {
        crops.set(Number(key), { source: /** @type {TexImageSource} */ (image), width: crop.width, height: crop.height });
        continue;
      }
      const canvas = doc.createElement("canvas");
      canvas.width = crop.width;
      canvas.height = crop.height;
      const context = canvas.getContext("2d");
      if (!context) throw new Error("Background texture canvas failed");
      context.drawImage(image, crop.x, crop.y, crop.width, crop.height, 0, 0, crop.width, crop.height);
      crops.set(Number(key), { source: canvas, width: crop.width, height: crop.height });
    }
    upload(crops);
    for (const { source } of crops.values()) {
      if (!(source instanceof HTMLCanvasElement)) continue;
      source.width = 0;
      source.height = 0;
    }
    if (typeof ImageBitmap !== "undefined" && image instanceof ImageBitmap) image.close();
  }
}

/**
 * Starts the background in a container (the `backdrop` element). Completes
 * when the frame loop runs, or fails once with the reason.
 * @param {HTMLElement} container
 * @param {object} options
 * @param {string | SceneDocument} options.scene the embedded text, or a decoded document
 * @param {MenuClock} [options.clock]
 * @param {SceneCueStep} [options.cues]
 * @param {() => number} [options.now] document time ms
 * @param {((step: () => void) => unknown) | null} [options.frame] the animation-frame request; null: no loop, the caller draws
 * @param {(url: string) => Promise<CanvasImageSource>} [options.load]
 * @param {boolean} [options.merge] one draw for consecutive quads of equal state
 * @param {SceneVisibilityLike} [options.visibility] hidden: no frames; still: no motion
 * @param {(run: () => void, ms: number) => unknown} [options.timer] a one-shot timer
 * @param {(handle: unknown) => void} [options.cancel] cancels a timer
 * @param {(event: string) => void} [options.trace] told of the first frame and of every stop and resume
 * @param {"interval" | "clock"} [options.backdropPace] when the slow backdrop moves: at its own
 *   interval, or only on `backdropTurn` (where every frame is dear, the clock's blink gives the turns,
 *   and each turn is composited with the blink as one frame)
 * @param {boolean} [options.copyChanges] show a 2D canvas that takes only what changed in each frame
 * @returns {Promise<SceneHandle>}
 */
export async function startScene(
  container,
  {
    scene,
    clock,
    cues,
    now = () => Date.now(),
    frame,
    load = loadImage,
    merge = true,
    visibility,
    timer = (run, ms) => setTimeout(run, ms),
    cancel = (handle) => clearTimeout(/** @type {number} */ (handle)),
    trace,
    backdropPace = "interval",
    copyChanges = false,
  },
) {
  const doc = container.ownerDocument;
  const menuClock = clock ?? new MenuClock(now());
  const request = frame === undefined ? (/** @type {() => void} */ step) => requestAnimationFrame(step) : frame;
  delete container.dataset.scene;
  try {
    const data = typeof scene === "string" ? await decodeScene(scene) : scene;

    // The canvas on screen; with copyChanges the WebGL canvas stays off the
    // page (its own buffer is never drawn into) and a 2D canvas is shown.
    const glCanvas = doc.createElement("canvas");
    const canvas = copyChanges ? doc.createElement("canvas") : glCanvas;
    const view = doc.defaultView;
    // The canvas holds as many pixels as the stage covers on screen, up to
    // the stage's own 1280 x 720: the page then shows it as it is. A
    // canvas that the page must scale costs every frame a filtered copy of
    // all its pixels, which on a machine without a GPU is as dear as
    // drawing the scene.
    const pixelScale = () => {
      const shown = container.getBoundingClientRect().width;
      const scale = shown > 0 ? (shown / WIDTH) * (view?.devicePixelRatio || 1) : 1;
      return Math.min(1, scale);
    };
    const fitCanvas = () => {
      const scale = pixelScale();
      const width = Math.max(1, Math.round(WIDTH * scale));
      const height = Math.max(1, Math.round(HEIGHT * scale));
      if (canvas.width === width && canvas.height === height) return false;
      canvas.width = width;
      canvas.height = height;
      return true;
    };
    canvas.className = "weapon-motion";
    container.append(canvas);
    fitCanvas();
    if (copyChanges) {
      glCanvas.width = 1;
      glCanvas.height = 1;
    }
    const gl = /** @type {WebGLRenderingContext | null} */ (
      glCanvas.getContext("webgl", { alpha: false, antialias: false, depth: false, stencil: false })
    );
    if (!gl) throw new Error(NO_WEBGL);
    const painter = copyChanges ? canvas.getContext("2d") : null;
    if (copyChanges && !painter) throw new Error(NO_WEBGL);
    const kept = () => (copyChanges ? { width: canvas.width, height: canvas.height } : undefined);
    /** @type {(pixels: Uint8ClampedArray, x: number, y: number, width: number, height: number) => void} */
    const put = (pixels, x, y, width, height) => painter?.putImageData(new ImageData(pixels, width, height), x, y);

    // Shaders first: a broken program fails before any image is fetched.
    const renderer = new SceneRenderer(gl, new Map(), { merge, kept: kept() });
    await uploadCrops(data, doc, load, (crops) => renderer.addTextures(crops));
    cues?.attach?.(data);

    const assembled = assembleScene(data);
    const work = new WorkingSet(assembled);
    /** @type {SceneRenderer | null} */
    let live = renderer;
    glCanvas.addEventListener("webglcontextlost", (event) => {
      // Asking for the context back: the browser restores it when it can.
      event.preventDefault();
      live = null;
      delete container.dataset.scene;
    });
    glCanvas.addEventListener("webglcontextrestored", async () => {
      try {
        const restored = new SceneRenderer(gl, new Map(), { merge, kept: kept() });
        await uploadCrops(data, doc, load, (crops) => restored.addTextures(crops));
        if (gl.isContextLost()) return;
        live = restored;
        loop?.wake();
      } catch (failure) {
        console.error(`background: ${failure instanceof Error ? failure.message : failure}`);
      }
    });

    const clip = (/** @type {number} */ id) =>
      id >= STAGE_ID_FIRST_BAR && id < STAGE_ID_WHEEL_CURSOR && (cues?.wheelOpen?.() ?? false);
    const texture = (/** @type {number} */ id) => live?.textureSize(id) ?? null;

    // Where the page shows only what changed, a frame of the loop that
    // starts no motion is copied out of the kept picture a while after it is
    // drawn: the CPU's rasteriser threads fill it meanwhile, and this thread,
    // which would otherwise wait for them in the copy, is free for input and
    // for the menu's answers. What is to appear with the frame (the clock's
    // blink) appears with its copy, in one change of the page.
    /** The deferred copy's timer, while a drawn frame waits for its copy. */
    let copyTimer = /** @type {unknown} */ (null);
    /** What appears with the frame that waits for its copy. */
    let withCopy = /** @type {(() => void)[]} */ ([]);
    /** What appears with the next frame drawn. */
    let withNext = /** @type {(() => void)[]} */ ([]);
    /** Runs what waited for the frame now on the page. */
    const showWaiting = () => {
      const shows = withCopy;
      withCopy = [];
      for (const show of shows) {
        try {
          show();
        } catch (failure) {
          console.error(`background: ${failure instanceof Error ? failure.message : failure}`);
        }
      }
    };
    // The scene runs once its first frame is on the page.
    const running = () => {
      if (container.dataset.scene !== "running") container.dataset.scene = "running";
    };
    const copyNow = () => {
      if (copyTimer !== null) {
        cancel(copyTimer);
        copyTimer = null;
        if (live && !gl.isContextLost()) {
          live.copyDamage(put);
          running();
        }
      }
      showWaiting();
    };

    /**
     * @param {number} time
     * @param {number} [backdropTicks] where the slow backdrop stands, when not at `time`
     * @param {boolean} [copyLater] the copy may wait for the rasteriser (a frame of the loop)
     */
    const draw = (time, backdropTicks, copyLater = false) => {
      // A frame still waiting for its copy is shown before the next is drawn.
      copyNow();
      withCopy = withNext;
      withNext = [];
      if (!live || gl.isContextLost()) {
        copyNow();
        return;
      }
      if (fitCanvas()) live.resize(canvas.width, canvas.height);
      const still = visibility?.still() ?? false;
      work.reset();
      // Still: the backdrop as it starts, whatever the time.
      const menuTicks = still ? 0 : (backdropTicks ?? menuClock.ticks(time));
      work.applyPreset(data.tracks, menuTicks);
      cues?.step(work, { menuTicks, now: time, offset: menuClock.offset, still });
      live.begin();
      drawScene({ assembled, nodes: work.nodes, texture, clip, sink: live.sink });
      live.end();
      if (copyChanges && copyLater && live.damage && !(cues?.moving ?? false)) {
        gl.flush();
        copyTimer = timer(copyNow, RASTER_WAIT_MS);
        return;
      }
      live.copyDamage(put);
      running();
      showWaiting();
    };

    const hidden = () => visibility?.hidden() ?? false;
    let shown = !hidden();
    const stand = new BackdropStand();
    /** @param {number} time */
    const backdropTicks = (time) => (backdropPace === "clock" ? stand.ticks(menuClock.ticks(time), menuClock.epoch) : undefined);
    /** @type {FrameLoop | null} */
    let loop = null;
    if (request) {
      loop = new FrameLoop({
        now,
        frame: request,
        timer,
        cancel,
        hidden,
        report: (failure) => console.error(`background frame: ${failure instanceof Error ? failure.message : failure}`),
        draw: (time) => {
          if (!shown) {
            shown = true;
            stand.moveOn();
            trace?.(`scene shown at ${Math.round(time)} ms, menu ticks ${Math.round(menuClock.ticks(time))}, frames ${loop?.frames ?? 0}`);
          }
          draw(time, backdropTicks(time), true);
          if (loop?.frames === 0) trace?.("first drawing");
          if (visibility?.still()) return UNTIL_WOKEN;
          if (cues?.moving) return NEXT_FRAME;
          return backdropPace === "clock" ? UNTIL_WOKEN : BACKDROP_INTERVAL_MS;
        },
      });
      trace?.(backdropPace === "clock" ? "backdrop moves with the clock's blink" : `backdrop moves every ${BACKDROP_INTERVAL_MS} ms`);
      if (copyChanges) trace?.("background shows only what changed in each frame");
      const wake = () => loop?.wake();
      visibility?.subscribe(() => {
        if (shown && hidden()) {
          shown = false;
          const time = now();
          trace?.(`scene hidden at ${Math.round(time)} ms, menu ticks ${Math.round(menuClock.ticks(time))}, frames ${loop?.frames ?? 0}`);
        }
        wake();
      });
      cues?.subscribe?.(wake);
      menuClock.subscribe(wake);
      glCanvas.addEventListener("webglcontextrestored", wake);
      loop.wake();
    }

    return {
      draw,
      stats: () => ({ quads: live?.count ?? 0, draws: live?.draws ?? 0, frames: loop?.frames ?? 0, box: live?.damage ?? null }),
      wake: () => loop?.wake(),
      holdBackdrop: (ms) => loop?.holdBackdrop(ms),
      backdropTurn: (show) => {
        // Still, the backdrop has nowhere to move.
        if (backdropPace !== "clock" || (visibility?.still() ?? false) || !loop?.backdropTurn()) return false;
        stand.moveOn();
        if (show) withNext.push(show);
        return true;
      },
      stop: () => {
        loop?.stop();
        copyNow();
        withCopy = withNext;
        withNext = [];
        showWaiting();
      },
    };
  } catch (failure) {
    delete container.dataset.scene;
    throw failure;
  }
}
