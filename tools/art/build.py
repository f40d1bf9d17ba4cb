#!/usr/bin/python3
"""Regenerates every image, font and table under ui/game/ and ui/render/data/.

Run with Debian's python3 (scripts/bootstrap installs Pillow, fontTools,
Brotli and the source fonts):  /usr/bin/python3 tools/art/build.py
Options: --preview PATH also writes an enlarged contact sheet for a look.
"""

import sys

sys.dont_write_bytecode = True

import argparse  # noqa: E402
import os  # noqa: E402

from raster import GAME_DIR, save_png  # noqa: E402
import font_table  # noqa: E402
import glyph_atlas  # noqa: E402
import icons  # noqa: E402
import sheets  # noqa: E402
import web_fonts  # noqa: E402


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--preview", metavar="PATH", help="also write a contact sheet here")
    args = parser.parse_args()

    atlas = glyph_atlas.build()
    save_png(atlas, os.path.join(GAME_DIR, font_table.ATLAS_FILE))
    font_table.write()
    icon_images = icons.build()
    missing = set(font_table.icon_files()) - set(icon_images)
    if missing:
        sys.exit(f"sprite tables name icons that are not drawn: {sorted(missing)}")
    icons.write(icon_images)
    sheet_images = sheets.build()
    sheets.write(sheet_images)
    web_fonts.write()
    web_fonts.write_licences()

    if args.preview:
        import preview
        preview.write(args.preview, atlas, icon_images, sheet_images)
        print(f"preview: {args.preview}")


if __name__ == "__main__":
    main()
