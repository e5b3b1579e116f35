#!/usr/bin/env bash
# The runner's start-up and running cost, inside the sandbox world's client namespace (the service
# reachable) on a virtual display: time from launch until its window is on screen, its resident
# memory after start, and processor seconds per minute with the window visible and hidden, first
# disconnected, then connected through the sandbox's Trojan node (a click on the main button; the
# accelerate page animates at the software renderer's frame rate while visible).
# Prints figures and their goals. Needs root (the world); otherwise it says so and skips (77).
# TERVANE_BENCH_LOOK="en dark" (a language and a theme as the settings store names them) measures
# that look instead of the first start's.
# Last, the same display shows a bare window of the toolkit alone (runner_bare_window): the floor
# its memory figure is measured against.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
# shellcheck source=/dev/null
source "$root/runner/tests/runner_window.sh"
build=${TERVANE_BUILD_DIR:-$root/build}
runner=$build/runner/tervane_network_accelerator
engine=$build/engine/tervane-engine
seeder=$build/runner/runner_e2e_seed
[[ $(id -u) == 0 ]] || { echo "window_start: needs root for the sandbox world; skipped"; exit 77; }

if [[ ${1:-} != --inside ]]; then
  exec "$root/sandbox/world" --state "$build/bench-window-world.env" run \
    "$root/sandbox/world" exec -- \
    "$root/app/tests/integration/with_secret_service.sh" "$0" --inside
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/tervane-window-bench.XXXXXX")
xvfb_pid= runner_pid=
cleanup() {
  [[ -n $runner_pid ]] && kill "$runner_pid" 2>/dev/null || true
  [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
display=120
while [[ -e /tmp/.X11-unix/X$display || -e /tmp/.X$display-lock ]]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [[ -e /tmp/.X11-unix/X$display ]] && break; sleep 0.05; done
export DISPLAY=:$display QT_QPA_PLATFORM=xcb
# shellcheck disable=SC1090
source "$TERVANE_SANDBOX_STATE"
# A user with the sandbox's link subscription and its Trojan node; the engine beside the app.
# shellcheck disable=SC2086
"$seeder" "$LINK_SUBSCRIPTION_URL" ${TERVANE_BENCH_LOOK:-} >/dev/null
mkdir -p "$work/bin"
cp "$runner" "$engine" "$work/bin/"
runner=$work/bin/$(basename "$runner")

# "<total> MiB; <file-backed> MiB of it libraries' and fonts' pages, <anonymous and shared> MiB its
# own": the kernel may map a library's whole cached folios, so the first part says more about the
# machine than about the program.
resident() {
  awk '/^RssAnon/ {a = $2} /^RssFile/ {f = $2} /^RssShmem/ {s = $2}
       END {printf "%.1f MiB; %.1f MiB of it libraries\047 and fonts\047 pages, %.1f MiB its own",
            (a + f + s) / 1024, f / 1024, (a + s) / 1024}' "/proc/$1/status"
}
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
per_minute() { # pid seconds → processor seconds per minute
  local before after
  before=$(cpu_ticks "$1")
  sleep "$2"
  after=$(cpu_ticks "$1")
  awk -v d=$((after - before)) -v hz="$(getconf CLK_TCK)" -v s="$2" 'BEGIN {printf "%.3f", d / hz * 60 / s}'
}

start=$(date +%s%N)
"$runner" >"$work/runner.log" 2>&1 &
runner_pid=$!
window=
while [[ -z $window ]]; do
  window=$(runner_window)
  kill -0 "$runner_pid" 2>/dev/null || { cat "$work/runner.log"; exit 1; }
  sleep 0.01
done
shown=$(date +%s%N)
sleep 3
memory=$(resident "$runner_pid")

echo "launch to window on screen: $(((shown - start) / 1000000)) ms (goal under 300 ms)"
echo "resident memory after start: $memory (goal under 60 MiB)"
echo "processor seconds per minute, window visible: $(per_minute "$runner_pid" 20) (goal under 0.6)"
xdotool windowunmap "$window"
sleep 1
echo "processor seconds per minute, window hidden: $(per_minute "$runner_pid" 20) (goal under 0.05)"

# Connected: a click on the main button, found on the screen.
locate() { python3 "$root/runner/tests/page_pixels.py" "$@"; }
xdotool windowmap "$window"
button=
for _ in $(seq 60); do
  xwd -silent -id "$window" | xwdtopnm 2>/dev/null >"$work/page.ppm"
  button=$(locate "$work/page.ppm" filled-button)
  [[ -n $button ]] && break
  sleep 0.5
done
[[ -n $button ]] || { echo "the main button is not ready; no connected figures"; exit 1; }
# shellcheck disable=SC2086
xdotool mousemove --window "$window" $button click 1
for _ in $(seq 120); do ip link show TervaneTUN >/dev/null 2>&1 && break; sleep 0.5; done
ip link show TervaneTUN >/dev/null 2>&1 || { echo "no connection within 60 s"; exit 1; }
sleep 3
echo "processor seconds per minute, connected, window visible: $(per_minute "$runner_pid" 20) (goal under 1.2)"
xdotool windowunmap "$window"
sleep 1
echo "processor seconds per minute, connected, window hidden: $(per_minute "$runner_pid" 20) (goal under 0.3)"
xdotool windowmap "$window"
sleep 1
# shellcheck disable=SC2086
xdotool mousemove --window "$window" $button click 1
for _ in $(seq 120); do ip link show TervaneTUN >/dev/null 2>&1 || break; sleep 0.5; done

# The floor: the toolkit alone in a window of the same size, started the same way.
kill "$runner_pid" 2>/dev/null || true
wait "$runner_pid" 2>/dev/null || true
runner_pid=
"$build/runner/runner_bare_window" >"$work/bare.log" 2>&1 &
runner_pid=$!
for _ in $(seq 200); do
  xdotool search --onlyvisible --name '^bare window$' >/dev/null 2>&1 && break
  sleep 0.05
done
sleep 3
echo "resident memory of the toolkit alone (a bare window of the same size): $(resident "$runner_pid")"
