#!/usr/bin/env python3
"""Whether the main button of a screenshot (a binary PPM) is ringed: above the button's centre,
between the blue fill and the card, a line that stands out from the card.
    focus_ring_pixels.py IMAGE
exits 0 when ringed, 1 when not (and says what it saw), 2 without a main button."""
import sys

data = open(sys.argv[1], 'rb').read()
parts = data.split(maxsplit=4)
width, height = int(parts[1]), int(parts[2])
pixels = parts[4]
PRIMARY = (56, 105, 237)


def rgb(x, y):
    i = (y * width + x) * 3
    return tuple(pixels[i:i + 3])


def near(c, target, slack=12):
    return all(abs(a - b) <= slack for a, b in zip(c, target))


def distance(a, b):
    return sum(abs(p - q) for p, q in zip(a, b))


x = width // 2
# The button: the lowest run of the primary blue in the middle column that is about 46 high.
runs, start = [], None
for y in range(height):
    if near(rgb(x - 60, y), PRIMARY):
        start = y if start is None else start
    elif start is not None:
        runs.append((start, y - 1))
        start = None
buttons = [r for r in runs if 36 <= r[1] - r[0] <= 50]
if not buttons:
    print("no main button in the image", file=sys.stderr)
    sys.exit(2)
top = buttons[0][0]
card = rgb(x - 60, top - 12)
ring = max((rgb(x - 60, y) for y in range(top - 7, top)), key=lambda c: distance(c, card))
print(f"card {card}, ring {ring}")
sys.exit(0 if distance(ring, card) > 200 else 1)
