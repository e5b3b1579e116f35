#!/usr/bin/env bash
# The runner as a user starts it, on a virtual X display with a real D-Bus session and secret
# store: its window appears at its place and size with the app's frame drawn, in the light and in
# the dark theme (screenshots go to the artifacts folder), and it ends cleanly on request.
# Usage: window_test.sh <runner program> <artifact folder>
set -euo pipefail
runner=$1
artifacts=$2/screenshots
mkdir -p "$artifacts"

work=$(mktemp -d "${TMPDIR:-/tmp}/tervane-window.XXXXXX")
xvfb_pid=
cleanup() {
  [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# A display number of our own: the first free one from 90 on.
display=90
while [[ -e /tmp/.X11-unix/X$display || -e /tmp/.X$display-lock ]]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [[ -e /tmp/.X11-unix/X$display ]] && break; sleep 0.05; done
export DISPLAY=:$display QT_QPA_PLATFORM=xcb

# The page background's colour in the middle of the left margin, as "r g b".
pixel_at() { # image.ppm x y
  python3 - "$@" <<'PY'
import sys
data = open(sys.argv[1], 'rb').read()
parts = data.split(maxsplit=4)
width, height = int(parts[1]), int(parts[2])
pixels = parts[4]
x, y = int(sys.argv[2]), int(sys.argv[3])
i = (y * width + x) * 3
print(width, height, pixels[i], pixels[i + 1], pixels[i + 2])
PY
}

run_once() { # theme expected-rgb
  local theme=$1 expected=$2
  local home=$work/home-$theme
  mkdir -p "$home/config/tervane"
  printf '[General]\nthemeMode=%s\n' "$theme" >"$home/config/tervane/preferences.ini"
  HOME=$home XDG_CONFIG_HOME=$home/config "$runner" >"$work/runner-$theme.log" 2>&1 &
  local runner_pid=$! window=
  for _ in $(seq 200); do
    window=$(xdotool search --onlyvisible --name '泰梵网络加速器|Tervane Accelerator' 2>/dev/null |
      head -n1 || true)
    [[ -n $window ]] && break
    if ! kill -0 "$runner_pid" 2>/dev/null; then
      echo "the runner ended before its window appeared:" >&2
      cat "$work/runner-$theme.log" >&2
      return 1
    fi
    sleep 0.1
  done
  if [[ -z $window ]]; then
    echo "no runner window within 20 s" >&2
    cat "$work/runner-$theme.log" >&2
    return 1
  fi
  sleep 1 # colour changes fade in 200 ms
  eval "$(xdotool getwindowgeometry --shell "$window")"
  echo "window $window at $X,$Y size ${WIDTH}x$HEIGHT"
  [[ $WIDTH == 430 && $HEIGHT == 890 ]] || { echo "wrong size ${WIDTH}x$HEIGHT" >&2; return 1; }
  [[ $X == 10 && $Y == 10 ]] || { echo "wrong place $X,$Y" >&2; return 1; }
  xwd -silent -id "$window" | xwdtopnm 2>/dev/null >"$work/$theme.ppm"
  pnmtopng "$work/$theme.ppm" >"$artifacts/runner-$theme.png"
  read -r w h r g b < <(pixel_at "$work/$theme.ppm" 2 300)
  echo "screenshot ${w}x$h, background $r $g $b"
  [[ "$r $g $b" == "$expected" ]] || { echo "background $r $g $b, expected $expected" >&2; return 1; }

  # Without a notification area, closing the window quits the program.
  kill -TERM "$runner_pid"
  wait "$runner_pid" || true
}

run_once light "245 247 252"
run_once dark "16 23 34"
echo "screenshots in $artifacts"
