#!/usr/bin/env bash
# The runner as a user starts it, on a virtual X display with a notification area (trayer) and a
# real D-Bus session and secret store: its window appears at its place and size with the app's
# frame drawn, in the light and in the dark theme (screenshots go to the artifacts folder), its
# icon docks in the notification area, a second start while it sits in the notification area
# shows its window and ends, a start after one was killed runs, and a termination request ends it
# through the quit path.
# Usage: window_test.sh <runner program> <artifact folder>
set -euo pipefail
# shellcheck source=/dev/null
source "$(dirname "$0")/runner_window.sh"
runner=$1
artifacts=$2/screenshots
mkdir -p "$artifacts"

work=$(mktemp -d "${TMPDIR:-/tmp}/tervane-window.XXXXXX")
xvfb_pid= tray_pid=
cleanup() {
  [[ -n $tray_pid ]] && kill "$tray_pid" 2>/dev/null || true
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

panel=
start_tray() {
  trayer --edge top --align right --widthtype pixel --width 200 --height 32 >"$work/trayer.log" 2>&1 &
  tray_pid=$!
  panel=
  for _ in $(seq 100); do
    panel=$(xdotool search --name '^panel$' 2>/dev/null | head -n1 || true)
    [[ -n $panel ]] && return 0
    sleep 0.05
  done
  echo "the notification area did not start" >&2
  cat "$work/trayer.log" >&2
  return 1
}
start_tray

icon_docked() {
  for _ in $(seq 100); do
    xwininfo -tree -id "$panel" | grep -q '"tervane_network_accelerator"' && return 0
    sleep 0.05
  done
  echo "the icon is not in the notification area:" >&2
  xwininfo -tree -id "$panel" >&2
  return 1
}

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
    window=$(runner_window)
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
  # The first frames may still be on their way and colour changes fade: the background is looked
  # at until it has its colour (10 s at most).
  local w= h= r= g= b=
  for _ in $(seq 100); do
    if xwd -silent -id "$window" 2>/dev/null | xwdtopnm 2>/dev/null >"$work/$theme.ppm"; then
      read -r w h r g b < <(pixel_at "$work/$theme.ppm" 2 300) || true
      [[ "$r $g $b" == "$expected" ]] && break
    fi
    sleep 0.1
  done
  pnmtopng "$work/$theme.ppm" >"$artifacts/runner-$theme.png"
  echo "screenshot ${w}x$h, background $r $g $b"
  [[ "$r $g $b" == "$expected" ]] || { echo "background $r $g $b, expected $expected" >&2; return 1; }
  eval "$(xdotool getwindowgeometry --shell "$window")"
  echo "window $window at $X,$Y size ${WIDTH}x$HEIGHT"
  [[ $WIDTH == 430 && $HEIGHT == 890 ]] || { echo "wrong size ${WIDTH}x$HEIGHT" >&2; return 1; }
  [[ $X == 10 && $Y == 10 ]] || { echo "wrong place $X,$Y" >&2; return 1; }

  icon_docked
  if [[ $theme == light ]]; then
    # The notification area restarts (as after a desktop shell restart): the icon comes back.
    kill "$tray_pid"
    wait "$tray_pid" 2>/dev/null || true
    start_tray
    icon_docked
    echo "icon docked again after the notification area restarted"

    # Closed to the notification area, then started again (from the menu): the running one shows
    # its window, the second start ends at once with success.
    "$(dirname "$0")/close_request.py" "$window"
    for _ in $(seq 100); do [[ -z $(runner_window) ]] && break; sleep 0.05; done
    [[ -z $(runner_window) ]] || { echo "the window did not close to the notification area" >&2; return 1; }
    local second_code=0
    HOME=$home XDG_CONFIG_HOME=$home/config timeout 15 "$runner" >"$work/second.log" 2>&1 ||
      second_code=$?
    [[ $second_code == 0 ]] || { echo "the second start ended with $second_code" >&2; cat "$work/second.log" >&2; return 1; }
    kill -0 "$runner_pid" 2>/dev/null || { echo "the first instance ended" >&2; return 1; }
    local shown=
    for _ in $(seq 100); do shown=$(runner_window); [[ -n $shown ]] && break; sleep 0.05; done
    [[ $shown == "$window" ]] || { echo "the first instance's window is not shown again ($shown)" >&2; return 1; }
    echo "a second start showed the running window and ended"
  fi

  # Disconnected: a termination request ends the program at once, with success.
  kill -TERM "$runner_pid"
  local code=0
  timeout 10 tail --pid="$runner_pid" -f /dev/null || { echo "still running after 10 s" >&2; return 1; }
  wait "$runner_pid" || code=$?
  [[ $code == 0 ]] || { echo "ended with $code" >&2; cat "$work/runner-$theme.log" >&2; return 1; }
}

run_once light "245 247 252"

# An instance killed outright leaves its lock and socket behind: the next start still runs.
"$runner" >"$work/killed.log" 2>&1 &
killed_pid=$!
for _ in $(seq 200); do [[ -n $(runner_window) ]] && break; sleep 0.1; done
[[ -n $(runner_window) ]] || { echo "the instance to kill did not show its window" >&2; cat "$work/killed.log" >&2; exit 1; }
kill -KILL "$killed_pid"
wait "$killed_pid" 2>/dev/null || true
for _ in $(seq 100); do [[ -z $(runner_window) ]] && break; sleep 0.05; done

run_once dark "16 23 34"
echo "screenshots in $artifacts"
