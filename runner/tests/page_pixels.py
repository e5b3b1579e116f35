#!/usr/bin/env python3
"""Where the accelerate page's controls are, from a screenshot's pixels (a binary PPM):
    page_pixels.py IMAGE filled-button|outlined-button|node-row|chart-line|nodes-page
prints "x y" of the main button's (or the speed page's start button's) centre when it has that look, of the node row, of the traffic
chart's download line, or of the nodes page's direction switch; nothing when it is not on the
screen."""
import sys
data = open(sys.argv[1], 'rb').read()
parts = data.split(maxsplit=4)
width, height = int(parts[1]), int(parts[2])
pixels = parts[4]
def rgb(x, y):
    i = (y * width + x) * 3
    return pixels[i], pixels[i + 1], pixels[i + 2]
def near(c, target, slack=12):
    return all(abs(a - b) <= slack for a, b in zip(c, target))
def runs(test):
    found, start = [], None
    for y in range(height):
        if test(y):
            start = y if start is None else start
        elif start is not None:
            found.append((start, y - 1)); start = None
    return found
what = sys.argv[2]
if what == 'filled-button':
    # A full-width bar of the primary blue: about 46 high on the accelerate page, 54 on the speed
    # page.
    hits = [r for r in runs(lambda y: near(rgb(80, y), (56, 105, 237)) and
                            near(rgb(width - 80, y), (56, 105, 237))) if 36 <= r[1] - r[0] <= 58]
    if hits: print(width // 2, (hits[0][0] + hits[0][1]) // 2)
elif what == 'outlined-button':
    # The green outline: its two horizontal edges at the same place as the filled button.
    hits = [r for r in runs(lambda y: near(rgb(width // 2 - 100, y), (23, 135, 107), 40))]
    if len(hits) >= 2: print(width // 2, (hits[0][0] + hits[1][1]) // 2)
elif what == 'node-row':
    # The node row's icon: a 40-high square of the badge fill at the left, beside its glyph.
    hits = [r for r in runs(lambda y: near(rgb(40, y), (234, 240, 255), 6)) if 30 <= r[1] - r[0] <= 42]
    if hits: print(200, (hits[-1][0] + hits[-1][1]) // 2)
elif what == 'chart-line':
    # The download line risen above the chart's floor (hidden under the navigation at this window
    # height): the primary blue in the band between the chart's axis label and the navigation,
    # right of where the download label's arrow sits on the disconnected page.
    band = range(height - 110, height - 52)
    columns = [x for x in range(70, width - 40) if any(near(rgb(x, y), (56, 105, 237), 40) for y in band)]
    if len(columns) >= 4: print(columns[len(columns) // 2], height - 80)
elif what == 'nodes-page':
    # The direction switch under the nodes page's title: the chosen half filled in the primary
    # blue at the left, about 38 high, the other half not.
    hits = [r for r in runs(lambda y: y < 200 and near(rgb(80, y), (56, 105, 237)) and
                            not near(rgb(width - 80, y), (56, 105, 237))) if 28 <= r[1] - r[0] <= 46]
    if hits: print(80, (hits[0][0] + hits[0][1]) // 2)
