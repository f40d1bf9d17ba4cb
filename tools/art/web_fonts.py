"""The document's two text faces as WOFF2, cut down to the Latin range.

The source family is renamed: a modified font must not go out under its
original name, and the style sheet calls the family by its own name anyway.
Copyright and licence records are kept.
"""

import os

from fontTools import subset
from fontTools.ttLib import TTFont

from raster import GAME_DIR

SOURCES = {
    "rodin.woff2": ("/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf", "Regular"),
    "rodin-bold.woff2": ("/usr/share/fonts/truetype/noto/NotoSans-Bold.ttf", "Bold"),
}

FAMILY = "Tessarin Lobby Sans"

# Basic Latin, Latin-1, general punctuation, currency, arrows and the
# replacement character.
UNICODES = (
    list(range(0x20, 0x7F)) + list(range(0xA0, 0x100)) + list(range(0x2010, 0x2028))
    + [0x2030, 0x2039, 0x203A, 0x20AC, 0x2122, 0x2190, 0x2191, 0x2192, 0x2193]
    # The placeholder the document shows for a control character or a lone
    # surrogate in a text from the helper.
    + [0xFFFD]
)

# Characters the document draws as text that Noto Sans lacks, taken from other
# Noto faces of the same package, so that no machine draws them with a face of
# its own: the shapes of the on-screen keyboard's legend and of the floor and
# tab buttons, and the wide braces that the name editor accepts.
EXTRA_GLYPHS = {
    "/usr/share/fonts/truetype/noto/NotoSansSymbols2-Regular.ttf":
        [0x25A1, 0x25AD, 0x25B3, 0x25B6, 0x25B8, 0x25C0, 0x25CB],
    "/usr/share/fonts/truetype/noto/NotoSansMath-Regular.ttf": [0xFF5B, 0xFF5D],
}

KEEP_NAMES = {0, 2, 13, 14}


def _rename(font, style):
    names = font["name"]
    ps_name = f"{FAMILY.replace(' ', '')}-{style}"
    values = {
        1: FAMILY,
        3: f"{ps_name};subset",
        4: f"{FAMILY} {style}",
        5: "Version 1.0; Latin subset",
        6: ps_name,
    }
    names.names = [r for r in names.names if r.nameID in KEEP_NAMES]
    for name_id, text in values.items():
        names.setName(text, name_id, 3, 1, 0x409)
        names.setName(text, name_id, 1, 0, 0)
    names.names.sort(key=lambda r: (r.platformID, r.platEncID, r.langID, r.nameID))


def _add_extra_glyphs(font):
    """Copies the EXTRA_GLYPHS (simple outlines, same units per em) into font."""
    order = list(font.getGlyphOrder())
    added = []
    for path, codes in EXTRA_GLYPHS.items():
        source = TTFont(path, recalcTimestamp=False)
        assert source["head"].unitsPerEm == font["head"].unitsPerEm
        source_map = source.getBestCmap()
        for code in codes:
            glyph = source["glyf"][source_map[code]]
            assert not glyph.isComposite(), f"U+{code:04X} is a composite glyph"
            name = f"uni{code:04X}"
            font["glyf"][name] = glyph
            font["hmtx"][name] = source["hmtx"][source_map[code]]
            added.append((code, name))
    # The glyf table appends what it is given to the font's own order list.
    font.setGlyphOrder(order + [name for _, name in added])
    font["glyf"].glyphOrder = font.getGlyphOrder()
    for table in font["cmap"].tables:
        if table.isUnicode():
            for code, name in added:
                table.cmap[code] = name


def build_one(source, style, target):
    options = subset.Options()
    options.flavor = "woff2"
    options.layout_features = ["kern", "liga", "calt", "ccmp", "locl", "mark", "mkmk"]
    options.name_IDs = ["*"]
    options.name_languages = ["*"]
    options.notdef_outline = True
    options.hinting = False
    font = TTFont(source, recalcTimestamp=False)
    subsetter = subset.Subsetter(options)
    subsetter.populate(unicodes=UNICODES)
    subsetter.subset(font)
    _add_extra_glyphs(font)
    _rename(font, style)
    font.flavor = "woff2"
    font.save(target, reorderTables=True)


def write():
    os.makedirs(GAME_DIR, exist_ok=True)
    for name, (source, style) in SOURCES.items():
        build_one(source, style, os.path.join(GAME_DIR, name))


LICENCE_SOURCE = "/usr/share/doc/fonts-noto-core/copyright"


def _ofl_text():
    """The OFL 1.1 text as Debian's copyright file carries it, unfolded."""
    with open(LICENCE_SOURCE, encoding="utf-8") as source:
        text = source.read()
    start = text.index("License: OFL-1.1\n PREAMBLE")
    end = text.index("\n\n", start)
    lines = text[start:end].splitlines()[1:]
    return "\n".join("" if line.strip() == "." else line[1:] for line in lines) + "\n"


def write_licences():
    header = (
        "Images and fonts in this folder\n"
        "===============================\n\n"
        "rodin.woff2, rodin-bold.woff2: Latin subsets of Noto Sans Regular and Bold,\n"
        "with seven geometric shapes from Noto Sans Symbols 2 and two wide braces\n"
        "from Noto Sans Math, renamed \"Tessarin Lobby Sans\". heading-atlas.png:\n"
        "glyphs rasterised from Noto Sans Bold outlines. Noto Sans, Noto Sans\n"
        "Symbols 2 and Noto Sans Math: Copyright 2015 Google LLC.\n"
        "All Rights Reserved. Licensed under the SIL Open Font License, Version 1.1\n"
        "(below).\n\n"
        "All other images here are drawn by the project's own scripts (tools/art/)\n"
        "and use no outside material.\n\n"
        "SIL Open Font License, Version 1.1\n"
        "----------------------------------\n\n"
    )
    with open(os.path.join(GAME_DIR, "LICENSES"), "w", encoding="utf-8", newline="\n") as out:
        out.write(header + _ofl_text())
