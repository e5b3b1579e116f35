#!/usr/bin/env bash
# The Debian package as `scripts/package` builds it, unpacked into a scratch folder with
# `dpkg-deb -x` (never installed on this machine): its control fields, the layout the app and the
# engine rely on (the engine beside the runner, the polkit action naming exactly that engine, the
# runner finding its app library beside itself), the desktop entry and the AppStream metadata as
# their validators see them, lintian's verdict, and then the unpacked program's window inside
# the sandbox world.
# Usage: package_test.sh <build folder> <seeding program> <artifact folder>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$1 seeder=$2 artifacts=$3

work=$(mktemp -d "${TMPDIR:-/tmp}/tervane-deb.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }

deb=$(TERVANE_BUILD_DIR=$build TERVANE_JOBS=3 "$root/scripts/package" "$work/out" 2>"$work/package.log") ||
  { tail -n 30 "$work/package.log" >&2; fail "scripts/package failed"; }
echo "package: $(basename "$deb")"
tree=$work/tree
dpkg-deb -x "$deb" "$tree"

# Control fields: the name, and the run-time pieces dpkg-shlibdeps cannot see.
[[ $(dpkg-deb -f "$deb" Package) == tervane ]] || fail "the package is not named tervane"
depends=$(dpkg-deb -f "$deb" Depends)
for needed in v2ray fonts-noto-cjk pkexec qml6-module-qtquick-controls qml6-module-qtquick-layouts \
  qml6-module-qtquick-window libqt6keychain1 libssl3 libyaml-0-2 libqt6quick6; do
  [[ ", $depends," == *", $needed"[\ ,]* ]] || fail "Depends lacks $needed: $depends"
done

# The layout.
program_dir=/usr/lib/tervane
for file in $program_dir/tervane_network_accelerator $program_dir/tervane-engine \
  $program_dir/libtervane_app.so $program_dir/assets/legal/privacy.json \
  $program_dir/assets/legal/terms.json /usr/share/applications/net.zandrivo.tervane.desktop \
  /usr/share/metainfo/net.zandrivo.tervane.metainfo.xml \
  /usr/share/polkit-1/actions/net.zandrivo.tervane.engine.policy \
  /usr/share/icons/hicolor/scalable/apps/net.zandrivo.tervane.svg \
  /usr/share/doc/tervane/copyright /usr/share/man/man1/tervane.1.gz; do
  [[ -f $tree$file ]] || fail "$file is missing"
done
for size in 16 24 32 48 64 128 256 512; do
  icon=/usr/share/icons/hicolor/${size}x$size/apps/net.zandrivo.tervane.png
  [[ $(file -b "$tree$icon") == "PNG image data, $size x $size,"* ]] || fail "$icon is not a $size px PNG"
done
[[ -x $tree$program_dir/tervane-engine && -x $tree$program_dir/tervane_network_accelerator ]] ||
  fail "the programs are not executable"
[[ $(readlink -f "$tree/usr/bin/tervane") == "$tree$program_dir/tervane_network_accelerator" ]] ||
  fail "/usr/bin/tervane does not lead to the runner"
runpath=$(readelf -d "$tree$program_dir/tervane_network_accelerator" | sed -n 's/.*R\(UN\)\{0,1\}PATH.*\[\(.*\)\]/\2/p')
[[ $runpath == '$ORIGIN' ]] || fail "the runner's library path is '$runpath'"
ldd "$tree$program_dir/tervane_network_accelerator" | grep -q "libtervane_app.so => $tree$program_dir/libtervane_app.so" ||
  fail "the runner does not find the app library beside itself"
echo "layout: programs in $program_dir, launcher /usr/bin/tervane, icons, metadata"

# pkexec starts exactly the engine the app starts: the one beside the runner.
exec_path=$(python3 - "$tree/usr/share/polkit-1/actions/net.zandrivo.tervane.engine.policy" <<'PY'
import sys, xml.etree.ElementTree as tree
action = tree.parse(sys.argv[1]).getroot().find('action')
keys = {a.get('key'): a.text for a in action.findall('annotate')}
defaults = action.find('defaults')
assert defaults.find('allow_active').text.startswith('auth_admin'), 'no administrator check'
assert action.find('message').text, 'no message'
print(keys['org.freedesktop.policykit.exec.path'])
PY
)
[[ $exec_path == "$program_dir/tervane-engine" ]] || fail "the polkit action names $exec_path"
echo "polkit: the action covers $exec_path"

desktop=$tree/usr/share/applications/net.zandrivo.tervane.desktop
desktop-file-validate "$desktop" || fail "desktop-file-validate"
command=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
[[ -e $tree/usr/bin/$command ]] || fail "the desktop entry runs $command, which the package lacks"
appstreamcli validate --no-net --pedantic "$tree/usr/share/metainfo/net.zandrivo.tervane.metainfo.xml" ||
  fail "appstreamcli validate"

if command -v lintian >/dev/null; then
  lintian --tag-display-limit 0 "$deb" 2>&1 | grep -v 'running with root privileges' | tee "$work/lintian.txt" || true
  grep -q '^E: ' "$work/lintian.txt" && fail "lintian reports errors"
  echo "lintian: no errors"
elif [[ ${CI:-} == true ]]; then
  fail "lintian is missing (scripts/install-deps installs it)"
else
  echo "lintian is not installed; its check was left out"
fi

# The unpacked program, as a user starts it (needs the world; skips without it outside CI).
state=${TERVANE_SANDBOX_STATE:?}
"$root/app/tests/e2e/in_client_namespace.sh" "$root/sandbox/world" "$state" \
  "$root/app/tests/integration/with_secret_service.sh" "$here/unpacked_window.sh" "$tree" \
  "$seeder" "$artifacts"
