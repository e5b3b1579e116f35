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
source "$here/window_driver.sh"
runner=$1 engine=$2 seeder=$3
artifacts=$4/screenshots
mkdir -p "$artifacts"
# shellcheck disable=SC1090
source "$TERVANE_SANDBOX_STATE"

window_test_scratch accelerate

start_virtual_display 100

before=$(settled_snapshot)
"$seeder" "$LINK_SUBSCRIPTION_URL" || fail "the stores could not be prepared"

# The engine beside the app, as installed.
mkdir -p "$work/bin"
cp "$runner" "$engine" "$work/bin/"
"$work/bin/$(basename "$runner")" >"$work/runner.log" 2>&1 &
runner_pid=$!

wait_for_window 30

# Disconnected and ready: the filled blue "点我加速".
button=$(wait_for filled-button 60) || { shot not-ready; fail "the main button never became ready"; }
echo "main button at $button"
sleep 1
shot accelerate-disconnected

# Connect.
click $button
wait_until_connected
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
wait_until_disconnected
after=$(settled_snapshot)
if [[ $after != "$before" ]]; then
  diff <(echo "$before") <(echo "$after") >&2 || true
  fail "the network differs from before the connection"
fi
echo "disconnected; the network is as before"

stop_runner
echo "screenshots in $artifacts"
