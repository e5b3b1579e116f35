#!/bin/sh
# Runs a test program inside the sandbox world's client namespace:
#   in_client_namespace.sh WORLD STATE_FILE PROGRAM [ARG...]
# Without root or a world that is up it skips (exit 77); in CI (CI=true) that is a failure.
world=$1 state=$2
shift 2

missing() {
  if [ "${CI:-}" = true ]; then
    echo "must run in CI: $1" >&2
    exit 1
  fi
  echo "SKIPPED: $1"
  exit 77
}

[ "$(id -u)" = 0 ] || missing "needs root (network namespaces, TUN device)"
[ -e /dev/net/tun ] || missing "needs /dev/net/tun"
grep -qx 'WORLD_READY=1' "$state" 2>/dev/null || missing "the sandbox world is not up ($state)"
TERVANE_SANDBOX_STATE=$state exec "$world" --state "$state" exec -- "$@"
