# Sourced by the runner's window tests and benchmark.
# runner_window: prints the id of the runner's main window when it is on the screen (not the
# notification icon of the same name, which is small); prints nothing otherwise.
runner_window() {
  local candidate WIDTH
  for candidate in $(xdotool search --onlyvisible --name '泰梵网络加速器|Tervane Accelerator' \
    2>/dev/null || true); do
    eval "$(xdotool getwindowgeometry --shell "$candidate")"
    if ((WIDTH > 100)); then
      echo "$candidate"
      return 0
    fi
  done
}
