#!/usr/bin/env bash
# A screen-reader user's first connection, through the accessibility tree only (AT-SPI), inside the
# sandbox world's client namespace with the real engine: every showing control has a name and an
# action; the user imports the sandbox's link subscription on the subscriptions page (typing into
# the field), chooses its Trojan node and global mode, connects with the main button's action,
# changes tab and disconnects; then again in English with what the first run stored.
# Usage: accessible_e2e.sh <runner> <engine> <artifact folder>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=/dev/null
source "$here/atspi_session.sh"
runner=$1 engine=$2
# shellcheck disable=SC1090
source "$TERVANE_SANDBOX_STATE"

window_test_scratch accessible

start_accessible_display
mkdir -p "$work/bin" "$XDG_CONFIG_HOME/tervane"
cp "$runner" "$engine" "$work/bin/"
start_runner() {
  "$work/bin/$(basename "$runner")" >>"$work/runner.log" 2>&1 &
  runner_pid=$!
  focus_runner_window >/dev/null
}

# In Chinese: from nothing to a connection.
printf '[General]\nlanguage=zh\n' >"$XDG_CONFIG_HOME/tervane/preferences.ini"
start_runner
atspi wait "page tab" '^加速$' 30
atspi audit
atspi press "push button" '^(自动选择|.*Trojan.*)$' 30
atspi press "push button" '^订阅$'
atspi wait heading '订阅'
atspi audit
atspi type '粘贴 Clash 订阅链接|^HTTPS 订阅链接$' "$LINK_SUBSCRIPTION_URL"
atspi press "push button" '^导入并使用$'
atspi wait "radio button" '^链接订阅, ' 30
atspi selected "radio button" '^链接订阅, '
atspi audit
atspi press "push button" '^关闭$'
atspi wait "radio button" '^日本 Trojan 01' 30
atspi audit
atspi press "radio button" '^日本 Trojan 01'
# Choosing closes the nodes page; the node row names the node.
atspi wait "push button" '^日本 Trojan 01$' 10
atspi press "radio button" '^全局代理$' 20
atspi selected "radio button" '^全局代理$'
atspi press "push button" '^点我加速$' 30
wait_until_connected
echo "the destination sees the node's address $NODE_ADDR"
atspi wait label '^已启航$' 20
atspi audit
atspi press "page tab" '^测速$'
atspi selected "page tab" '^测速$'
atspi press "page tab" '^加速$'
atspi press "push button" '^断开加速$'
wait_disconnected
atspi wait "push button" '^点我加速$' 30
stop_runner

# In English, with the subscription, node and mode the first run stored.
sed -i 's/^language=zh$/language=en/' "$XDG_CONFIG_HOME/tervane/preferences.ini"
start_runner
atspi wait "page tab" '^Accelerate$' 30
atspi selected "radio button" '^Global$'
atspi press "push button" '^Tap to Connect VPN$' 30
wait_until_connected
atspi wait label '^Connected$' 20
atspi audit
atspi press "page tab" '^Speed$'
atspi selected "page tab" '^Speed$'
atspi press "page tab" '^Accelerate$'
atspi press "push button" '^Disconnect VPN$'
wait_disconnected
atspi wait "push button" '^Tap to Connect VPN$' 30
stop_runner
echo "operated through the accessibility tree in Chinese and in English"
