"""The sandbox accelerator service: every server of the sandbox's `net` namespace in one process.

World mode (inside the world's `net` namespace):

    main.py --cert C --key K --admin-socket PATH [--persist FILE] [--codes-file FILE]
            [--ready-file FILE]

It listens on the addresses of the layout (they must exist in the namespace it runs in): HTTPS on
port 443 for the API hosts (and the extra API ports), the resolvers' DNS-over-HTTPS, the speed
test, the subscription host, the echo host and the HTTPS probe; plain HTTP on port 80 for the echo
destinations and probes.

Loopback mode (no root, no namespaces; for the app's integration tests):

    main.py --loopback --run-dir DIR [--persist FILE]

One ephemeral port on 127.0.0.1 per HTTPS host, each served as its host whatever the Host header
says; a fresh certificate, DIR/admin.sock, DIR/codes.json, then DIR/ports.json and DIR/ready.
"""

import argparse
import json
import os
import signal
import ssl
import sys
import threading
import urllib.parse

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "lib"))

import certs  # noqa: E402
import httpd  # noqa: E402
import nodes  # noqa: E402
import sandbox_keys  # noqa: E402
import state  # noqa: E402
from topology import TOPOLOGY  # noqa: E402


def https_hosts(t):
    doh_hosts = [urllib.parse.urlsplit(u).hostname for u in t.doh_resolvers]
    return t.api_hosts() + doh_hosts + [t.speed_host, t.sub_host, t.echo_host]


def listen_plan(t):
    """(address, port, tls) of every listening socket in world mode."""
    probe_https = urllib.parse.urlsplit(t.probe_https).hostname
    probe_http = urllib.parse.urlsplit(t.probe_http).hostname
    http_hosts = [t.echo_host, t.cn_echo_host, probe_https, probe_http]
    plan = {(t.address_of(h), 443, True) for h in https_hosts(t) + [probe_https]}
    plan |= {(t.address_of(h), port, True) for h, port in t.extra_api_ports}
    plan |= {(t.address_of(h), 80, False) for h in http_hosts}
    return sorted(plan)


def tls_context(cert, key):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    context.set_alpn_protocols(["http/1.1"])
    return context


def make_app(keys, origin, persist, codes_file, loopback=False):
    world = state.World(origin, persist, codes_file)
    return httpd.App(world, keys, TOPOLOGY, nodes.link_subscription(),
                     nodes.official_subscription(keys.reality), loopback=loopback)


def write_atomically(path, text):
    tmp = path + ".tmp"
    with open(tmp, "w") as f:
        f.write(text)
    os.replace(tmp, path)


def serve(servers):
    for server in servers:
        threading.Thread(target=server.serve_forever, daemon=True).start()


def wait_for_signal():
    stop = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: stop.set())
    signal.signal(signal.SIGINT, lambda *_: stop.set())
    stop.wait()


def open_admin(path, app):
    if os.path.exists(path):
        os.unlink(path)
    server = httpd.AdminServer(path, app)
    os.chmod(path, 0o600)
    return server


def run_world(args, keys):
    app = make_app(keys, TOPOLOGY.service_origin, args.persist, args.codes_file)
    context = tls_context(args.cert, args.key)
    servers = [httpd.Server((addr, port), app, context if tls else None)
               for addr, port, tls in listen_plan(TOPOLOGY)]
    servers.append(open_admin(args.admin_socket, app))
    serve(servers)
    if args.ready_file:
        write_atomically(args.ready_file, f"{os.getpid()}\n")
    wait_for_signal()
    # Connections still open end with the process (their threads are daemons).
    if os.path.exists(args.admin_socket):
        os.unlink(args.admin_socket)


def run_loopback(args, keys):
    run_dir = os.path.abspath(args.run_dir)
    os.makedirs(run_dir, exist_ok=True)
    for name in ("ready", "ports.json"):
        if os.path.exists(os.path.join(run_dir, name)):
            os.unlink(os.path.join(run_dir, name))
    cert, key = certs.issue(run_dir, "service", [h for h, _ in TOPOLOGY.hosts], ["127.0.0.1"],
                            keys.ca_cert, keys.ca_key)
    context = tls_context(cert, key)
    # Bind first: the default endpoint record names the API host's port.
    servers = [httpd.Server(("127.0.0.1", 0), None, context, served_host=host)
               for host in https_hosts(TOPOLOGY)]
    ports = {server.served_host: server.port for server in servers}
    api_host = urllib.parse.urlsplit(TOPOLOGY.service_origin).hostname
    app = make_app(keys, f"https://127.0.0.1:{ports[api_host]}", args.persist,
                   os.path.join(run_dir, "codes.json"), loopback=True)
    for server in servers:
        server.app = app
    admin_socket = os.path.join(run_dir, "admin.sock")
    servers.append(open_admin(admin_socket, app))
    serve(servers)
    write_atomically(os.path.join(run_dir, "ports.json"), json.dumps(ports, indent=1) + "\n")
    ready = os.path.join(run_dir, "ready")
    write_atomically(ready, f"{os.getpid()}\n")
    wait_for_signal()
    for path in (admin_socket, ready):
        if os.path.exists(path):
            os.unlink(path)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--loopback", action="store_true")
    parser.add_argument("--run-dir")
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--admin-socket")
    parser.add_argument("--persist")
    parser.add_argument("--codes-file")
    parser.add_argument("--ready-file")
    args = parser.parse_args()
    if args.loopback:
        if not args.run_dir:
            parser.error("--loopback needs --run-dir")
    elif not (args.cert and args.key and args.admin_socket):
        parser.error("world mode needs --cert, --key and --admin-socket")

    keys = sandbox_keys.load()
    if args.loopback:
        run_loopback(args, keys)
    else:
        run_world(args, keys)


if __name__ == "__main__":
    main()
