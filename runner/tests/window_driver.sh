# shellcheck shell=bash
# Sourced by the tests and the demo that drive the runner's window from outside, as
# a user would: a virtual display, screenshots, where the accelerate page's controls are (from the
# pixels), clicks, and the network's state to compare before and after.
# The caller sets `work` (a scratch folder), `artifacts` (where screenshots go as PNG) and
# `runner_pid`, and defines `fail MESSAGE`.
# shellcheck source=/dev/null
source "$(dirname "${BASH_SOURCE[0]}")/runner_window.sh"
window_driver_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

# window_test_scratch NAME: the scratch folder `work`, removed with the runner and the display when
# the script ends, and `fail MESSAGE`, which ends the script with the runner's last lines.
window_test_scratch() {
  work=$(mktemp -d "${TMPDIR:-/tmp}/tervane-$1.XXXXXX")
  xvfb_pid='' runner_pid=''
  trap _window_test_cleanup EXIT
  fail() {
    echo "FAILED: $*" >&2
    [[ -f $work/runner.log ]] && tail -n 40 "$work/runner.log" >&2
    exit 1
  }
}
_window_test_cleanup() {
  [[ -n $runner_pid ]] && kill "$runner_pid" 2>/dev/null && wait "$runner_pid" 2>/dev/null || true
  [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}

# start_virtual_display FIRST-NUMBER: Xvfb on the first free display from there; sets xvfb_pid and
# DISPLAY, and has Qt use it.
start_virtual_display() {
  local display=$1
  while [[ -e /tmp/.X11-unix/X$display || -e /tmp/.X$display-lock ]]; do display=$((display + 1)); done
  Xvfb ":$display" -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 100); do [[ -e /tmp/.X11-unix/X$display ]] && break; sleep 0.05; done
  export DISPLAY=:$display QT_QPA_PLATFORM=xcb
}

# wait_for_window SECONDS: sets `window` to the runner's main window once it is on the screen.
wait_for_window() {
  window=
  for _ in $(seq $(($1 * 10))); do
    window=$(runner_window)
    [[ -n $window ]] && return 0
    kill -0 "$runner_pid" 2>/dev/null || fail "the runner ended before its window appeared"
    sleep 0.1
  done
  fail "no runner window within $1 s"
}

shot() { # name → $work/name.ppm and $artifacts/name.png
  xwd -silent -id "$window" | xwdtopnm 2>/dev/null >"$work/$1.ppm"
  pnmtopng "$work/$1.ppm" >"$artifacts/$1.png"
}

# Where things are on the page, from the screenshot's pixels.
locate() { # image.ppm what
  python3 "$window_driver_dir/page_pixels.py" "$@"
}

wait_for() { # what seconds → "x y"
  local where=
  for _ in $(seq $(($2 * 2))); do
    shot probe
    where=$(locate "$work/probe.ppm" "$1")
    [[ -n $where ]] && { echo "$where"; return 0; }
    kill -0 "$runner_pid" 2>/dev/null || fail "the runner ended"
    sleep 0.5
  done
  return 1
}

click() { # x y
  xdotool mousemove --window "$window" "$1" "$2" click 1
}

# click_tab INDEX: the bottom navigation's tab (0 accelerate, 1 speed, 2 profile); its three
# items share the window's width in a 50-high bar at the bottom.
click_tab() {
  local WIDTH HEIGHT
  eval "$(xdotool getwindowgeometry --shell "$window")"
  click $((WIDTH * (2 * $1 + 1) / 6)) $((HEIGHT - 25))
}

network_snapshot() {
  ip -br addr
  ip -4 route show table all
  ip -6 route show table all
  ip -4 rule
  ip -6 rule
  cat /etc/resolv.conf
}
# The snapshot once nothing changes any more; a fresh namespace's IPv6 addresses are tentative
# for a moment, and their routes appear only after that.
settled_snapshot() {
  local last next
  for _ in $(seq 50); do
    [[ -z $(ip -6 addr show tentative) ]] && break
    sleep 0.1
  done
  last=$(network_snapshot)
  for _ in $(seq 20); do
    sleep 0.5
    next=$(network_snapshot)
    [[ $next == "$last" ]] && break
    last=$next
  done
  printf '%s\n' "$last"
}

# After a click on the main button: the adapter is up and the sandbox's echo destination sees the
# node's address (the world's state file sourced), within 60 s.
wait_until_connected() {
  for _ in $(seq 120); do
    if ip link show TervaneTUN >/dev/null 2>&1 &&
      [[ $(curl -s --max-time 5 "https://$ECHO_HOST/" || true) == "$NODE_ADDR" ]]; then
      return 0
    fi
    sleep 0.5
  done
  fail "no connection through the node within 60 s"
}

# After the click that disconnects: the adapter is gone and the page shows the ready button.
wait_until_disconnected() {
  for _ in $(seq 120); do
    ip link show TervaneTUN >/dev/null 2>&1 || break
    sleep 0.5
  done
  ip link show TervaneTUN >/dev/null 2>&1 && fail "the adapter is still there 60 s after the disconnect"
  wait_for filled-button 30 >/dev/null || fail "the page does not show the disconnected state"
}

# stop_runner: a termination request ends the runner through its quit path, with success.
stop_runner() {
  kill -TERM "$runner_pid"
  local code=0
  timeout 15 tail --pid="$runner_pid" -f /dev/null || fail "still running 15 s after SIGTERM"
  wait "$runner_pid" || code=$?
  runner_pid=
  [[ $code == 0 ]] || fail "the runner ended with $code"
}
