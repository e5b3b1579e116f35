# shellcheck shell=bash disable=SC2154,SC2034
# Sourced by the runner's tests that read the window through the accessibility tree: a virtual X
# display, the accessibility bus on the private session bus (its services started with the
# display), and the runner's accessibility on without a desktop's setting.
# Needs $work (a scratch folder), $here, $runner_pid and a fail function from the sourcing
# script; sets $xvfb_pid and exports DISPLAY.
start_accessible_display() {
  local display=100
  while [[ -e /tmp/.X11-unix/X$display || -e /tmp/.X$display-lock ]]; do display=$((display + 1)); done
  Xvfb ":$display" -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 100); do [[ -e /tmp/.X11-unix/X$display ]] && break; sleep 0.05; done
  export DISPLAY=:$display QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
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

# Waits until the destination sees the node's address through the tunnel.
wait_connected() {
  for _ in $(seq 120); do
    if ip link show TervaneTUN >/dev/null 2>&1 &&
      [[ $(curl -s --max-time 5 "https://$ECHO_HOST/" || true) == "$NODE_ADDR" ]]; then
      return 0
    fi
    sleep 0.5
  done
  fail "no connection through the node within 60 s"
}

wait_disconnected() {
  for _ in $(seq 120); do
    ip link show TervaneTUN >/dev/null 2>&1 || return 0
    sleep 0.5
  done
  fail "the adapter is still there 60 s after the disconnect"
}

# Ends the runner as the desktop would at log-out and checks that it ended cleanly.
stop_runner() {
  kill -TERM "$runner_pid"
  local code=0
  timeout 15 tail --pid="$runner_pid" -f /dev/null || fail "still running 15 s after SIGTERM"
  wait "$runner_pid" || code=$?
  runner_pid=
  [[ $code == 0 ]] || fail "the runner ended with $code"
}

# Gives the runner's window the keyboard, as a window manager does for a new window (Xvfb has
# none, and without it keys go to the window under the pointer).
focus_runner_window() {
  local window=
  for _ in $(seq 300); do
    window=$(runner_window)
    [[ -n $window ]] && break
    kill -0 "$runner_pid" 2>/dev/null || fail "the runner ended before its window appeared"
    sleep 0.1
  done
  [[ -n $window ]] || fail "no runner window within 30 s"
  xdotool windowfocus --sync "$window"
  echo "$window"
}
