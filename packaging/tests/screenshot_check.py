#!/usr/bin/env python3
"""Checks that each PNG is a picture of the runner's window: WIDTHxHEIGHT pixels and not a single
colour. Prints one line per file; exits non-zero when any fails.
    screenshot_check.py WIDTHxHEIGHT FILE.png..."""
import subprocess
import sys

width, height = (int(v) for v in sys.argv[1].split('x'))
failed = False
for path in sys.argv[2:]:
    ppm = subprocess.run(['pngtopnm', path], check=True, capture_output=True).stdout
    header = ppm.split(maxsplit=4)
    w, h, pixels = int(header[1]), int(header[2]), header[4]
    colours = len({pixels[i:i + 3] for i in range(0, len(pixels), 3 * 97)})
    good = (w, h) == (width, height) and colours > 1
    failed |= not good
    print(f"{path}: {w}x{h}, {colours} colours sampled{'' if good else '  <- wrong'}")
sys.exit(1 if failed else 0)
