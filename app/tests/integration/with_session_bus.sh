#!/usr/bin/env bash
# Runs a test program on a private D-Bus session bus that offers no activatable services, so
# nothing installed on the machine (a real desktop portal, say) can answer in the test's place.
set -euo pipefail

dir=$(mktemp -d "${TMPDIR:-/tmp}/tervane-bus.XXXXXX")
trap 'rm -rf "$dir"' EXIT
cat >"$dir/session.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$dir</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
EOF
unset DBUS_SESSION_BUS_ADDRESS
dbus-run-session --config-file="$dir/session.conf" -- "$@"
