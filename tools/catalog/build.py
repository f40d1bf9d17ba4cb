#!/usr/bin/python3
"""Regenerates the catalog: ui/render/data/catalog.json and its pictures
under ui/game/ (map-*.png sheets, floor-*.png plans, weapon-*.png).

Run with Debian's python3 (Pillow and numpy from Debian packages):
    /usr/bin/python3 tools/catalog/build.py [--contact PATH]
The output is deterministic: a second run writes the same bytes.
"""

import sys

sys.dont_write_bytecode = True

import argparse  # noqa: E402
import glob  # noqa: E402
import hashlib  # noqa: E402
import json  # noqa: E402
import os  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(1, os.path.join(HERE, "..", "art"))

import content  # noqa: E402
import floors  # noqa: E402
import pool  # noqa: E402
import previews  # noqa: E402
import screens  # noqa: E402
import weapon_art  # noqa: E402
from raster import DATA_DIR, GAME_DIR, save_png  # noqa: E402


# Two weapons of one kind differ by a fitting or two.
FITTINGS = {
    15: dict(foregrip=True),
    17: dict(suppressor=28),
    18: dict(bipod=True),
    64: dict(sight="long", foregrip=True, receiver=(70, 34, 60, 12), barrel=226),
    65: dict(suppressor=22, barrel=216),
    66: dict(sight="dot"),
    67: dict(foregrip=True, sight="dot"),
}


def weapon_art_entries():
    entries = []
    for e in screens.weapon_entries():
        entries.append((e["bit"], e["kind"], FITTINGS.get(e["bit"], {})))
    return entries


def digest(tree):
    text = json.dumps(tree, ensure_ascii=False, sort_keys=True, separators=(",", ":"))
    return hashlib.sha256(text.encode("utf-8")).hexdigest()


def write_catalog(plans, preview_records, icons):
    tree = screens.build(plans, preview_records, icons)
    tree["source"] = {
        "messages": digest(tree),
        "reference": "tools/catalog/content.py",
        "weaponEvidence": "tools/catalog/weapon_art.py",
    }
    entries, encoded = pool.encode(tree)
    if pool.decode(entries, encoded) != tree:
        sys.exit("the pooled catalog does not resolve to the tree it came from")
    text = json.dumps({"pool": entries, "tree": encoded}, ensure_ascii=False, separators=(",", ":"))
    path = os.path.join(DATA_DIR, "catalog.json")
    with open(path, "w", encoding="utf-8") as out:
        out.write(text + "\n")
    return tree, entries


def write_images(images, pattern):
    """Writes the images and removes stale files of the same family."""
    for stale in glob.glob(os.path.join(GAME_DIR, pattern)):
        if os.path.basename(stale) not in images:
            os.remove(stale)
    for name, image in sorted(images.items()):
        save_png(image, os.path.join(GAME_DIR, name))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--contact", metavar="PATH", help="also write a contact sheet of every picture here")
    args = parser.parse_args()

    plans, floor_images, sites = floors.build(content.MAPS)
    preview_records, sheets = previews.build(content.MAPS, sites)
    icons, weapon_images = weapon_art.build(weapon_art_entries())
    write_images(floor_images, "floor-*.png")
    write_images(sheets, "map-*.png")
    write_images(weapon_images, "weapon-*.png")
    tree, entries = write_catalog(plans, preview_records, icons)

    kinds = {"str": 0, "list": 0, "dict": 0}
    for entry in entries:
        kinds[type(entry).__name__] += 1
    print(f"catalog: {len(tree['maps'])} maps, {len(tree['screens'])} screens, pool {len(entries)} "
          f"({kinds['str']} strings, {kinds['list']} arrays, {kinds['dict']} objects); "
          f"{len(floor_images)} floor, {len(sheets)} map, {len(weapon_images)} weapon pictures")
    if args.contact:
        import contact
        contact.write(args.contact, floor_images, sheets, weapon_images, plans, preview_records, icons)
        print(f"contact sheet: {args.contact}")


if __name__ == "__main__":
    main()
