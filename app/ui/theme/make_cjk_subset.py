#!/usr/bin/env python3
"""Writes the interface's CJK font: the Simplified Chinese face of a Noto Sans CJK collection cut
down to printable ASCII and the other characters of the given source files, under its own family
name.

Usage: make_cjk_subset.py COLLECTION OUTPUT FAMILY SOURCE...

A collection holds some 65,000 glyphs scattered over 20 MB; the app's own texts need some 600
of them. Outlines, hints, metrics and layout rules are kept as they are, and the name
table whole (its copyright and licence records included); only the family is renamed, so that the
subset never stands in for the system's font of the same name.
"""
import sys

from fontTools import subset
from fontTools.ttLib import TTFont

SIMPLIFIED_CHINESE_FACE = 2  # JP, KR, SC, TC, HK in the collections Debian ships
ORIGINAL_FAMILY = "Noto Sans CJK SC"
ORIGINAL_POSTSCRIPT = "NotoSansCJKsc"


def interface_characters(paths):
    """Printable ASCII (a Chinese desktop draws all text from this face) and every other
    character the sources hold."""
    found = {chr(c) for c in range(0x20, 0x7F)}
    for path in paths:
        with open(path, encoding="utf-8") as source:
            found.update(c for c in source.read() if ord(c) >= 0xA0)
    return "".join(sorted(found))


def rename(font, family):
    postscript = family.replace(" ", "")
    for record in font["name"].names:
        if record.nameID in (1, 3, 4, 6, 16, 17):
            text = str(record)
            text = text.replace(ORIGINAL_FAMILY, family)
            text = text.replace(ORIGINAL_POSTSCRIPT, postscript)
            record.string = text


def main(argv):
    collection, output, family, *sources = argv[1:]
    options = subset.Options()
    options.name_IDs = ["*"]
    options.name_languages = ["*"]
    options.font_number = SIMPLIFIED_CHINESE_FACE
    font = TTFont(collection, fontNumber=SIMPLIFIED_CHINESE_FACE)
    subsetter = subset.Subsetter(options)
    subsetter.populate(text=interface_characters(sources))
    subsetter.subset(font)
    rename(font, family)
    font.save(output)


if __name__ == "__main__":
    main(sys.argv)
