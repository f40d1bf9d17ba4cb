#!/usr/bin/env node
// Makes a UI bundle that the session helper can hand out: every file of a
// built document folder (tools/build-ui.mjs output) as standard Base64 with
// the SHA-256 digest of its bytes, and as version the digest of the manifest
// text, so that a version names exactly one set of files and contents.
//
// Usage: tools/make-ui-bundle [--native-update] <document-folder> [<output-file>]
//        (default: stdout)
//
// --native-update: the bundle's page also asks the program to update itself
// from the helper's release feed, once its document has been confirmed
// (once per bundle version in a run of the program). The request is a meta
// element in index.html naming the digest of the folder's own files; the
// program's embedded page never carries it.
//
// The output is one line of compact JSON with members in byte order, the same
// bytes for the same folder. Files whose extension the asset origin does not
// serve (licence notes and the like) are left out, with a note on stderr; a
// served file whose path the host would refuse stops the tool, since the host
// would refuse the whole bundle.
import { createHash } from "node:crypto";
import { readdirSync, readFileSync, statSync, writeFileSync } from "node:fs";
import path from "node:path";

const PROTOCOL = 1;
const SERVED_EXTENSIONS = new Set(["html", "js", "css", "png", "svg", "woff2"]);

/** @param {string} message */
function die(message) {
  process.stderr.write(`make-ui-bundle: ${message}\n`);
  process.exit(1);
}

/** @param {Buffer | string} bytes */
function sha256Hex(bytes) {
  return createHash("sha256").update(bytes).digest("hex");
}

/** The extension as the host reads it: the text after the last ".". @param {string} file */
function extensionOf(file) {
  const dot = file.lastIndexOf(".");
  return dot < 0 ? "" : file.slice(dot + 1);
}

/** The host's path rules, apart from the extension. @param {string} file */
function isServablePath(file) {
  if (!/^[A-Za-z0-9._\/-]+$/.test(file)) return false;
  return file.split("/").every((segment) => segment !== "" && segment !== "..");
}

/**
 * Every regular file under `root`, as a path relative to it with "/" between
 * segments. @param {string} root @param {string} [prefix] @returns {string[]}
 */
function listFiles(root, prefix = "") {
  const found = [];
  for (const name of readdirSync(path.join(root, prefix))) {
    const relative = prefix === "" ? name : `${prefix}/${name}`;
    const stat = statSync(path.join(root, relative));
    if (stat.isDirectory()) found.push(...listFiles(root, relative));
    else if (stat.isFile()) found.push(relative);
  }
  return found;
}

/** Ascending byte order of the UTF-8 paths, as the host sorts them. @param {string} a @param {string} b */
function byteOrder(a, b) {
  return Buffer.compare(Buffer.from(a, "utf8"), Buffer.from(b, "utf8"));
}

/** The meta element by which a page asks for the program's update (ui/client/native_offer.js). */
const NATIVE_UPDATE_META = "tessarin-native-update";

/**
 * The page with the request for the program's update, naming `digest`.
 * @param {string} html @param {string} digest
 */
function withNativeUpdateRequest(html, digest) {
  if (html.includes(`name="${NATIVE_UPDATE_META}"`)) die("index.html already asks for the program's update");
  const element = `<meta name="${NATIVE_UPDATE_META}" content="${digest}">`;
  const charset = /<meta charset="[^"]*">\n?/i.exec(html);
  const head = /<head[^>]*>\n?/i.exec(html);
  const after = charset ?? head;
  if (after === null) die("index.html has no head to put the request in");
  const at = after.index + after[0].length;
  return `${html.slice(0, at)}${element}\n${html.slice(at)}`;
}

const args = process.argv.slice(2);
const nativeUpdate = args[0] === "--native-update";
if (nativeUpdate) args.shift();
const [folder, output] = args;
if (folder === undefined || args.length > 2 || folder.startsWith("-")) {
  die("usage: make-ui-bundle [--native-update] <document-folder> [<output-file>]");
}
let rootStat;
try {
  rootStat = statSync(folder);
} catch (error) {
  die(`cannot read ${folder}: ${error.message}`);
}
if (!rootStat.isDirectory()) die(`${folder} is not a folder`);

const served = [];
for (const file of listFiles(folder).sort(byteOrder)) {
  if (!SERVED_EXTENSIONS.has(extensionOf(file))) {
    process.stderr.write(`make-ui-bundle: left out (extension not served): ${file}\n`);
    continue;
  }
  if (!isServablePath(file)) die(`the host would refuse the path ${JSON.stringify(file)}`);
  served.push(file);
}
if (!served.includes("index.html")) die(`${folder} has no index.html`);

/**
 * The bundle's members for these files' bytes, and its version.
 * @param {Map<string, Buffer>} files in byte order of their paths
 */
function bundleOf(files) {
  let manifest = "";
  const entries = [];
  for (const [file, bytes] of files) {
    const digest = sha256Hex(bytes);
    manifest += `${file}\0${digest}\n`;
    entries.push(`${JSON.stringify(file)}:{"data":"${bytes.toString("base64")}","sha256":"${digest}"}`);
  }
  return { entries, version: sha256Hex(Buffer.from(manifest, "utf8")) };
}

const files = new Map(served.map((file) => [file, readFileSync(path.join(folder, file))]));
let { entries, version } = bundleOf(files);
if (nativeUpdate) {
  // The digest of the folder as given names this bundle's document: the same
  // folder makes the same bundle, another folder another one.
  const page = /** @type {Buffer} */ (files.get("index.html")).toString("utf8");
  files.set("index.html", Buffer.from(withNativeUpdateRequest(page, version), "utf8"));
  ({ entries, version } = bundleOf(files));
}
const bundle = `{"files":{${entries.join(",")}},"protocol":${PROTOCOL},"version":"${version}"}\n`;

if (output === undefined) process.stdout.write(bundle);
else writeFileSync(output, bundle);
process.stderr.write(
  `make-ui-bundle: ${served.length} files, version ${version}${nativeUpdate ? ", asks for the program's update" : ""}\n`,
);
