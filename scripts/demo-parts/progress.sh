# shellcheck shell=bash
# Sourced by the demo's parts: one numbered progress line per step, the numbering shared by the
# parts through the file DEMO_STEP_FILE.
step() {
  local n=1
  if [[ -n ${DEMO_STEP_FILE:-} ]]; then
    n=$(($(cat "$DEMO_STEP_FILE" 2>/dev/null || echo 0) + 1))
    echo "$n" >"$DEMO_STEP_FILE"
  fi
  printf '\n\033[1m== %d. %s\033[0m\n' "$n" "$*"
}
show() { printf '   %s\n' "$@"; }
