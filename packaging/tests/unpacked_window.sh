#!/usr/bin/env bash
# The unpacked package's launcher started as a user starts it, inside the sandbox world's client
# namespace with a real secret store, on a virtual display: the window shows the app's first page
# with the main button ready, which needs the engine beside the runner, the QML module and the
# pictures in the app library, and the service's nodes; its window class is the desktop entry's;
# the program runs the unpacked files only.
# Usage: unpacked_window.sh <unpacked root> <seeding program> <artifact folder>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=/dev/null
source "$here/../../runner/tests/window_driver.sh"
tree=$1 seeder=$2
artifacts=$3/screenshots
mkdir -p "$artifacts"
# shellcheck disable=SC1090
source "$TERVANE_SANDBOX_STATE"

window_test_scratch package

start_virtual_display 130
"$seeder" "$LINK_SUBSCRIPTION_URL" || fail "the stores could not be prepared"
env -u LD_LIBRARY_PATH "$tree/usr/bin/tervane" >"$work/runner.log" 2>&1 &
runner_pid=$!
wait_for_window 30
wait_for filled-button 60 >/dev/null || { shot package-not-ready; fail "the main button never became ready"; }
sleep 1
shot package-first-page
"$here/screenshot_check.py" 430x890 "$artifacts/package-first-page.png" || fail "not a picture of the window"

# The desktop entry names the window's class, so that the desktop groups the window under it.
wm_class=$(sed -n 's/^StartupWMClass=//p' "$tree/usr/share/applications/net.zandrivo.tervane.desktop")
xprop -id "$window" WM_CLASS | grep -q "\"$wm_class\"\$" ||
  fail "the window's class is not the desktop entry's $wm_class: $(xprop -id "$window" WM_CLASS)"

program=$(readlink "/proc/$runner_pid/exe")
[[ $program == "$tree/usr/lib/tervane/tervane_network_accelerator" ]] || fail "runs $program"
library=$(grep -o '/[^ ]*libtervane_app\.so[^ ]*' "/proc/$runner_pid/maps" | sort -u)
[[ $library == "$tree/usr/lib/tervane/libtervane_app.so" ]] || fail "the app library loaded is $library"
echo "the unpacked runner ($program) with its own app library shows the ready main button"
stop_runner
