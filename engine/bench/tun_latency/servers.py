# The destinations of tun_latency.sh, run in the "net" namespace on 192.0.2.80:
#   TCP 7   echo (one thread per connection)
#   UDP 7   echo
#   UDP 9000 sink: counts datagrams per run (the first 4 bytes name the run)
#   UDP 9002 flood: a request "F" run(u32) mbit(u32) ms(u32) size(u16) is answered with a paced
#            stream of datagrams of `size` bytes to the requester
#   TCP 9001 report: a line with a run number is answered with the sink's count for it
import socket
import socketserver
import struct
import sys
import threading
import time

sys.path.insert(0, __file__.rsplit("/", 1)[0])
from pacing import paced_send  # noqa: E402

FORCE_BUFFER = 32  # SO_RCVBUFFORCE / SO_SNDBUFFORCE: root may exceed rmem_max / wmem_max


class Server(socketserver.ThreadingTCPServer):
    allow_reuse_address = True
    daemon_threads = True
    request_queue_size = 4096


class Echo(socketserver.BaseRequestHandler):
    def handle(self):
        self.request.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        while True:
            try:
                data = self.request.recv(65536)
            except OSError:
                return
            if not data:
                return
            self.request.sendall(data)


counts = {}
counts_lock = threading.Lock()


class Report(socketserver.StreamRequestHandler):
    def handle(self):
        run = int(self.rfile.readline())
        with counts_lock:
            got = counts.get(run, 0)
        self.wfile.write(f"{got}\n".encode())


def udp_socket(port):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.setsockopt(socket.SOL_SOCKET, FORCE_BUFFER, 16 << 20)
    s.bind(("0.0.0.0", port))
    return s


def udp_echo():
    s = udp_socket(7)
    while True:
        data, peer = s.recvfrom(65536)
        s.sendto(data, peer)


def sink():
    s = udp_socket(9000)
    buffer = bytearray(65536)
    while True:
        n = s.recv_into(buffer)
        if n >= 4:
            run = struct.unpack_from("!I", buffer)[0]
            with counts_lock:
                counts[run] = counts.get(run, 0) + 1


def flood():
    s = udp_socket(9002)
    s.setsockopt(socket.SOL_SOCKET, 7, 16 << 20)  # SO_SNDBUFFORCE
    while True:
        data, peer = s.recvfrom(64)
        if len(data) < 15 or data[:1] != b"F":
            continue
        run, mbit, ms, size = struct.unpack_from("!IIIH", data, 1)
        threading.Thread(target=paced_send, args=(lambda b: s.sendto(b, peer), run, mbit, ms, size),
                         daemon=True).start()


for target in (udp_echo, sink, flood):
    threading.Thread(target=target, daemon=True).start()
threading.Thread(target=Server(("0.0.0.0", 9001), Report).serve_forever, daemon=True).start()
print("ready", flush=True)
Server(("0.0.0.0", 7), Echo).serve_forever()
