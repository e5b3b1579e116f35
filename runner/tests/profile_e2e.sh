#!/usr/bin/env bash
# Language and theme from the profile page, end to end: the runner inside the sandbox world's
# client namespace (its service answers the sign-in and the routes), on a virtual X display with a
# real secret store. The user opens the "我的" tab, picks English in the language sheet (from the
# keyboard: the sheet takes the focus) and the window's title and texts follow at once; then the
# dark theme in the theme sheet, and the page background follows at once. Both choices are kept
# for the next start. Screenshots go to the artifacts folder.
# Usage: profile_e2e.sh <runner> <artifact folder>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=/dev/null
source "$here/window_driver.sh"
runner=$1
artifacts=$2/screenshots
mkdir -p "$artifacts"

window_test_scratch profile

start_virtual_display 110

# Settings of a first start: Chinese, light.
home=$work/home
mkdir -p "$home/config"
start_runner() {
  HOME=$home XDG_CONFIG_HOME=$home/config "$runner" >"$work/runner.log" 2>&1 &
  runner_pid=$!
  wait_for_window 30
}

shot() { # name → $work/name.ppm and the artifact PNG
  xwd -silent -id "$window" | xwdtopnm 2>/dev/null >"$work/$1.ppm"
  pnmtopng "$work/$1.ppm" >"$artifacts/$1.png"
}
# The colour at a point of a screenshot, as "r g b".
pixel() { # image.ppm x y
  python3 - "$@" <<'PY'
import sys
data = open(sys.argv[1], 'rb').read()
parts = data.split(maxsplit=4)
width = int(parts[1])
i = (int(sys.argv[3]) * width + int(sys.argv[2])) * 3
print(parts[4][i], parts[4][i + 1], parts[4][i + 2])
PY
}
# The settings row with the n-th icon of the profile page's settings panel (1: subscriptions), as
# "x y", from the icons' colour (primary blue in the light theme, its dark form in the dark one).
settings_row() { # image.ppm n
  python3 - "$@" <<'PY'
import sys
data = open(sys.argv[1], 'rb').read()
parts = data.split(maxsplit=4)
width, height = int(parts[1]), int(parts[2])
pixels = parts[4]
def blue(x, y):
    i = (y * width + x) * 3
    r, g, b = pixels[i], pixels[i + 1], pixels[i + 2]
    return any(abs(r - a) < 40 and abs(g - c) < 40 and abs(b - d) < 30
               for a, c, d in ((56, 105, 237), (137, 173, 255)))
# The row icons sit in a column at the left of the panel; a glyph is a run of lines with blue
# pixels, 7 to 26 high (the quota bar is thinner). The rows are evenly spaced: the first three
# runs at one spacing start the panel (the avatar above them is not).
lines = [any(blue(x, y) for x in range(42, 64)) for y in range(height)]
runs, start = [], None
for y, hit in enumerate(lines + [False]):
    if hit and start is None:
        start = y
    elif not hit and start is not None:
        if 7 <= y - start <= 26:
            runs.append((start + y) // 2)
        start = None
n = int(sys.argv[2])
for i in range(len(runs) - 2):
    step = runs[i + 1] - runs[i]
    if 40 <= step <= 70 and abs(runs[i + 2] - runs[i + 1] - step) <= 3:
        if i + n - 1 < len(runs):
            print(200, runs[i + n - 1])
        break
PY
}
click() { xdotool mousemove --window "$window" "$1" "$2" click 1; }
title_is() { # expected window title, within 5 s
  for _ in $(seq 50); do
    [[ $(xdotool getwindowname "$window") == "$1" ]] && return 0
    sleep 0.1
  done
  return 1
}

start_runner
title_is "泰梵网络加速器" || fail "the first start is not in Chinese: $(xdotool getwindowname "$window")"
sleep 2
# The profile tab: the last of the three tabs of the bottom navigation.
eval "$(xdotool getwindowgeometry --shell "$window")"
click $((WIDTH * 5 / 6)) $((HEIGHT - 25))
sleep 1
shot profile-zh-light
# Subscriptions, theme, language, …
language=$(settings_row "$work/profile-zh-light.ppm" 3)
[[ -n $language ]] || fail "the language row was not found"
click $language
sleep 0.6
shot profile-language-sheet
# The sheet has the focus on its first choice (简体中文); the next is English.
xdotool key --delay 80 Tab Return
title_is "Tervane Accelerator" || { shot profile-language-failed; fail "the window title did not follow the language: $(xdotool getwindowname "$window")"; }
sleep 0.5
shot profile-en-light
echo "English at once: the title reads $(xdotool getwindowname "$window")"

theme=$(settings_row "$work/profile-en-light.ppm" 2)
[[ -n $theme ]] || fail "the theme row was not found"
[[ $(pixel "$work/profile-en-light.ppm" 2 300) == "245 247 252" ]] || fail "not light before"
click $theme
sleep 0.6
shot profile-theme-sheet
# Light, then dark.
xdotool key --delay 80 Tab Return
dark=
for _ in $(seq 20); do
  sleep 0.25
  shot profile-en-dark
  [[ $(pixel "$work/profile-en-dark.ppm" 2 300) == "16 23 34" ]] && { dark=1; break; }
done
[[ -n $dark ]] || fail "the page did not turn dark: $(pixel "$work/profile-en-dark.ppm" 2 300)"
echo "dark at once"
stop_runner

# Both choices were kept.
start_runner
title_is "Tervane Accelerator" || fail "English was not kept"
sleep 1
shot profile-next-start
[[ $(pixel "$work/profile-next-start.ppm" 2 300) == "16 23 34" ]] || fail "dark was not kept"
stop_runner
echo "screenshots in $artifacts"
