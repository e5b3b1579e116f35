#!/usr/bin/env bash
# Throughput, CPU and memory of the TUN forwarder, measured in network namespaces (root only):
#   client: TervaneTUN + the forwarder (engine_tun_forwarder_bench --serve-tun), v2ray "socks-in"
#   net:    a bulk sender and a server holding connections open, on 192.0.2.80
# In one run it compares a bulk TCP download (and then an upload) through TUN → forwarder → v2ray
# with the same transfer through v2ray's SOCKS5 inbound directly, and the connection-setup rate
# both ways; then holds
# 1,000 connections open through the tunnel and reads the forwarder's resident memory. The bulk
# comparison runs twice: with nothing but the machine's processors as the limit (everything shares
# them, so the forwarder's own work shows fully), and again with the sender's link shaped to
# $TUN_BENCH_LINK (default 1gbit), as a fast line to a node would be.
# Usage: tun_throughput.sh [build-dir] (default: $TERVANE_BUILD_DIR or <repo>/build)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-${TERVANE_BUILD_DIR:-$root/build}}
forwarder=${TUN_FORWARDER_PROGRAM:-$build/engine/bench/engine_tun_forwarder_bench}
bulk_mib=${TUN_BENCH_MIB:-1024}
link_rate=${TUN_BENCH_LINK:-1gbit}

if [[ $(id -u) -ne 0 || ! -w /dev/net/tun ]]; then
  echo "tun_throughput: skipped (needs root and /dev/net/tun)"
  exit 0
fi
[[ -x $forwarder ]] || { echo "tun_throughput: $forwarder not built" >&2; exit 1; }

# shellcheck source=two_namespaces.sh
source "$root/engine/bench/two_namespaces.sh"
bench_namespaces tvtun

cat >"$work/servers.py" <<'PY'
import socket, socketserver, threading
CHUNK = memoryview(bytes(1 << 20))
class Server(socketserver.ThreadingTCPServer):
    allow_reuse_address = True
    daemon_threads = True
    request_queue_size = 1024
class Bulk(socketserver.BaseRequestHandler):
    def handle(self):
        want = int(self.request.recv(64).decode())
        while want > 0:
            n = min(want, len(CHUNK))
            self.request.sendall(CHUNK[:n])
            want -= n
class Sink(socketserver.BaseRequestHandler):
    def handle(self):
        want = int(self.request.recv(20).decode())
        buf = bytearray(1 << 20)
        got = 0
        while got < want:
            n = self.request.recv_into(buf)
            if not n:
                break
            got += n
        self.request.sendall(str(got).encode())
class Hold(socketserver.BaseRequestHandler):
    def handle(self):
        self.request.recv(1)
threading.Thread(target=Server(("0.0.0.0", 5003), Hold).serve_forever, daemon=True).start()
threading.Thread(target=Server(("0.0.0.0", 5002), Sink).serve_forever, daemon=True).start()
Server(("0.0.0.0", 5001), Bulk).serve_forever()
PY

cat >"$work/client.py" <<'PY'
import os, socket, struct, sys, time
mode, what = sys.argv[1], sys.argv[2]
DEST = ("192.0.2.80",)
def socks(port):
    s = socket.create_connection(("127.0.0.1", 10808))
    s.sendall(b"\x05\x01\x00\x05\x01\x00\x01" + socket.inet_aton(DEST[0]) + struct.pack("!H", port))
    reply = b""
    while len(reply) < 12:
        reply += s.recv(12 - len(reply))
    assert reply[1] == 0 and reply[3] == 0, reply
    return s
def open_conn(port):
    if mode == "direct":
        return socks(port)
    return socket.create_connection((DEST[0], port))
if what == "bulk":
    size = int(sys.argv[3]) << 20
    s = open_conn(5001)
    s.sendall(str(size).encode())
    buf = bytearray(1 << 20)
    got = 0
    start = time.perf_counter()
    while got < size:
        n = s.recv_into(buf)
        if not n:
            break
        got += n
    elapsed = time.perf_counter() - start
    print(f"{got * 8 / elapsed / 1e9:.3f}")
elif what == "upload":
    size = int(sys.argv[3]) << 20
    s = open_conn(5002)
    s.sendall(f"{size:<20}".encode())
    chunk = memoryview(bytes(1 << 20))
    start = time.perf_counter()
    for _ in range(size >> 20):
        s.sendall(chunk)
    got = int(s.recv(64).decode())
    elapsed = time.perf_counter() - start
    assert got == size, got
    print(f"{size * 8 / elapsed / 1e9:.3f}")
elif what == "setup":
    count = int(sys.argv[3])
    start = time.perf_counter()
    # Connect, ask for one byte and wait for it: the time until a new connection carries data.
    for _ in range(count):
        s = open_conn(5001)
        s.sendall(b"1")
        s.recv(1)
        s.close()
    print(f"{count / (time.perf_counter() - start):.1f}")
