#!/usr/bin/env bash
# The runner's resident memory over a long connected run, inside the sandbox world's client
# namespace on a virtual display: connected through the sandbox's Trojan node with traffic all the
# time (a download every few seconds, so the traffic chart's series keeps filling), and every few
# minutes the pages a user visits: the nodes page with a measurement of every node, the speed page,
# the profile page, back to the accelerate page. The resident size is read once a minute, always
# on the accelerate page, and printed with the goals at the end.
# TERVANE_SOAK_SHOTS keeps the last round's screenshots there. TERVANE_SOAK_MINUTES (default 120) sets the length, TERVANE_SOAK_ROUND_MINUTES (default 3) how often
# the pages are visited, TERVANE_BENCH_LOOK="en dark" the look. Needs root (the world); otherwise it
# says so and skips (77).
# `work`, `window` and `fail` come from the window driver; positions are "x y" pairs, split on purpose.
# shellcheck disable=SC2154,SC2086
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${TERVANE_BUILD_DIR:-$root/build}
runner=$build/runner/tervane_network_accelerator
engine=$build/engine/tervane-engine
seeder=$build/runner/runner_e2e_seed
minutes=${TERVANE_SOAK_MINUTES:-120}
round_minutes=${TERVANE_SOAK_ROUND_MINUTES:-3}
[[ $(id -u) == 0 ]] || { echo "window_soak: needs root for the sandbox world; skipped"; exit 77; }

if [[ ${1:-} != --inside ]]; then
  exec "$root/sandbox/world" --state "$build/bench-soak-world.env" run \
    "$root/sandbox/world" exec -- \
    "$root/app/tests/integration/with_secret_service.sh" "$0" --inside
fi

# shellcheck source=/dev/null
source "$root/runner/tests/window_driver.sh"
window_test_scratch window-soak
artifacts=${TERVANE_SOAK_SHOTS:-$work/shots} # the last round's screenshots
mkdir -p "$artifacts"
traffic_pid=
stop_traffic() {
  [[ -n $traffic_pid ]] || return 0
  kill "$traffic_pid" 2>/dev/null || true
  wait "$traffic_pid" 2>/dev/null || true
  traffic_pid=
}
trap 'stop_traffic; _window_test_cleanup' EXIT

start_virtual_display 140
# shellcheck disable=SC1090
source "$TERVANE_SANDBOX_STATE"
# shellcheck disable=SC2086
"$seeder" "$LINK_SUBSCRIPTION_URL" ${TERVANE_BENCH_LOOK:-} >/dev/null
mkdir -p "$work/bin"
cp "$runner" "$engine" "$work/bin/"
"$work/bin/$(basename "$runner")" >"$work/runner.log" 2>&1 &
runner_pid=$!
wait_for_window 30
sleep 3
rss_kib() { awk '/VmRSS/ {print $2}' "/proc/$runner_pid/status"; }
at_start=$(rss_kib)

button=$(wait_for filled-button 60) || fail "the main button never became ready"
click $button
wait_until_connected
began=$SECONDS
deadline=$((began + minutes * 60))

# Traffic through the tunnel for the whole run: 2 MB every 5 s, each download bounded.
(
  while ((SECONDS < deadline)); do
    curl -s --max-time 20 -o /dev/null "https://$SPEED_HOST/__down?bytes=2000000" || true
    sleep 5
  done
) &
traffic_pid=$!

press() { xdotool key --window "$window" --delay 80 "$@"; sleep 0.5; }
visit_pages() {
  local row
  shot round
  row=$(locate "$work/round.ppm" node-row)
  if [[ -n $row ]]; then
    click $row
    if wait_for nodes-page 10 >/dev/null; then
      press Tab Tab Return # the measuring action, after the close and subscriptions actions
      sleep 3
      shot nodes-measuring
      sleep 12
      press Escape
    fi
  fi
  sleep 2
  click_tab 1
  sleep 10
  shot speed
  click_tab 2
  sleep 10
  shot profile
  click_tab 0
  sleep 5
}

samples=$work/rss.tsv
printf 'minute\trss_kib\n' >"$samples"
next_round=0
minute=0
while ((SECONDS < deadline)); do
  if ((minute >= next_round)); then
    visit_pages
    next_round=$((next_round + round_minutes))
  fi
  wait_point=$((began + (minute + 1) * 60))
  while ((SECONDS < wait_point)); do
    kill -0 "$runner_pid" 2>/dev/null || fail "the runner ended at minute $minute"
    sleep 1
  done
  minute=$((minute + 1))
  printf '%d\t%d\n' "$minute" "$(rss_kib)" >>"$samples"
done
stop_traffic
ip link show TervaneTUN >/dev/null 2>&1 || fail "the connection was lost during the run"

mib() { awk -v k="$1" 'BEGIN {printf "%.1f", k / 1024}'; }
sample_at() { awk -v m="$1" -F'\t' '$1 == m {print $2}' "$samples"; }
last=$(tail -n 1 "$samples" | cut -f2)
# Growth is counted from the end of the first page round plus a minute, once every page has been
# built once and the first measurements are in.
settle=$((round_minutes + 1))
((settle < minute)) || settle=1
settled=$(sample_at "$settle")
hour=$(sample_at 60)
echo "resident memory 3 s after start: $(mib "$at_start") MiB (goal under 60 MiB)"
[[ -n $hour ]] && echo "resident memory after an hour connected: $(mib "$hour") MiB (goal under 60 MiB)"
echo "resident memory at minute $settle: $(mib "$settled") MiB, at minute $minute: $(mib "$last") MiB"
echo "growth over $((minute - settle)) minutes connected with traffic: $(mib $((last - settled))) MiB (goal under 2 MiB over two hours)"
lowest_highest=$(awk -F'\t' 'NR > 1 { if (low == "" || $2 < low) low = $2; if ($2 > high) high = $2 }
  END { printf "%.1f and %.1f", low / 1024, high / 1024 }' "$samples")
echo "lowest and highest once-a-minute figure: $lowest_highest MiB"
cp "$samples" "${TERVANE_SOAK_SAMPLES:-$build/window_soak_rss.tsv}"

button=$(wait_for outlined-button 10) || fail "the main button is gone"
click $button
wait_until_disconnected
stop_runner
