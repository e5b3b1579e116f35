# Prints the UDP sockets of this network namespace that dropped datagrams (full receive buffer),
# each with the program that holds it, summed per program: where a flood was lost.
import collections
import os

drops = {}
for table in ("/proc/net/udp", "/proc/net/udp6"):
    with open(table) as lines:
        next(lines)
        for line in lines:
            fields = line.split()
            if int(fields[-1]) > 0:
                drops[fields[9]] = int(fields[-1])  # inode -> drops

owners = collections.Counter()
for pid in filter(str.isdigit, os.listdir("/proc")):
    try:
        with open(f"/proc/{pid}/comm") as comm:
            name = comm.read().strip()
        for fd in os.listdir(f"/proc/{pid}/fd"):
            target = os.readlink(f"/proc/{pid}/fd/{fd}")
            inode = target[len("socket:["):-1] if target.startswith("socket:[") else None
            if inode in drops:
                owners[name] += drops.pop(inode)
    except OSError:
        continue
parts = [f"{name} {count}" for name, count in owners.most_common()]
print("udp drops by open socket: " + (", ".join(parts) if parts else "none"), flush=True)
