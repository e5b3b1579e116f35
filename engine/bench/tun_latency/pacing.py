# Paced UDP sending shared by the client and the flood server of tun_latency.sh.
import struct
import time


def paced_send(send, run, mbit, ms, size):
    """Sends datagrams of `size` bytes (run number, sequence number, padding) through `send` at
    `mbit` Mbit/s of payload for `ms` milliseconds, in small bursts between short sleeps. Returns
    (attempted, failed): a send the local socket refuses (full buffer) counts as lost."""
    datagram = bytearray(size)
    struct.pack_into("!I", datagram, 0, run)
    per_second = mbit * 1e6 / (size * 8)
    total = int(per_second * ms / 1000)
    sent = failed = 0
    start = time.perf_counter()
    while sent < total:
        due = min(total, int((time.perf_counter() - start) * per_second) + 1)
        while sent < due:
            struct.pack_into("!I", datagram, 4, sent)
            try:
                send(datagram)
            except OSError:
                failed += 1
            sent += 1
        time.sleep(0.0002)
    return sent, failed, time.perf_counter() - start
