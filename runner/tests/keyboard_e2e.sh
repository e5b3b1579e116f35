#!/usr/bin/env bash
# The window from the keyboard alone (`xdotool key`, no pointer), inside the sandbox world's client
# namespace with the real engine and a user who has imported the link subscription: the main button
# has the first focus, Tab goes round every control back to it, Enter connects, Enter on the node
# row opens the nodes page and Escape closes it with the focus back on the row, Enter disconnects.
# The accessibility tree only reports where the focus is. Screenshots of the focus ring on the main
# button in the light and the dark theme go to the artifacts folder.
# Usage: keyboard_e2e.sh <runner> <engine> <seeding program> <artifact folder>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=/dev/null
source "$here/atspi_session.sh"
runner=$1 engine=$2 seeder=$3
artifacts=$4/screenshots
mkdir -p "$artifacts"
# shellcheck disable=SC1090
source "$TERVANE_SANDBOX_STATE"

window_test_scratch keyboard

start_accessible_display
"$seeder" "$LINK_SUBSCRIPTION_URL" || fail "the stores could not be prepared"
mkdir -p "$work/bin"
cp "$runner" "$engine" "$work/bin/"
start_runner() { # theme
  printf '[General]\nthemeMode=%s\n' "$1" >>"$XDG_CONFIG_HOME/tervane/preferences.ini"
  "$work/bin/$(basename "$runner")" >>"$work/runner.log" 2>&1 &
  runner_pid=$!
  window=$(focus_runner_window)
}

focused() { atspi focused; }
press() { xdotool key --delay 50 "$@"; sleep 0.2; }
expect_focus() { # role pattern
  local now=
  for _ in $(seq 20); do
    now=$(focused)
    [[ ${now%%$'\t'*} == "$1" && ${now#*$'\t'} =~ $2 ]] && return 0
    sleep 0.1
  done
  fail "the focus is on '$now', not a $1 matching '$2'"
}
# Tab from the main button round every control back to it; prints what it passed.
tab_round() {
  local now round=()
  for _ in $(seq 30); do
    press Tab
    now=$(focused)
    [[ $now == $'push button\t'"$1" ]] && { printf '%s\n' "${round[@]}"; return 0; }
    round+=("$now")
  done
  fail "Tab never came back to the main button; it passed: ${round[*]}"
}
shot() { # name
  xwd -silent -id "$window" | xwdtopnm 2>/dev/null >"$work/$1.ppm"
  pnmtopng "$work/$1.ppm" >"$artifacts/$1.png"
}

start_runner light
atspi wait "push button" '^点我加速$' 30
expect_focus "push button" '^点我加速$'
shot first-focus
ringed=0
python3 "$here/focus_ring_pixels.py" "$work/first-focus.ppm" || ringed=$?
[[ $ringed == 1 ]] || fail "the first focus shows the ring before any key, or no button ($ringed)"
passed=$(tab_round 点我加速)
echo "Tab went round: $(tr '\n' ';' <<<"$passed")"
for role in "radio button" "push button" "page tab"; do
  grep -q "^$role"$'\t' <<<"$passed" || fail "Tab passed no $role"
done
sleep 0.3 # the ring fades in with nothing; the page's colours settle
shot focus-ring-light
python3 "$here/focus_ring_pixels.py" "$work/focus-ring-light.ppm" || fail "no focus ring in the light theme"

press Return
wait_until_connected
echo "Enter connected; the destination sees the node's address $NODE_ADDR"
atspi wait "push button" '^断开加速$' 20
# From the main button: the chosen mode, then the node row.
press Tab Tab
expect_focus "push button" 'Trojan'
press Return
atspi wait "radio button" 'Trojan' 10
expect_focus "push button" '^关闭$'
press Escape
atspi wait "page tab" '^加速$' 10
expect_focus "push button" 'Trojan'
echo "Escape closed the nodes page; the focus is back on the node row"
press shift+Tab shift+Tab
expect_focus "push button" '^断开加速$'
press Return
wait_disconnected
atspi wait "push button" '^点我加速$' 30
stop_runner

start_runner dark
atspi wait "push button" '^点我加速$' 30
tab_round 点我加速 >/dev/null
sleep 0.3
shot focus-ring-dark
python3 "$here/focus_ring_pixels.py" "$work/focus-ring-dark.ppm" || fail "no focus ring in the dark theme"
stop_runner
echo "screenshots in $artifacts"
