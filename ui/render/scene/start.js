// Starts the animated background: decodes the embedded scene, puts a
// 1280 x 720 WebGL canvas into the backdrop, loads every texture crop in
// parallel, then redraws on every display frame for the life of the
// document. Marks the backdrop with data-scene="running" once a frame is
// drawn, so the style sheet lets the scene's cursors replace the document's
// own highlight; the mark goes again when the context is lost.
import { MenuClock } from "./clock.js";
import { drawScene } from "./draw.js";
import { NO_WEBGL, SceneRenderer } from "./gl.js";
import { assembleScene, decodeScene, WorkingSet } from "./model.js";

/** @typedef {import("./model.js").SceneDocument} SceneDocument */

/**
 * The cue step, run on every frame after the base tracks.
 * @typedef {object} SceneCueStep
 * @property {(scene: SceneDocument) => void} [attach] receives the decoded scene once
 * @property {(work: WorkingSet, time: { menuTicks: number, now: number, offset: number }) => void} step
 * @property {() => boolean} [wheelOpen] whether the wheel bars are clipped to the wheel band
 */

/**
 * @typedef {object} SceneHandle
 * @property {(now: number) => void} draw draws one frame at a document time
 * @property {() => { quads: number, draws: number }} stats of the last frame
 * @property {() => void} stop ends the frame loop
 */

export const WIDTH = 1280;
export const HEIGHT = 720;
export const STAGE_ID_FIRST_BAR = 15001;
export const STAGE_ID_WHEEL_CURSOR = 17001;

/**
 * @param {string} url
 * @returns {Promise<HTMLImageElement>}
 */
async function loadImage(url) {
  const image = new Image();
  image.src = url;
  try {
    await image.decode();
  } catch {
    throw new Error(`Background image ${url} failed to load`);
  }
  return image;
}

/**
 * Every texture crop, each drawn into a canvas of its own size. Images
 * that several crops share are fetched once; all fetches run at once.
 * @param {SceneDocument} scene
 * @param {Document} doc
 * @param {(url: string) => Promise<CanvasImageSource>} load
 */
async function loadCrops(scene, doc, load) {
  /** @type {Map<string, Promise<CanvasImageSource>>} */
  const images = new Map();
  const entries = Object.entries(scene.textures ?? {});
  const crops = await Promise.all(
    entries.map(async ([key, crop]) => {
      let image = images.get(crop.file);
      if (!image) {
        image = load(`/game/${crop.file}`);
        images.set(crop.file, image);
      }
      const canvas = doc.createElement("canvas");
      canvas.width = crop.width;
      canvas.height = crop.height;
      const context = canvas.getContext("2d");
      if (!context) throw new Error("Background texture canvas failed");
      context.drawImage(await image, crop.x, crop.y, crop.width, crop.height, 0, 0, crop.width, crop.height);
      return /** @type {const} */ ([Number(key), { source: canvas, width: crop.width, height: crop.height }]);
    }),
  );
  return new Map(crops);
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
 * @returns {Promise<SceneHandle>}
 */
export async function startScene(container, { scene, clock, cues, now = () => Date.now(), frame, load = loadImage, merge = true }) {
  const doc = container.ownerDocument;
  const menuClock = clock ?? new MenuClock(now());
  const request = frame === undefined ? (/** @type {() => void} */ step) => requestAnimationFrame(step) : frame;
  delete container.dataset.scene;
  try {
    const data = typeof scene === "string" ? await decodeScene(scene) : scene;

    const canvas = doc.createElement("canvas");
    canvas.width = WIDTH;
    canvas.height = HEIGHT;
    canvas.className = "weapon-motion";
    container.append(canvas);
    const gl = /** @type {WebGLRenderingContext | null} */ (
      canvas.getContext("webgl", { alpha: false, antialias: false, depth: false, stencil: false })
    );
    if (!gl) throw new Error(NO_WEBGL);

    // Shaders first: a broken program fails before any image is fetched.
    const renderer = new SceneRenderer(gl, new Map(), { merge });
    const crops = await loadCrops(data, doc, load);
    renderer.addTextures(crops);
    cues?.attach?.(data);

    const assembled = assembleScene(data);
    const work = new WorkingSet(assembled);
    /** @type {SceneRenderer | null} */
    let live = renderer;
    canvas.addEventListener("webglcontextlost", (event) => {
      // Asking for the context back: the browser restores it when it can.
      event.preventDefault();
      live = null;
      delete container.dataset.scene;
    });
    canvas.addEventListener("webglcontextrestored", () => {
      try {
        live = new SceneRenderer(gl, crops, { merge });
      } catch (failure) {
        console.error(`background: ${failure instanceof Error ? failure.message : failure}`);
      }
    });

    const clip = (/** @type {number} */ id) =>
      id >= STAGE_ID_FIRST_BAR && id < STAGE_ID_WHEEL_CURSOR && (cues?.wheelOpen?.() ?? false);
    const texture = (/** @type {number} */ id) => live?.textureSize(id) ?? null;

    /** @param {number} time */
    const draw = (time) => {
      if (!live || gl.isContextLost()) return;
      work.reset();
      const menuTicks = menuClock.ticks(time);
      work.applyPreset(data.tracks, menuTicks);
      cues?.step(work, { menuTicks, now: time, offset: menuClock.offset });
      live.begin();
      drawScene({ assembled, nodes: work.nodes, texture, clip, sink: live.sink });
      live.end();
      if (container.dataset.scene !== "running") container.dataset.scene = "running";
    };

    let running = true;
    let reported = false;
    const step = () => {
      if (!running) return;
      // Asked first, so one failing frame does not end the loop.
      request?.(step);
      try {
        draw(now());
      } catch (failure) {
        if (!reported) console.error(`background frame: ${failure instanceof Error ? failure.message : failure}`);
        reported = true;
      }
    };
    request?.(step);

    return {
      draw,
      stats: () => ({ quads: live?.count ?? 0, draws: live?.draws ?? 0 }),
      stop: () => {
        running = false;
      },
    };
  } catch (failure) {
    delete container.dataset.scene;
    throw failure;
  }
}
