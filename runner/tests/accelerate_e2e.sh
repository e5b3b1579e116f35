#!/usr/bin/env bash
# A user's first connection from the window, end to end: inside the sandbox world's client
# namespace (the service, the nodes and the real engine), with a virtual X display and a real
# secret store. The user has imported the sandbox's link subscription and chosen its Trojan node
# in global mode; a click on the main button connects, the destination sees the node's address,
# a download draws its line on the traffic chart, the node row opens the nodes page, a second click
# disconnects, and the namespace's network is as it was. Screenshots go to the artifacts folder.
# Usage: accelerate_e2e.sh <runner> <engine> <seeding program> <artifact folder>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=/dev/null
source "$here/runner_window.sh"
runner=$1 engine=$2 seeder=$3
artifacts=$4/screenshots
mkdir -p "$artifacts"
# shellcheck disable=SC1090
source "$TERVANE_SANDBOX_STATE"

work=$(mktemp -d "${TMPDIR:-/tmp}/tervane-accelerate.XXXXXX")
xvfb_pid= runner_pid=
cleanup() {
  [[ -n $runner_pid ]] && kill "$runner_pid" 2>/dev/null && wait "$runner_pid" 2>/dev/null || true
  [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAILED: $*" >&2
  [[ -f $work/runner.log ]] && tail -n 40 "$work/runner.log" >&2
  exit 1
}

network_snapshot() {
  ip -br addr
  ip -4 route show table all
  ip -6 route show table all
  ip -4 rule
  ip -6 rule
  cat /etc/resolv.conf
}
settled_snapshot() {
  local last next
  last=$(network_snapshot)
  for _ in $(seq 20); do
    sleep 0.5
    next=$(network_snapshot)
    [[ $next == "$last" ]] && break
    last=$next
  done
  printf '%s\n' "$last"
}

display=100
while [[ -e /tmp/.X11-unix/X$display || -e /tmp/.X$display-lock ]]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [[ -e /tmp/.X11-unix/X$display ]] && break; sleep 0.05; done
export DISPLAY=:$display QT_QPA_PLATFORM=xcb

before=$(settled_snapshot)
"$seeder" "$LINK_SUBSCRIPTION_URL" || fail "the stores could not be prepared"

# The engine beside the app, as installed.
mkdir -p "$work/bin"
cp "$runner" "$engine" "$work/bin/"
"$work/bin/$(basename "$runner")" >"$work/runner.log" 2>&1 &
runner_pid=$!

window=
for _ in $(seq 300); do
  window=$(runner_window)
  [[ -n $window ]] && break
  kill -0 "$runner_pid" 2>/dev/null || fail "the runner ended before its window appeared"
  sleep 0.1
done
[[ -n $window ]] || fail "no runner window within 30 s"

shot() { # name → $work/name.ppm and the artifact PNG
  xwd -silent -id "$window" | xwdtopnm 2>/dev/null >"$work/$1.ppm"
  pnmtopng "$work/$1.ppm" >"$artifacts/$1.png"
}

# Where things are on the page, from the screenshot's pixels.
locate() { # image.ppm what
  python3 "$here/page_pixels.py" "$@"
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

# Disconnected and ready: the filled blue "点我加速".
button=$(wait_for filled-button 60) || { shot not-ready; fail "the main button never became ready"; }
echo "main button at $button"
sleep 1
shot accelerate-disconnected

# Connect.
click $button
connected=
for _ in $(seq 120); do
  if ip link show TervaneTUN >/dev/null 2>&1 &&
    [[ $(curl -s --max-time 5 "https://$ECHO_HOST/" || true) == "$NODE_ADDR" ]]; then
    connected=1
    break
  fi
  sleep 0.5
done
[[ -n $connected ]] || fail "no connection through the node within 60 s"
echo "the destination sees the node's address $NODE_ADDR"

# Traffic for the chart, then the connected page.
curl -s --max-time 60 -o /dev/null "https://$SPEED_HOST/__down?bytes=30000000" ||
  fail "the download through the tunnel failed"
wait_for outlined-button 20 >/dev/null || { shot connected-wrong; fail "the button does not show the connected look"; }
wait_for chart-line 20 >/dev/null || { shot chart-empty; fail "the download draws no line on the traffic chart"; }
shot accelerate-connected

# The nodes page, and back.
row=$(locate "$work/accelerate-connected.ppm" node-row)
[[ -n $row ]] || fail "the node row was not found"
click $row
wait_for nodes-page 10 >/dev/null || { shot nodes-missing; fail "the node row does not open the nodes page"; }
shot nodes
xdotool key --window "$window" Escape

# Disconnect, and nothing is left behind.
button=$(wait_for outlined-button 10) || fail "the main button is gone"
click $button
for _ in $(seq 120); do
  ip link show TervaneTUN >/dev/null 2>&1 || break
  sleep 0.5
done
ip link show TervaneTUN >/dev/null 2>&1 && fail "the adapter is still there 60 s after the disconnect"
wait_for filled-button 30 >/dev/null || fail "the page does not show the disconnected state"
after=$(settled_snapshot)
if [[ $after != "$before" ]]; then
  diff <(echo "$before") <(echo "$after") >&2 || true
  fail "the network differs from before the connection"
fi
echo "disconnected; the network is as before"

kill -TERM "$runner_pid"
code=0
timeout 15 tail --pid="$runner_pid" -f /dev/null || fail "still running 15 s after SIGTERM"
wait "$runner_pid" || code=$?
runner_pid=
[[ $code == 0 ]] || fail "the runner ended with $code"
echo "screenshots in $artifacts"
