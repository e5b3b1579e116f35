#!/usr/bin/env bash
# Runs a test program against a real Secret Service: a private D-Bus session with its own
# gnome-keyring daemon, whose login keyring lives in a throw-away home and is created and unlocked
# with a throw-away password. Works without a display and as root.
set -euo pipefail
program=$1
shift

home=$(mktemp -d "${TMPDIR:-/tmp}/tervane-keyring.XXXXXX")
trap 'rm -rf "$home"' EXIT
export HOME=$home XDG_DATA_HOME=$home/data XDG_CONFIG_HOME=$home/config \
  XDG_CACHE_HOME=$home/cache XDG_RUNTIME_DIR=$home/run TERVANE_TEST_HOME=$home
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset DBUS_SESSION_BUS_ADDRESS GNOME_KEYRING_CONTROL

# dbus-run-session ends the bus when the inner script ends; the script stops its keyring first.
dbus-run-session -- bash -s "$program" "$@" <<'INNER'
set -euo pipefail
head -c 24 /dev/urandom | base64 | gnome-keyring-daemon --foreground --unlock \
  --components=secrets >/dev/null &
keyring=$!
trap 'kill "$keyring" 2>/dev/null || true; wait "$keyring" 2>/dev/null || true' EXIT

for _ in $(seq 100); do
  if dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null |
      grep -q 'boolean true'; then
    break
  fi
  if ! kill -0 "$keyring" 2>/dev/null; then
    echo "gnome-keyring-daemon ended before it served the Secret Service" >&2
    exit 1
  fi
  sleep 0.1
done
"$@"
INNER
