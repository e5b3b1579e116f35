# The measuring client of tun_latency.sh, run in the "client" namespace. Every measurement runs
# both paths in alternating blocks: "tunnel" (plain sockets to 192.0.2.80, routed into the TUN and
# carried by the forwarder to "socks-in") and "direct" (the same exchange sent straight to
# "socks-in" at 127.0.0.1:10808 with SOCKS5: greeting and request in one write, as the forwarder
# sends them; UDP through a UDP association).
import asyncio
import collections
import resource
import socket
import statistics
import struct
import sys
import time

sys.path.insert(0, __file__.rsplit("/", 1)[0])
from pacing import paced_send  # noqa: E402

DEST = "192.0.2.80"
SOCKS = ("127.0.0.1", 10808)
PATHS = ("direct", "tunnel")
DIRECT_MARK = 0x77  # sockets with this mark bypass the TUN (the report channel to the sink)
GREETING = b"\x05\x01\x00"


def request(command, host, port):
    return b"\x05" + bytes([command]) + b"\x00\x01" + socket.inet_aton(host) + struct.pack("!H", port)


def read_exactly(s, n):
    data = b""
    while len(data) < n:
        chunk = s.recv(n - len(data))
        if not chunk:
            raise ConnectionError("closed")
        data += chunk
    return data


def socks_reply(s):
    # Method selection (2 bytes), then the reply for an IPv4 address (10 bytes).
    reply = read_exactly(s, 2 + 10)
    if reply[1] != 0 or reply[3] != 0 or reply[5] != 1:
        raise ConnectionError(f"SOCKS5 refused: {reply!r}")
    return socket.inet_ntoa(reply[6:10]), struct.unpack("!H", reply[10:12])[0]


def tcp_open(path, port):
    if path == "direct":
        s = socket.create_connection(SOCKS)
        s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        s.sendall(GREETING + request(1, DEST, port))
        socks_reply(s)
    else:
        s = socket.create_connection((DEST, port))
        s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    return s


class UdpPath:
    """A UDP conversation with DEST:port: straight, or through a SOCKS5 UDP association."""

    def __init__(self, path, port):
        self.path = path
        self.udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.udp.setsockopt(socket.SOL_SOCKET, 33, 16 << 20)  # SO_RCVBUFFORCE
        self.control = None
        if path == "direct":
            self.control = socket.create_connection(SOCKS)
            self.control.sendall(GREETING + request(3, "0.0.0.0", 0))
            self.udp.connect(socks_reply(self.control))
            self.header = b"\x00\x00\x00\x01" + socket.inet_aton(DEST) + struct.pack("!H", port)
        else:
            self.udp.connect((DEST, port))
            self.header = b""

    def send(self, payload):
        self.udp.send(self.header + payload)

    def receive(self, buffer):
        n = self.udp.recv_into(buffer)
        return n - len(self.header)

    def close(self):
        self.udp.close()
        if self.control:
            self.control.close()


def percentile(samples, p):
    ordered = sorted(samples)
    return ordered[min(len(ordered) - 1, int(len(ordered) * p))]


def added_line(name, samples):
    d, t = samples["direct"], samples["tunnel"]
    dm, tm = statistics.median(d), statistics.median(t)
    d99, t99 = percentile(d, 0.99), percentile(t, 0.99)
    print(f"{name}: added median {tm - dm:.0f} µs, p99 {t99 - d99:.0f} µs "
          f"(tunnel {tm:.0f}/{t99:.0f} µs, direct {dm:.0f}/{d99:.0f} µs median/p99, "
          f"{len(t)} round trips each)", flush=True)


def interleaved(blocks, measure):
    """Runs measure(path) in `blocks` rounds, alternating which path goes first."""
    samples = {p: [] for p in PATHS}
    for block in range(blocks):
        for path in (PATHS if block % 2 == 0 else PATHS[::-1]):
            samples[path] += measure(path)
    return samples


def tcp_rtt(size, rounds, blocks):
    conns = {p: tcp_open(p, 7) for p in PATHS}
    message = b"x" * size
    # A first message of 20 bytes or more: a shorter one is held by the core's sniffing.
    for s in conns.values():
        s.sendall(b"w" * 32)
        read_exactly(s, 32)

    def measure(path):
        s = conns[path]
        out = []
        for _ in range(rounds):
            start = time.perf_counter_ns()
            s.sendall(message)
            read_exactly(s, size)
            out.append((time.perf_counter_ns() - start) / 1000)
        return out

    measure("direct"), measure("tunnel")  # warm-up
    added_line(f"tcp round trip {size} B", interleaved(blocks, measure))
    for s in conns.values():
        s.close()


