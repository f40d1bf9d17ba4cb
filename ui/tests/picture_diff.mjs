// Compares two PNG pictures in the browser the tests already run (no image
// library needed): which pixels differ by more than a small step in any
// channel, the box around them, and a picture that shows them.

/** A channel step up to which two pixels count as the same (of 255). */
export const CHANNEL_STEP = 24;

/**
 * @typedef {object} PictureDiff
 * @property {boolean} sameSize
 * @property {number} width
 * @property {number} height
 * @property {number} differing pixels that differ by more than the step
 * @property {{ x: number, y: number, width: number, height: number } | null} box around them
 * @property {Buffer | null} diff the reference dimmed, the differing pixels in magenta (null when none differ)
 */

/**
 * @param {import("playwright-core").Page} page a blank page of any size
 * @param {Buffer} expected
 * @param {Buffer} actual
 * @returns {Promise<PictureDiff>}
 */
export async function comparePictures(page, expected, actual) {
  const result = await page.evaluate(
    async ({ a, b, step }) => {
      const decode = async (/** @type {string} */ data) => {
        const bitmap = await createImageBitmap(await (await fetch(`data:image/png;base64,${data}`)).blob());
        const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
        const context = /** @type {OffscreenCanvasRenderingContext2D} */ (canvas.getContext("2d"));
        context.drawImage(bitmap, 0, 0);
        return context.getImageData(0, 0, bitmap.width, bitmap.height);
      };
      const [first, second] = await Promise.all([decode(a), decode(b)]);
      const { width, height } = first;
      if (second.width !== width || second.height !== height) {
        return { sameSize: false, width: second.width, height: second.height, differing: width * height, box: null, diff: null };
      }
      const out = new ImageData(width, height);
      let differing = 0;
      let left = width;
      let top = height;
      let right = -1;
      let bottom = -1;
      for (let i = 0; i < first.data.length; i += 4) {
        const apart = Math.max(
          Math.abs(first.data[i] - second.data[i]),
          Math.abs(first.data[i + 1] - second.data[i + 1]),
          Math.abs(first.data[i + 2] - second.data[i + 2]),
          Math.abs(first.data[i + 3] - second.data[i + 3]),
        );
        if (apart > step) {
          differing += 1;
          const x = (i / 4) % width;
          const y = Math.floor(i / 4 / width);
          left = Math.min(left, x);
          right = Math.max(right, x);
          top = Math.min(top, y);
          bottom = Math.max(bottom, y);
          out.data.set([255, 0, 255, 255], i);
        } else {
          const grey = (first.data[i] + first.data[i + 1] + first.data[i + 2]) / 12;
          out.data.set([grey, grey, grey, 255], i);
        }
      }
      if (differing === 0) return { sameSize: true, width, height, differing, box: null, diff: null };
      const canvas = new OffscreenCanvas(width, height);
      /** @type {OffscreenCanvasRenderingContext2D} */ (canvas.getContext("2d")).putImageData(out, 0, 0);
      const blob = await canvas.convertToBlob({ type: "image/png" });
      const bytes = new Uint8Array(await blob.arrayBuffer());
      let binary = "";
      for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
      return {
        sameSize: true,
        width,
        height,
        differing,
        box: { x: left, y: top, width: right - left + 1, height: bottom - top + 1 },
        diff: btoa(binary),
      };
    },
    { a: expected.toString("base64"), b: actual.toString("base64"), step: CHANNEL_STEP },
  );
  return { ...result, diff: result.diff === null ? null : Buffer.from(result.diff, "base64") };
}
