#!/usr/bin/env bash
# How long "connect" and "disconnect" take, from the call to its reply, with the real engine inside
# the sandbox's `client` namespace (started as the app starts it) connecting in "global" mode
# through the sandbox's Trojan node; compared, in the same run, with the proxy core's own time from
# start to ready (v2ray started in `client` with an equivalent node configuration, until its SOCKS
# and HTTP inbounds accept). Goals: connect under 1 s, disconnect under 0.5 s.
# Usage: session_connect.sh [build-dir]   (default: $TERVANE_BUILD_DIR or <repo>/build)
#        SESSION_BENCH_RUNS=N (default 5)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-${TERVANE_BUILD_DIR:-$root/build}}
engine=${TERVANE_ENGINE_PROGRAM:-$build/engine/tervane-engine}
runs=${SESSION_BENCH_RUNS:-5}

if [[ $(id -u) -ne 0 || ! -w /dev/net/tun ]]; then
  echo "session_connect: skipped (needs root and /dev/net/tun)"
  exit 0
fi
[[ -x $engine ]] || { echo "session_connect: $engine not built" >&2; exit 1; }

state=$build/bench/session-world/world.env
mkdir -p "$(dirname "$state")"
world() { "$root/sandbox/world" --state "$state" "$@"; }
boot_dir=""
engine_pid=""
cleanup() {
  if [[ -n $engine_pid ]]; then
    kill -TERM "$engine_pid" 2>/dev/null || true
    wait "$engine_pid" 2>/dev/null || true
  fi
  [[ -n $boot_dir ]] && rm -rf "$boot_dir"
  world down >/dev/null 2>&1 || true
}
trap cleanup EXIT
trap 'exit 130' INT TERM

world up >/dev/null 2>"$build/bench/session-world/up.log" || {
  cat "$build/bench/session-world/up.log" >&2
  exit 1
}
# shellcheck disable=SC1090
source "$state"

boot_dir=$(mktemp -d /tmp/tervane-tun-XXXXXX)
token=$(od -An -tx1 -N32 /dev/urandom | tr -d ' \n')
port=$(ip netns exec "$NS_CLIENT" /usr/bin/python3 -c \
  'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
printf '{"token":"%s","port":%d,"parent":%d}' "$token" "$port" "$$" >"$boot_dir/bootstrap.json"
chmod 600 "$boot_dir/bootstrap.json"
ip netns exec "$NS_CLIENT" "$engine" --bootstrap "$boot_dir/bootstrap.json" \
  >"$boot_dir/engine.log" 2>&1 &
engine_pid=$!

cat >"$boot_dir/measure.py" <<'PY'
import http.client, json, os, socket, statistics, subprocess, sys, time

state_json, port, token, runs, sandbox_dir = sys.argv[1:6]
port, runs = int(port), int(runs)
w = json.load(open(state_json))
sys.path.insert(0, os.path.join(sandbox_dir, "lib"))
import nodes  # the sandbox's own v2ray client configurations

keys = ["id", "name", "type", "server", "port", "password", "uuid", "method", "flow", "security",
        "sni", "insecure", "fingerprint", "publicKey", "shortId", "network", "path", "host"]
node = dict.fromkeys(keys, "")
node.update(id="trojan", name="日本 Trojan 01", type="trojan", server=w["TROJAN_HOST"],
            port=int(w["TROJAN_PORT"]), password=w["TROJAN_PASSWORD"], security="tls",
            sni=w["TROJAN_HOST"], insecure=False)
profile = json.dumps({"mode": "global", "direction": "out", "selected": "trojan",
                      "nodes": [node]}, ensure_ascii=False)


def accepts(p):
    try:
        socket.create_connection(("127.0.0.1", p), 0.2).close()
        return True
    except OSError:
        return False


def call(method, profile_text=None):
    body = {"method": method}
    if profile_text is not None:
        body["profile"] = profile_text
    c = http.client.HTTPConnection("127.0.0.1", port, timeout=120)
    began = time.perf_counter()
    c.request("POST", "/rpc", json.dumps(body),
              {"Authorization": "Bearer " + token, "Content-Type": "application/json"})
    reply = json.loads(c.getresponse().read())
    took = time.perf_counter() - began
    c.close()
    if "error" in reply:
        sys.exit(f"session_connect: {method} failed: {reply['error']}")
    return took


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    p = s.getsockname()[1]
    s.close()
    return p


def core_start_to_ready():
    socks, http_port = free_port(), free_port()
    config = nodes.client_config("trojan", socks)
    config["inbounds"].append({"listen": "127.0.0.1", "port": http_port, "protocol": "http"})
    began = time.perf_counter()
    core = subprocess.Popen(["v2ray", "-config", "stdin:"], stdin=subprocess.PIPE,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    core.stdin.write(json.dumps(config).encode())
    core.stdin.close()
    while not (accepts(socks) and accepts(http_port)):
        if core.poll() is not None:
            sys.exit("session_connect: the reference v2ray exited")
        time.sleep(0.002)
    took = time.perf_counter() - began
    core.kill()
    core.wait()
    return took


deadline = time.time() + 20
while not accepts(port):
    if time.time() > deadline:
        sys.exit("session_connect: the engine did not listen")
    time.sleep(0.02)

connects, disconnects, cores = [], [], []
for _ in range(runs):
    connects.append(call("connect", profile))
    disconnects.append(call("disconnect"))
    cores.append(core_start_to_ready())


def ms(values):
    return f"median {statistics.median(values) * 1000:7.1f} ms  (min {min(values) * 1000:.1f}, " \
           f"max {max(values) * 1000:.1f})"


core = statistics.median(cores)
connect, disconnect = statistics.median(connects), statistics.median(disconnects)
print(f"session_connect: {runs} runs, global mode through the sandbox Trojan node")
print(f"  core start-to-ready    {ms(cores)}")
print(f"  connect -> reply       {ms(connects)}   ratio to core start {connect / core:5.2f}   "
      f"goal < 1000 ms: {'met' if connect < 1.0 else 'MISSED'}")
print(f"  disconnect -> reply    {ms(disconnects)}   ratio to core start {disconnect / core:5.2f}   "
      f"goal < 500 ms: {'met' if disconnect < 0.5 else 'MISSED'}")
PY

ip netns exec "$NS_CLIENT" /usr/bin/python3 "$boot_dir/measure.py" "${state%.env}.json" "$port" \
  "$token" "$runs" "$root/sandbox" || {
  echo "session_connect: engine output:" >&2
  cat "$boot_dir/engine.log" >&2
  exit 1
}