elif what == "hold":
    count = int(sys.argv[3])
    conns = [open_conn(5003) for _ in range(count)]
    print("held", flush=True)
    sys.stdin.readline()
PY

ip netns exec "$net" /usr/bin/python3 "$work/servers.py" &
pids+=($!)
cat >"$work/v2ray.json" <<'JSON'
{"log":{"loglevel":"warning"},
 "inbounds":[{"tag":"socks-in","listen":"127.0.0.1","port":10808,"protocol":"socks",
              "settings":{"auth":"noauth","udp":true,"ip":"127.0.0.1"}}],
 "outbounds":[{"protocol":"freedom","tag":"direct","streamSettings":{"sockopt":{"mark":119}}}]}
JSON
ip netns exec "$client" v2ray -config "$work/v2ray.json" >/dev/null 2>&1 &
pids+=($!)

ip netns exec "$client" "$forwarder" --serve-tun 10808 >"$work/forwarder.out" 2>&1 &
forwarder_pid=$!
pids+=($forwarder_pid)
for _ in $(seq 100); do grep -q ready "$work/forwarder.out" 2>/dev/null && break; sleep 0.1; done
grep -q ready "$work/forwarder.out" || { cat "$work/forwarder.out" >&2; exit 1; }
ip -n "$client" addr add 198.18.0.1/24 dev TervaneTUN
ip -n "$client" route add 0.0.0.0/1 dev TervaneTUN
ip -n "$client" route add 128.0.0.0/1 dev TervaneTUN
sleep 1

run() { ip netns exec "$client" /usr/bin/python3 "$work/client.py" "$@"; }
cpu_ticks() { awk '{print $14 + $15}' "/proc/$forwarder_pid/stat"; }
rss_kib() { awk '/^VmRSS:/ {print $2}' "/proc/$forwarder_pid/status"; }

run direct bulk 64 >/dev/null  # warm-up
run tunnel bulk 64 >/dev/null
direct=$(run direct bulk "$bulk_mib")
before=$(cpu_ticks)
tunnel=$(run tunnel bulk "$bulk_mib")
after=$(cpu_ticks)
hz=$(getconf CLK_TCK)
cpu_per_gb=$(awk -v t=$((after - before)) -v hz="$hz" -v mib="$bulk_mib" \
  'BEGIN {printf "%.2f", (t / hz) / (mib / 1024)}')
upload_direct=$(run direct upload "$bulk_mib")
upload_tunnel=$(run tunnel upload "$bulk_mib")
ip netns exec "$net" tc qdisc add dev vn root tbf rate "$link_rate" burst 1mb latency 50ms
shaped_mib=$((bulk_mib / 4))
shaped_direct=$(run direct bulk "$shaped_mib")
before=$(cpu_ticks)
shaped_tunnel=$(run tunnel bulk "$shaped_mib")
after=$(cpu_ticks)
shaped_cpu_per_gb=$(awk -v t=$((after - before)) -v hz="$hz" -v mib="$shaped_mib" \
  'BEGIN {printf "%.2f", (t / hz) / (mib / 1024)}')
ip netns exec "$net" tc qdisc del dev vn root
setup_direct=$(run direct setup 500)
setup_tunnel=$(run tunnel setup 500)

exec {hold_in}> >(run tunnel hold 1000 >"$work/hold.out")
for _ in $(seq 300); do grep -q held "$work/hold.out" 2>/dev/null && break; sleep 0.1; done
rss_1000=$(rss_kib)
exec {hold_in}>&-

echo "tun throughput: direct ${direct} Gbit/s, tunnel ${tunnel} Gbit/s, ratio $(awk -v a="$tunnel" -v b="$direct" 'BEGIN {printf "%.2f", a / b}')"
echo "tun upload: direct ${upload_direct} Gbit/s, tunnel ${upload_tunnel} Gbit/s, ratio $(awk -v a="$upload_tunnel" -v b="$upload_direct" 'BEGIN {printf "%.2f", a / b}')"
echo "tun throughput at a ${link_rate} link: direct ${shaped_direct} Gbit/s, tunnel ${shaped_tunnel} Gbit/s, ratio $(awk -v a="$shaped_tunnel" -v b="$shaped_direct" 'BEGIN {printf "%.2f", a / b}')"
echo "tun forwarder CPU: ${cpu_per_gb} s per GiB downloaded, ${shaped_cpu_per_gb} s at a ${link_rate} link"
echo "tun connection setup: direct ${setup_direct}/s, tunnel ${setup_tunnel}/s, ratio $(awk -v a="$setup_tunnel" -v b="$setup_direct" 'BEGIN {printf "%.2f", a / b}')"
echo "tun forwarder RSS with 1000 open connections: $((rss_1000 / 1024)) MiB (${rss_1000} KiB)"
kill -TERM "$forwarder_pid"
wait "$forwarder_pid" || true
echo "tun forwarder totals: $(grep cpu_seconds "$work/forwarder.out")"