def udp_rtt(size, rounds, blocks):
    flows = {p: UdpPath(p, 7) for p in PATHS}
    payload = b"u" * size
    buffer = bytearray(65536)
    lost = {p: 0 for p in PATHS}
    for f in flows.values():
        f.udp.settimeout(1.0)

    def measure(path):
        f = flows[path]
        out = []
        for _ in range(rounds):
            start = time.perf_counter_ns()
            f.send(payload)
            try:
                f.receive(buffer)
            except socket.timeout:
                lost[path] += 1
                continue
            out.append((time.perf_counter_ns() - start) / 1000)
        return out

    measure("direct"), measure("tunnel")  # warm-up (the tunnel's flow is set up here)
    added_line(f"udp round trip {size} B", interleaved(blocks, measure))
    if any(lost.values()):
        print(f"udp round trip {size} B: lost direct {lost['direct']}, tunnel {lost['tunnel']}")
    for f in flows.values():
        f.close()


def sink_count(run):
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_MARK, DIRECT_MARK)
    s.connect((DEST, 9001))
    s.sendall(f"{run}\n".encode())
    got = int(s.makefile().readline())
    s.close()
    return got


def udp_upload(path, run, mbit, ms, size):
    f = UdpPath(path, 9000)
    sent, failed, elapsed = paced_send(f.send, run, mbit, ms, size)
    time.sleep(0.5)  # stragglers
    got = sink_count(run)
    f.close()
    return sent, got, sent * size * 8 / elapsed / 1e6


def udp_download(path, run, mbit, ms, size):
    f = UdpPath(path, 9002)
    f.send(b"F" + struct.pack("!IIIH", run, mbit, ms, size))
    buffer = bytearray(65536)
    got = 0
    f.udp.settimeout(1.0)
    deadline = time.perf_counter() + ms / 1000 + 5
    expected = int(mbit * 1e6 / (size * 8) * ms / 1000)
    while time.perf_counter() < deadline and got < expected:
        try:
            if f.receive(buffer) >= 4 and struct.unpack_from("!I", buffer, len(f.header))[0] == run:
                got += 1
        except socket.timeout:
            break
    f.close()
    return expected, got, None


def udp_rate(direction, size, ms, rates):
    """Loss at each rate, both paths at each rate before the next; the highest rate under 1 %."""
    measure = udp_upload if direction == "upload" else udp_download
    best = {p: 0 for p in PATHS}
    failing = set()
    run = int(time.time()) % 100000 * 100 + (1 if direction == "upload" else 2) * 10000000
    for i, mbit in enumerate(rates):
        parts = []
        for path in (PATHS if i % 2 == 0 else PATHS[::-1]):
            if path in failing:
                continue
            run += 1
            sent, got, achieved = measure(path, run, mbit, ms, size)
            loss = 100 * (1 - got / sent) if sent else 100
            note = f" (sent {achieved:.0f})" if achieved and achieved < 0.95 * mbit else ""
            parts.append(f"{path} {loss:.2f} %{note}")
            if loss < 1:
                best[path] = mbit
            else:
                failing.add(path)
        if parts:
            print(f"udp {direction} {size} B at {mbit} Mbit/s, loss: " + ", ".join(parts), flush=True)
        if len(failing) == len(PATHS):
            break
    print(f"udp {direction} highest rate under 1 % loss (of {rates[0]}..{rates[-1]} Mbit/s): "
          f"tunnel {best['tunnel']}, direct {best['direct']} Mbit/s", flush=True)


def setup(count, blocks):
    """New connections one after another: connect, send 32 bytes, wait for their echo, close."""
    message = b"s" * 32  # 20 bytes or more, so the core's sniffing decides at once
    times = {p: 0.0 for p in PATHS}
    done = {p: 0 for p in PATHS}

    def measure(path):
        out = []
        block_start = time.perf_counter()
        for _ in range(count):
            start = time.perf_counter_ns()
            s = tcp_open(path, 7)
            s.sendall(message)
            read_exactly(s, 1)
            out.append((time.perf_counter_ns() - start) / 1000)
            read_exactly(s, len(message) - 1)
            s.close()
        times[path] += time.perf_counter() - block_start
        done[path] += count
        return out

    measure("direct"), measure("tunnel")
    times = {p: 0.0 for p in PATHS}
    done = {p: 0 for p in PATHS}
    first_byte = interleaved(blocks, measure)
    rate = {p: done[p] / times[p] for p in PATHS}
    print(f"tcp connection setup: tunnel {rate['tunnel']:.0f}/s, direct {rate['direct']:.0f}/s, "
          f"ratio {rate['tunnel'] / rate['direct']:.2f}", flush=True)
    added_line("tcp time to first byte of a new connection", first_byte)


