#!/usr/bin/env bash
# Latency, UDP and connection set-up of the TUN forwarder, measured in network namespaces (root
# only):
#   client: TervaneTUN + the forwarder (engine_tun_forwarder_bench --serve-tun), v2ray "socks-in"
#           (sniffing HTTP and TLS, as the engine configures it), the measuring client
#   net:    echo, sink and flood servers on 192.0.2.80 (tun_latency/servers.py)
# Every figure compares the path through TUN → forwarder → v2ray with the same exchange sent
# straight to v2ray's "socks-in", the two measured in alternating blocks in one run:
#   - TCP round trips of 1 and 1,000 bytes over one connection, UDP round trips of 64 and 1,000
#     bytes: the median and 99th percentile the tunnel adds;
#   - UDP loss at 100 Mbit/s and the highest rate with under 1 % loss, up and down;
#   - the rate of new connections one after another and their time to the first byte;
#   - a burst of 200 new TCP connections and 500 UDP flows at once.
# Usage: tun_latency.sh [build-dir] (default: $TERVANE_BUILD_DIR or <repo>/build)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-${TERVANE_BUILD_DIR:-$root/build}}
forwarder=${TUN_FORWARDER_PROGRAM:-$build/engine/bench/engine_tun_forwarder_bench}
tools=$root/engine/bench/tun_latency
rounds=${TUN_LATENCY_ROUNDS:-20}
blocks=${TUN_LATENCY_BLOCKS:-100}
rates=${TUN_LATENCY_RATES:-100 200 400 700 1000 1500}
# The set-up rate before the UDP floods: their flows stay open for the flows' idle time (60 s) and
# the flood server may still be sending into them, which would be measured as set-up time.
only=${TUN_LATENCY_ONLY:-tcp udp setup rate burst}

if [[ $(id -u) -ne 0 || ! -w /dev/net/tun ]]; then
  echo "tun_latency: skipped (needs root and /dev/net/tun)"
  exit 0
fi
[[ -x $forwarder ]] || { echo "tun_latency: $forwarder not built" >&2; exit 1; }

# shellcheck source=two_namespaces.sh
source "$root/engine/bench/two_namespaces.sh"
bench_namespaces tvlat

ip netns exec "$net" /usr/bin/python3 "$tools/servers.py" >"$work/servers.out" 2>&1 &
pids+=($!)
cat >"$work/v2ray.json" <<'JSON'
{"log":{"loglevel":"warning"},
 "inbounds":[{"tag":"socks-in","listen":"127.0.0.1","port":10808,"protocol":"socks",
              "settings":{"auth":"noauth","udp":true,"ip":"127.0.0.1"},
              "sniffing":{"enabled":true,"destOverride":["http","tls"]}}],
 "outbounds":[{"protocol":"freedom","tag":"direct","streamSettings":{"sockopt":{"mark":119}}}]}
JSON
ip netns exec "$client" v2ray -config "$work/v2ray.json" >/dev/null 2>&1 &
pids+=($!)

ip netns exec "$client" "$forwarder" --serve-tun 10808 >"$work/forwarder.out" 2>&1 &
forwarder_pid=$!
pids+=($forwarder_pid)
for _ in $(seq 100); do
  grep -q ready "$work/forwarder.out" 2>/dev/null && grep -q ready "$work/servers.out" 2>/dev/null &&
    break
  sleep 0.1
done
grep -q ready "$work/forwarder.out" || { cat "$work/forwarder.out" >&2; exit 1; }
grep -q ready "$work/servers.out" || { cat "$work/servers.out" >&2; exit 1; }
ip -n "$client" addr add 198.18.0.1/24 dev TervaneTUN
ip -n "$client" route add 0.0.0.0/1 dev TervaneTUN
ip -n "$client" route add 128.0.0.0/1 dev TervaneTUN
sleep 1

run() { ip netns exec "$client" /usr/bin/python3 "$tools/client.py" "$@"; }
echo "tun latency: load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
for part in $only; do
  case $part in
    tcp) run tcp-rtt 1 "$rounds" "$blocks"; run tcp-rtt 1000 "$rounds" "$blocks" ;;
    udp) run udp-rtt 64 "$rounds" "$blocks"; run udp-rtt 1000 "$rounds" "$blocks" ;;
    # shellcheck disable=SC2086 # the rates are a list
    rate)
      run upload 1200 2000 $rates
      run download 1200 2000 $rates
      # Where datagrams were lost in the client namespace: the TUN's queue towards the forwarder,
      # and full receive buffers of any UDP socket there (forwarder, v2ray, the client).
      echo "udp drops: TUN queue $(ip netns exec "$client" cat /sys/class/net/TervaneTUN/statistics/tx_dropped)," \
        "receive buffers $(ip netns exec "$client" awk '/^Udp:/ && $2 ~ /[0-9]/ {print $6}' /proc/net/snmp)"
      # Of those, the sockets still open that dropped any, by program (the client's are closed).
      ip netns exec "$client" /usr/bin/python3 "$tools/udp_drops.py"
      ;;
    setup) run setup 20 30 ;;
    burst) run burst 200 500 2 ;;
  esac
done
echo "tun latency: load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
kill -TERM "$forwarder_pid"
wait "$forwarder_pid" || true
echo "tun forwarder totals: $(grep cpu_seconds "$work/forwarder.out")"
