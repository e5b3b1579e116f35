"""The sandbox accelerator service: every server of the sandbox's `net` namespace in one process.

    main.py --cert C --key K --admin-socket PATH [--persist FILE] [--codes-file FILE]
            [--ready-file FILE]

It listens on the addresses of the layout (they must exist in the namespace it runs in): HTTPS on
port 443 for the API hosts, the resolvers' DNS-over-HTTPS, the speed test, the subscription host,
the echo host and the HTTPS probe; plain HTTP on port 80 for the echo destinations and probes.
"""

import argparse
import os
import signal
import ssl
import sys
import threading
import urllib.parse

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "lib"))

import httpd  # noqa: E402
import nodes  # noqa: E402
import sandbox_keys  # noqa: E402
import state  # noqa: E402
from topology import TOPOLOGY  # noqa: E402


def listen_plan(t):
    """(address, port, tls) of every listening socket."""
    doh_hosts = [urllib.parse.urlsplit(u).hostname for u in t.doh_resolvers]
    probe_https = urllib.parse.urlsplit(t.probe_https).hostname
    probe_http = urllib.parse.urlsplit(t.probe_http).hostname
    https_hosts = t.api_hosts() + doh_hosts + [t.speed_host, t.sub_host, t.echo_host, probe_https]
    http_hosts = [t.echo_host, t.cn_echo_host, probe_https, probe_http]
    plan = {(t.address_of(h), 443, True) for h in https_hosts}
    plan |= {(t.address_of(h), 80, False) for h in http_hosts}
    return sorted(plan)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--admin-socket", required=True)
    parser.add_argument("--persist")
    parser.add_argument("--codes-file")
    parser.add_argument("--ready-file")
    args = parser.parse_args()

    keys = sandbox_keys.load()
    world = state.World(TOPOLOGY.service_origin, args.persist, args.codes_file)
    app = httpd.App(world, keys, TOPOLOGY, nodes.link_subscription(),
                    nodes.official_subscription(keys.reality))

    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    context.set_alpn_protocols(["http/1.1"])

    servers = [httpd.Server((addr, port), app, context if tls else None)
               for addr, port, tls in listen_plan(TOPOLOGY)]
    if os.path.exists(args.admin_socket):
        os.unlink(args.admin_socket)
    servers.append(httpd.AdminServer(args.admin_socket, app))
    os.chmod(args.admin_socket, 0o600)

    for server in servers:
        threading.Thread(target=server.serve_forever, daemon=True).start()
    if args.ready_file:
        with open(args.ready_file, "w") as f:
            f.write(f"{os.getpid()}\n")

    stop = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: stop.set())
    signal.signal(signal.SIGINT, lambda *_: stop.set())
    stop.wait()
    # Connections still open end with the process (their threads are daemons).
    if os.path.exists(args.admin_socket):
        os.unlink(args.admin_socket)


if __name__ == "__main__":
    main()
