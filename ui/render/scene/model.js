// The scene document and its assembled node tree: decoding the embedded text,
// instantiating the node groups with their copies, the drawing order, and
// the per-frame working set on which tracks and cues operate.
import { evaluateTrack } from "./tracks.js";

/** @typedef {import("./tracks.js").Track} Track */
/** @typedef {import("./tracks.js").NodeFields} NodeFields */

/**
 * @typedef {NodeFields & { id: number, parent: number, flags: number, vertices: number[][], visible: boolean }} SceneNode
 * @typedef {{ file: string, x: number, y: number, width: number, height: number }} TextureCrop
 * @typedef {Record<string, Track[]>} PresetGroup
 * @typedef {{ node: number } & NodeFields} Override
 */

/**
 * @typedef {object} SceneDocument
 * @property {SceneNode[]} nodes
 * @property {Track[]} tracks
 * @property {Record<string, TextureCrop>} textures
 * @property {Override[]} [rotationFrame]
 * @property {SceneNode[]} [selectionNodes] @property {PresetGroup} [selectionPresets]
 * @property {SceneNode[]} [ruleNodes] @property {PresetGroup} [rulePresets]
 * @property {SceneNode[]} [commonNodes] @property {PresetGroup} [commonPresets]
 * @property {SceneNode[]} [rotationNodes] @property {PresetGroup} [rotationPresets]
 * @property {SceneNode[]} [actionNodes] @property {PresetGroup} [actionPresets]
 * @property {SceneNode[]} [pickerNodes] @property {PresetGroup} [pickerPresets]
 * @property {SceneNode[]} [optionNodes] @property {PresetGroup} [optionPresets]
 * @property {SceneNode[]} [illustrationNodes] @property {PresetGroup} [illustrationPresets]
 */

/** Copy offsets of the groups that appear more than once, in assembly order. */
export const COPIES = {
  rule: [2000, 0, 1000],
  action: [0, 1000],
  picker: [0, 128, 256, 384, 512, 640, 768, 896, 1024, 2000],
  option: [0, 1000],
};

/** Groups in assembly order, after the base nodes. */
const ORDER = /** @type {const} */ (["selection", "rule", "common", "rotation", "action", "picker", "option", "illustration"]);

/**
 * The scene document from its embedded form: base64 text of a gzip stream of JSON.
 * @param {string} text
 * @returns {Promise<SceneDocument>}
 */
export async function decodeScene(text) {
  const bytes = Uint8Array.from(atob(text), (c) => c.charCodeAt(0));
  const stream = new Blob([bytes]).stream().pipeThrough(new DecompressionStream("gzip"));
  return JSON.parse(await new Response(stream).text());
}

/**
 * @param {SceneNode} node
 * @param {number} offset
 * @returns {SceneNode}
 */
function copyOf(node, offset) {
  if (offset === 0) return node;
  return { ...node, id: node.id + offset, parent: node.parent === 0 ? 0 : node.parent + offset };
}

/**
 * @typedef {object} AssembledScene
 * @property {SceneNode[]} nodes in list order
 * @property {Map<number, number>} index node id -> position in `nodes`
 * @property {number[][]} children positions of each node's children, in list order
 * @property {number[]} roots positions of the roots, in list order
 */

/**
 * The node list (base nodes, then each group with its copies) and the tree.
 * @param {SceneDocument} scene
 * @returns {AssembledScene}
 */
export function assembleScene(scene) {
  /** @type {SceneNode[]} */
  const nodes = [...(scene.nodes ?? [])];
  for (const group of ORDER) {
    const list = /** @type {SceneNode[] | undefined} */ (scene[`${group}Nodes`]) ?? [];
    const offsets = /** @type {Record<string, number[]>} */ (COPIES)[group] ?? [0];
    for (const offset of offsets) for (const node of list) nodes.push(copyOf(node, offset));
  }
  const index = new Map();
  nodes.forEach((node, i) => index.set(node.id, i));
  /** @type {number[][]} */
  const children = nodes.map(() => []);
  const roots = [];
  nodes.forEach((node, i) => {
    if (node.parent === 0) roots.push(i);
    else {
      const parent = index.get(node.parent);
      if (parent !== undefined) children[parent].push(i);
    }
  });
  return { nodes, index, children, roots };
}

/**
 * One frame's copy of the nodes: starts from the scene as loaded, and takes
 * the base tracks and the cues' changes. Nothing carries into the next frame.
 */
export class WorkingSet {
  /** @param {AssembledScene} assembled */
  constructor(assembled) {
    this.assembled = assembled;
    /** @type {SceneNode[]} */
    this.nodes = new Array(assembled.nodes.length);
    this.reset();
  }

  /** A fresh copy of every node. */
  reset() {
    const base = this.assembled.nodes;
    // Shallow copies: fields are replaced, never changed in place.
    for (let i = 0; i < base.length; i += 1) this.nodes[i] = { ...base[i] };
  }

  /**
   * @param {number} id
   * @returns {SceneNode | undefined}
   */
  get(id) {
    const at = this.assembled.index.get(id);
    return at === undefined ? undefined : this.nodes[at];
  }

  /**
   * Copies fields onto a node; a missing node is left alone.
   * @param {number} id
   * @param {NodeFields} fields
   */
  set(id, fields) {
    const node = this.get(id);
    if (node) Object.assign(node, fields);
  }

  /**
   * @param {number} id
   * @param {boolean} visible
   */
  show(id, visible) {
    const node = this.get(id);
    if (node) node.visible = visible;
  }

  /**
   * Puts a node's single vertex at (x, y).
   * @param {number} id @param {number} x @param {number} y
   */
  place(id, x, y) {
    this.set(id, { vertices: [[x, y]] });
  }

  /**
   * Evaluates each track at a time and copies the result onto its node,
   * raised by a copy's offset.
   * @param {readonly Track[] | undefined} tracks
   * @param {number} time ticks
   * @param {number} [offset]
   */
  applyPreset(tracks, time, offset = 0) {
    if (!tracks) return;
    for (const track of tracks) this.set(track.node + offset, evaluateTrack(track, time));
  }

  /**
   * Static overrides: each record's fields replace its node's.
   * @param {readonly Override[] | undefined} records
   */
  applyOverrides(records) {
    if (!records) return;
    for (const { node, ...fields } of records) this.set(node, fields);
  }
}
