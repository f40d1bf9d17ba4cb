#!/usr/bin/python3
"""Regenerates the lobby backdrop scene: its images under ui/game/ and the
scene document embedded in ui/render/scene/data.js as base64 text of a gzip
stream. Deterministic: a second run writes the same bytes.

    /usr/bin/python3 tools/scene/build.py            # images and scene
    /usr/bin/python3 tools/scene/build.py --json F   # also the plain JSON, for a look
"""

import sys

sys.dont_write_bytecode = True

import argparse  # noqa: E402
import base64  # noqa: E402
import gzip  # noqa: E402
import hashlib  # noqa: E402
import io  # noqa: E402
import json  # noqa: E402
import os  # noqa: E402

import art  # noqa: E402
import base  # noqa: E402
import groups  # noqa: E402
import illustrations  # noqa: E402

REPO = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
OUTPUT = os.path.join(REPO, "ui", "render", "scene", "data.js")

FULL = (0, 0, 1280, 720)


def _cells(file, ids, cell, columns):
    return {i: (file, (n % columns) * cell, (n // columns) * cell, cell, cell) for n, i in enumerate(ids)}


def textures():
    """Texture id -> (file, x, y, width, height)."""
    table = {1: ("107.png", *FULL), 2: ("104.png", *FULL), 18: ("105.png", *FULL)}
    table.update(_cells("108.png", range(3, 11), 128, 4))
    table.update({
        11: ("109.png", 0, 0, 512, 16), 12: ("109.png", 0, 16, 256, 64), 13: ("109.png", 256, 16, 128, 64),
        14: ("109.png", 384, 16, 128, 64),
        15: ("110.png", 0, 0, 256, 128), 16: ("110.png", 256, 0, 64, 64), 17: ("110.png", 320, 0, 64, 64),
        207: ("frame-004.png", 48, 0, 64, 16),
        101: ("frame-002.png", 0, 0, 480, 28), 102: ("frame-003.png", 0, 0, 20, 440),
        103: ("frame-004.png", 0, 0, 32, 32), 104: ("frame-006.png", 0, 12, 256, 4),
        105: ("frame-006.png", 0, 0, 256, 8), 126: ("frame-006.png", 0, 32, 64, 64),
        301: ("selection-atlas.png", 0, 0, 192, 40), 302: ("selection-atlas.png", 0, 84, 128, 40),
        303: ("selection-atlas.png", 232, 0, 24, 24), 304: ("heading-atlas.png", 0, 836, 1024, 156),
        305: ("heading-atlas.png", 528, 0, 48, 40), 306: ("selection-atlas.png", 0, 44, 256, 36),
        401: ("selection-002.png", 0, 0, 32, 40), 402: ("selection-002.png", 32, 0, 32, 40),
        403: ("selection-002.png", 64, 0, 32, 40), 404: ("selection-002.png", 96, 0, 32, 40),
        405: ("selection-002.png", 0, 44, 16, 16),
        501: ("rule-selection.png", 0, 0, 16, 16), 502: ("rule-selection.png", 16, 0, 64, 16),
        503: ("rule-selection.png", 0, 20, 64, 34), 504: ("rule-selection.png", 80, 0, 8, 8),
        601: ("109.png", 0, 80, 64, 40), 602: ("109.png", 64, 80, 128, 40), 603: ("109.png", 192, 80, 128, 4),
        604: ("109.png", 320, 80, 16, 16),
        701: ("110.png", 0, 88, 256, 32), 702: ("110.png", 256, 88, 16, 32), 703: ("110.png", 384, 64, 128, 64),
        1002: ("icon-sheet.png", 0, 0, 24, 24), 1101: ("icon-sheet.png", 32, 0, 32, 32),
        1102: ("icon-sheet.png", 64, 0, 30, 30),
        901: ("rule-art-1.png", 0, 0, 96, 128), 902: ("rule-art-1.png", 96, 0, 96, 128),
        903: ("rule-art-2.png", 0, 0, 128, 128), 904: ("rule-art-3.png", 0, 0, 128, 64),
        905: ("rule-art-3.png", 128, 0, 96, 112), 906: ("rule-art-4.png", 0, 0, 128, 128),
    })
    return {str(k): {"file": f, "x": x, "y": y, "width": w, "height": h} for k, (f, x, y, w, h) in sorted(table.items())}


def _ident(*parts):
    return hashlib.sha256("/".join(parts).encode()).hexdigest()[:6]


def scene(image_digest):
    nodes, tracks, rotation_frame = base.build()
    document = {
        "source": image_digest,
        "frameSource": hashlib.sha256(json.dumps(nodes, sort_keys=True).encode()).hexdigest(),
        "construct": _ident("construct", "lobby"),
        "advance": _ident("advance", "menu") + "/" + _ident("advance", "cursor"),
        "blend": _ident("blend", "normal") + "/" + _ident("blend", "add") + "/" + _ident("blend", "subtract"),
        "color": _ident("color", "lobby"),
        "nodes": nodes,
        "tracks": tracks,
        "textures": textures(),
        "rotationFrame": rotation_frame,
    }
    for key, build in (("selection", groups.selection), ("rule", groups.rules), ("common", groups.common),
                       ("rotation", groups.rotation), ("action", groups.actions), ("picker", groups.picker),
                       ("option", groups.options), ("illustration", illustrations.build)):
        group_nodes, presets = build()
        document[f"{key}Nodes"] = group_nodes
        document[f"{key}Presets"] = presets
    return document


def _check(document):
    files = set(os.listdir(os.path.join(REPO, "ui", "game")))
    for key, entry in document["textures"].items():
        if entry["file"] not in files:
            sys.exit(f"texture {key} names {entry['file']}, which is not in ui/game/")
    used = set()
    for key, value in document.items():
        if key == "nodes" or key.endswith("Nodes"):
            ids = [n["id"] for n in value]
            if len(set(ids)) != len(ids):
                sys.exit(f"{key}: duplicate node ids")
            used.update(n.get("texture", 0) for n in value)
    missing = {t for t in used if t and str(t) not in document["textures"]}
    if missing:
        sys.exit(f"nodes use textures missing from the table: {sorted(missing)}")


def encode(document):
    text = json.dumps(document, separators=(",", ":"))
    buffer = io.BytesIO()
    with gzip.GzipFile(fileobj=buffer, mode="wb", compresslevel=9, mtime=0) as stream:
        stream.write(text.encode())
    return base64.b64encode(buffer.getvalue()).decode()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--json", metavar="PATH", help="also write the scene as plain JSON")
    args = parser.parse_args()

    images = art.build()
    art.write(images)
    digest = hashlib.sha256()
    for name in sorted(images):
        digest.update(images[name].tobytes())
    document = scene(digest.hexdigest())
    _check(document)
    payload = encode(document)
    lines = [payload[i:i + 120] for i in range(0, len(payload), 120)]
    body = "\n".join(f'  "{line}" +' for line in lines)[:-2]
    os.makedirs(os.path.dirname(OUTPUT), exist_ok=True)
    with open(OUTPUT, "w") as out:
        out.write("// Generated by tools/scene/build.py: the lobby backdrop scene as base64 text\n")
        out.write("// of a gzip stream of its JSON document. Do not edit.\n")
        out.write(f"export const SCENE_DATA =\n{body};\n")
    if args.json:
        with open(args.json, "w") as out:
            json.dump(document, out, indent=1)
    counts = {k: len(v) for k, v in document.items() if isinstance(v, (list, dict)) and k != "textures"}
    print(f"scene: {len(payload)} base64 chars, {len(document['textures'])} textures, {counts}")


if __name__ == "__main__":
    main()
