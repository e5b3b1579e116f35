"""The sandbox world's fixed layout: addresses, host names, ports and node credentials.

Everything else (the world script, the service, the node and subscription configurations, the
checks) reads these values from here, so that a change is made in one place.

Run as a program, it prints the layout as shell assignments (`topology.py shell`).
"""

import dataclasses
import shlex
import sys


@dataclasses.dataclass(frozen=True)
class Node:
    name: str  # Clash entry name
    kind: str  # "trojan", "ss", "vless-ws"
    host: str
    port: int
    secret: str  # password or uuid


@dataclasses.dataclass(frozen=True)
class Topology:
    # Links: client <-> net and node <-> net; net routes between them and plays the internet.
    client_addr: str = "10.77.1.2"
    client_gw: str = "10.77.1.1"
    client_prefix: int = 24
    # IPv6 on the client's uplink only (documentation prefix): the engine must keep it out.
    client_addr6: str = "2001:db8:77:1::2"
    client_gw6: str = "2001:db8:77:1::1"
    client_prefix6: int = 64
    # The client's second uplink (eth1), without a default route until a test moves it there.
    client2_addr: str = "10.77.2.2"
    client2_gw: str = "10.77.2.1"
    client2_prefix: int = 24
    node_addr: str = "192.0.2.10"
    node_gw: str = "192.0.2.1"
    node_prefix: int = 24

    # Public resolvers the core configuration names; dnsmasq answers on all of them.
    resolvers: tuple = ("223.5.5.5", "119.29.29.29", "1.1.1.1", "8.8.8.8")

    # Host name -> address, answered by the sandbox resolvers.
    hosts: tuple = (
        ("api.tervane.test", "203.0.113.10"),
        ("api2.tervane.test", "203.0.113.11"),
        ("api3.tervane.test", "203.0.113.12"),
        ("speed.tervane.test", "203.0.113.20"),
        ("sub.tervane.test", "203.0.113.30"),
        ("echo.tervane.test", "203.0.113.80"),
        ("cn-echo.tervane.test", "114.114.114.114"),
        ("dns.alidns.com", "223.5.5.5"),
        ("doh.pub", "1.12.12.12"),
        ("cloudflare-dns.com", "1.1.1.1"),
        ("dns.google", "8.8.8.8"),
        ("cp.cloudflare.com", "104.16.132.229"),
        ("connect.rom.miui.com", "223.5.5.204"),
        ("node.tervane.test", "192.0.2.10"),
        ("reality.tervane.test", "192.0.2.10"),
    )

    service_origin: str = "https://api.tervane.test"
    # API hosts that also answer on another port (a prefix with an explicit port).
    extra_api_ports: tuple = (("api3.tervane.test", 8443),)
    config_host: str = "endpoints.tervane.test"
    doh_resolvers: tuple = (
        "https://dns.alidns.com/dns-query",
        "https://doh.pub/dns-query",
        "https://cloudflare-dns.com/dns-query",
        "https://dns.google/dns-query",
    )
    speed_host: str = "speed.tervane.test"
    sub_host: str = "sub.tervane.test"
    echo_host: str = "echo.tervane.test"
    cn_echo_host: str = "cn-echo.tervane.test"
    probe_https: str = "https://cp.cloudflare.com/generate_204"
    probe_http: str = "http://connect.rom.miui.com/generate_204"

    # Proxy servers in `node` (Debian's v2ray).
    trojan: Node = Node("日本 Trojan 01", "trojan", "node.tervane.test", 443,
                        "sandbox-trojan-password")
    ss: Node = Node("新加坡 SS 01", "ss", "192.0.2.10", 8388, "sandbox-ss-password")
    ss_cipher: str = "aes-128-gcm"
    vless_ws: Node = Node("美国 VLESS WS 01", "vless-ws", "node.tervane.test", 8443,
                          "6f3c1c52-5a7e-4c57-9b8e-2f0b7d1a4e11")
    vless_ws_path: str = "/tervane-ws"
    # REALITY entry of the official subscription: the shape only; nothing listens there.
    reality_host: str = "reality.tervane.test"
    reality_port: int = 2443
    reality_uuid: str = "0b9e4f2a-7c1d-4e3b-8a55-3d2c1f0e9a77"
    reality_sni: str = "www.example.com"

    def address_of(self, host):
        return dict(self.hosts)[host]

    def net_addresses(self):
        """Every address that lives on net's loopback (resolvers and destinations)."""
        seen = []
        for addr in list(self.resolvers) + [a for _, a in self.hosts]:
            if addr != self.node_addr and addr not in seen:
                seen.append(addr)
        return seen

    def api_hosts(self):
        return [h for h, _ in self.hosts if h.startswith("api")]


TOPOLOGY = Topology()


def shell_assignments(t=TOPOLOGY):
    values = {
        "CLIENT_ADDR": t.client_addr,
        "CLIENT_GW": t.client_gw,
        "CLIENT_PREFIX": t.client_prefix,
        "CLIENT_ADDR6": t.client_addr6,
        "CLIENT_GW6": t.client_gw6,
        "CLIENT_PREFIX6": t.client_prefix6,
        "CLIENT2_ADDR": t.client2_addr,
        "CLIENT2_GW": t.client2_gw,
        "CLIENT2_PREFIX": t.client2_prefix,
        "NODE_ADDR": t.node_addr,
        "NODE_GW": t.node_gw,
        "NODE_PREFIX": t.node_prefix,
        "NET_ADDRESSES": " ".join(t.net_addresses()),
        "RESOLVERS": " ".join(t.resolvers),
        "SERVICE_ORIGIN": t.service_origin,
        "EXTRA_API_ORIGINS": " ".join(f"https://{h}:{p}" for h, p in t.extra_api_ports),
        "CONFIG_HOST": t.config_host,
        "DOH_RESOLVERS": " ".join(t.doh_resolvers),
        "SPEED_HOST": t.speed_host,
        "SUB_HOST": t.sub_host,
        "ECHO_HOST": t.echo_host,
        "ECHO_ADDR": t.address_of(t.echo_host),
        "CN_ECHO_HOST": t.cn_echo_host,
        "CN_ECHO_ADDR": t.address_of(t.cn_echo_host),
        "PROBE_HTTPS": t.probe_https,
        "PROBE_HTTP": t.probe_http,
        "TROJAN_HOST": t.trojan.host,
        "TROJAN_PORT": t.trojan.port,
        "TROJAN_PASSWORD": t.trojan.secret,
        "SS_HOST": t.ss.host,
        "SS_PORT": t.ss.port,
        "SS_PASSWORD": t.ss.secret,
        "SS_CIPHER": t.ss_cipher,
        "VLESS_HOST": t.vless_ws.host,
        "VLESS_PORT": t.vless_ws.port,
        "VLESS_UUID": t.vless_ws.secret,
        "VLESS_WS_PATH": t.vless_ws_path,
    }
    return "".join(f"{k}={shlex.quote(str(v))}\n" for k, v in values.items())


if __name__ == "__main__":
    if sys.argv[1:] == ["shell"]:
        sys.stdout.write(shell_assignments())
    else:
        sys.exit("usage: topology.py shell")
