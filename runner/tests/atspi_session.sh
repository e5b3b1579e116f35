# shellcheck shell=bash disable=SC2154,SC2034
# Sourced by the runner's tests that read the window through the accessibility tree: a virtual X
# display, the accessibility bus on the private session bus (its services started with the
# display), and the runner's accessibility on without a desktop's setting.
# Builds on window_driver.sh (its scratch folder, display, window and connection steps); needs
# $here from the sourcing script.
# shellcheck source=/dev/null
source "$(dirname "${BASH_SOURCE[0]}")/window_driver.sh"

start_accessible_display() {
  start_virtual_display 100
  export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
  # The accessibility bus and its registry are started on demand by the session bus, with its
  # environment: they must see the display to synthesise keys.
  dbus-update-activation-environment DISPLAY ||
    fail "the session bus did not take the display"
  dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress \
    >/dev/null || fail "no accessibility bus (at-spi2-core)"
}

# The user of the accessibility tree (runner/tests/atspi_user.py), with Debian's pyatspi.
atspi() {
  /usr/bin/python3 "$here/atspi_user.py" "$@" || fail "accessibility step failed: $*"
}

wait_disconnected() {
  for _ in $(seq 120); do
    ip link show TervaneTUN >/dev/null 2>&1 || return 0
    sleep 0.5
  done
  fail "the adapter is still there 60 s after the disconnect"
}

# Gives the runner's window the keyboard, as a window manager does for a new window (Xvfb has
# none, and without it keys go to the window under the pointer).
focus_runner_window() {
  wait_for_window 30
  xdotool windowfocus --sync "$window"
  echo "$window"
}
