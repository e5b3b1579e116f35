#!/usr/bin/env bash
# The network: a direct request from `client` shows the client's own address; a request through
# each proxy node (Debian's v2ray as the client, curl over its SOCKS inbound) shows the node's.
set -euo pipefail
# shellcheck disable=SC1090
source "$TERVANE_SANDBOX_STATE"
in_client() { ip netns exec "$NS_CLIENT" "$@"; }
failures=0
passed=0

expect() { # name, expected, actual
  if [[ $2 == "$3" ]]; then
    echo "ok   $1"
    passed=$((passed + 1))
  else
    echo "FAIL $1: expected '$2', got '$3'"
    failures=$((failures + 1))
  fi
}

fetch() { in_client curl -sS --max-time 8 "$@" 2>&1 || true; }

expect "direct http to the echo destination" "$CLIENT_ADDR" "$(fetch "http://$ECHO_HOST/")"
expect "direct https to the echo destination" "$CLIENT_ADDR" "$(fetch "https://$ECHO_HOST/")"
expect "direct http to the mainland destination" "$CLIENT_ADDR" "$(fetch "http://$CN_ECHO_HOST/")"
expect "https probe answers 204" 204 "$(fetch -o /dev/null -w '%{http_code}' "$PROBE_HTTPS")"
expect "http probe answers 204" 204 "$(fetch -o /dev/null -w '%{http_code}' "$PROBE_HTTP")"
expect "unknown names do not resolve" "" "$(in_client getent hosts nowhere.example.com || true)"

work=$(mktemp -d)
client_pid=""
cleanup() {
  [[ -n $client_pid ]] && kill "$client_pid" 2>/dev/null && wait "$client_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

port=10808
for kind in trojan ss vless-ws; do
  /usr/bin/python3 "$SANDBOX_DIR/lib/nodes.py" client "$kind" "$port" >"$work/$kind.json"
  # Started directly (not through the function) so that $! is v2ray itself: `ip netns exec`
  # replaces itself with the program, a function would run it in a subshell of its own.
  ip netns exec "$NS_CLIENT" v2ray -config "$work/$kind.json" >"$work/$kind.log" 2>&1 &
  client_pid=$!
  for _ in $(seq 50); do
    in_client ss -Hltn "src 127.0.0.1:$port" | grep -q LISTEN && break
    sleep 0.1
  done
  expect "$kind: http through the node (--socks5-hostname)" "$NODE_ADDR" \
    "$(fetch --socks5-hostname "127.0.0.1:$port" "http://$ECHO_HOST/")"
  expect "$kind: https through the node (--socks5)" "$NODE_ADDR" \
    "$(fetch --socks5 "127.0.0.1:$port" "https://$ECHO_HOST/")"
  kill "$client_pid"
  wait "$client_pid" 2>/dev/null || true
  client_pid=""
  port=$((port + 1))
done

echo "$passed passed, $failures failed"
((failures == 0))
