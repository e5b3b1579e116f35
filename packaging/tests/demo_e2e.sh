#!/usr/bin/env bash
# The README's run command without a display: `scripts/demo --headless` brings its own sandbox
# world up, drives the application through the main states and takes the world down. Its
# screenshots are pictures of the window, and the machine's network is as before.
# Usage: demo_e2e.sh <build folder> <artifact folder>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$1
shots=$2/screenshots/demo

if [[ $(id -u) != 0 || ! -e /dev/net/tun ]]; then
  [[ ${CI:-} == true ]] && { echo "must run in CI: needs root and /dev/net/tun" >&2; exit 1; }
  echo "SKIPPED: needs root and /dev/net/tun"
  exit 77
fi

machine_network() {
  ip -br addr
  ip -4 route show table all
  ip -6 route show table all
  ip -4 rule
  ip -6 rule
  cat /etc/resolv.conf
}
before=$(machine_network)
rm -rf "$shots"
TERVANE_BUILD_DIR=$build TERVANE_DEMO_PREPARED=1 "$root/scripts/demo" --headless --screenshots "$shots"

# The window's size, as the runner's window test checks it.
"$here/screenshot_check.py" 430x890 "$shots"/{accelerate-disconnected,accelerate-connected,nodes,speed,profile}.png
[[ ! -e $shots/probe.png ]] || { echo "a probe screenshot was left behind" >&2; exit 1; }
grep -qx 'WORLD_READY=1' "$build/demo/world.env" 2>/dev/null && { echo "the demo's world is still up" >&2; exit 1; }
after=$(machine_network)
if [[ $after != "$before" ]]; then
  diff <(echo "$before") <(echo "$after") >&2 || true
  echo "the machine's network differs from before the demo" >&2
  exit 1
fi
echo "the machine's network is as before"