async def burst_tcp(path, index, message):
    loop_reader = writer = None
    try:
        if path == "direct":
            loop_reader, writer = await asyncio.open_connection(*SOCKS)
            writer.write(GREETING + request(1, DEST, 7))
            reply = await loop_reader.readexactly(12)
            if reply[3] != 0:
                return "refused"
        else:
            loop_reader, writer = await asyncio.open_connection(DEST, 7)
        writer.write(message)
        echoed = await loop_reader.readexactly(len(message))
        return "ok" if echoed == message else "wrong"
    except ConnectionResetError:
        return "reset"
    except (OSError, asyncio.IncompleteReadError) as error:
        return type(error).__name__
    finally:
        if writer:
            writer.close()


async def burst_udp(path, index):
    loop = asyncio.get_running_loop()
    control = None
    udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    udp.setblocking(False)
    try:
        header = b""
        if path == "direct":
            reader, control = await asyncio.open_connection(*SOCKS)
            control.write(GREETING + request(3, "0.0.0.0", 0))
            reply = await reader.readexactly(12)
            if reply[3] != 0:
                return "refused", 0
            udp.connect((socket.inet_ntoa(reply[6:10]), struct.unpack("!H", reply[10:12])[0]))
            header = b"\x00\x00\x00\x01" + socket.inet_aton(DEST) + struct.pack("!H", 7)
        else:
            udp.connect((DEST, 7))
        payload = f"flow {index:04d} of the burst".encode()
        for attempt in range(5):
            await loop.sock_sendall(udp, header + payload)
            try:
                data = await asyncio.wait_for(loop.sock_recv(udp, 2048), 1.0)
            except asyncio.TimeoutError:
                continue
            if data[len(header):] != payload:
                # Another flow's echo: the replies of two associations were crossed.
                return "crossed", attempt
            return "ok", attempt
        return "unanswered", 5
    except ConnectionResetError:
        return "reset", 0
    except (OSError, asyncio.IncompleteReadError) as error:
        return type(error).__name__, 0
    finally:
        udp.close()
        if control:
            control.close()


async def burst_once(path, tcp_count, udp_count):
    start = time.perf_counter()
    last = [0.0]

    async def timed(coro):
        # Only what was served counts: a flow given up on would report the give-up time.
        result = await coro
        if result == "ok" or (isinstance(result, tuple) and result[0] == "ok"):
            last[0] = max(last[0], time.perf_counter() - start)
        return result

    message = b"a web page asks for its parts: 32"
    tasks = [timed(burst_tcp(path, i, message)) for i in range(tcp_count)]
    tasks += [timed(burst_udp(path, i)) for i in range(udp_count)]
    results = await asyncio.gather(*tasks)
    tcp = results[:tcp_count]
    udp = results[tcp_count:]
    tcp_ok = tcp.count("ok")
    udp_ok = sum(1 for r, _ in udp if r == "ok")
    resent = sum(a for r, a in udp if r == "ok")
    problems = collections.Counter([f"tcp {r}" for r in tcp if r != "ok"] +
                                   [f"udp {r}" for r, _ in udp if r != "ok"])
    problems = [f"{count} {what}" for what, count in sorted(problems.items())]
    return tcp_ok, udp_ok, resent, last[0] * 1000, problems


def burst(tcp_count, udp_count, blocks):
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    for block in range(blocks):
        for path in (PATHS if block % 2 == 0 else PATHS[::-1]):
            tcp_ok, udp_ok, resent, last_ms, problems = asyncio.run(
                burst_once(path, tcp_count, udp_count))
            print(f"burst of {tcp_count} tcp + {udp_count} udp, {path}: served {tcp_ok} tcp, "
                  f"{udp_ok} udp ({resent} datagrams sent again), the last served carried data after "
                  f"{last_ms:.0f} ms" + (f"; failures: {', '.join(problems)}" if problems else ""),
                  flush=True)
            time.sleep(1)


def main():
    what = sys.argv[1]
    args = [int(a) for a in sys.argv[2:]]
    if what == "tcp-rtt":
        tcp_rtt(*args)
    elif what == "udp-rtt":
        udp_rtt(*args)
    elif what in ("upload", "download"):
        udp_rate(what, args[0], args[1], args[2:])
    elif what == "setup":
        setup(*args)
    elif what == "burst":
        burst(*args)


main()
