"""Proxy node configurations: v2ray servers in `node`, v2ray clients for the checks, and the Clash
subscription texts that describe the nodes (the link subscription and the official one)."""

import json

from topology import TOPOLOGY


def _q(text):
    # A JSON string is a valid YAML double-quoted scalar.
    return json.dumps(text, ensure_ascii=False)


def server_config(cert_file, key_file, t=TOPOLOGY):
    tls = {"certificates": [{"certificateFile": cert_file, "keyFile": key_file}],
           "alpn": ["http/1.1"]}
    return {
        "log": {"loglevel": "warning"},
        "inbounds": [
            {"tag": "trojan", "listen": t.node_addr, "port": t.trojan.port, "protocol": "trojan",
             "settings": {"clients": [{"password": t.trojan.secret}]},
             "streamSettings": {"network": "tcp", "security": "tls", "tlsSettings": tls}},
            {"tag": "ss", "listen": t.node_addr, "port": t.ss.port, "protocol": "shadowsocks",
             "settings": {"method": t.ss_cipher, "password": t.ss.secret, "network": "tcp,udp"}},
            {"tag": "vless-ws", "listen": t.node_addr, "port": t.vless_ws.port,
             "protocol": "vless",
             "settings": {"clients": [{"id": t.vless_ws.secret}], "decryption": "none"},
             "streamSettings": {"network": "ws", "security": "tls", "tlsSettings": tls,
                                "wsSettings": {"path": t.vless_ws_path}}},
        ],
        "outbounds": [{"tag": "direct", "protocol": "freedom"}],
    }


def client_outbound(kind, t=TOPOLOGY):
    """A v2ray client outbound for one sandbox node; TLS is verified against the trust store."""
    if kind == "trojan":
        return {"protocol": "trojan",
                "settings": {"servers": [{"address": t.trojan.host, "port": t.trojan.port,
                                          "password": t.trojan.secret}]},
                "streamSettings": {"network": "tcp", "security": "tls",
                                   "tlsSettings": {"serverName": t.trojan.host}}}
    if kind == "ss":
        return {"protocol": "shadowsocks",
                "settings": {"servers": [{"address": t.ss.host, "port": t.ss.port,
                                          "method": t.ss_cipher, "password": t.ss.secret}]}}
    if kind == "vless-ws":
        return {"protocol": "vless",
                "settings": {"vnext": [{"address": t.vless_ws.host, "port": t.vless_ws.port,
                                        "users": [{"id": t.vless_ws.secret,
                                                   "encryption": "none"}]}]},
                "streamSettings": {"network": "ws", "security": "tls",
                                   "tlsSettings": {"serverName": t.vless_ws.host},
                                   "wsSettings": {"path": t.vless_ws_path}}}
    raise ValueError(f"unknown node kind {kind!r}")


def client_config(kind, socks_port, t=TOPOLOGY):
    return {
        "log": {"loglevel": "warning"},
        "inbounds": [{"listen": "127.0.0.1", "port": socks_port, "protocol": "socks",
                      "settings": {"auth": "noauth", "udp": False}}],
        "outbounds": [client_outbound(kind, t)],
    }


def _trojan_entry(name, t):
    return [f"  - name: {_q(name)}", "    type: trojan", f"    server: {_q(t.trojan.host)}",
            f"    port: {t.trojan.port}", f"    password: {_q(t.trojan.secret)}",
            f"    sni: {_q(t.trojan.host)}", "    udp: true"]


def link_subscription(t=TOPOLOGY):
    """The Clash text a user imports from a link: one entry per working sandbox node, plus a
    Hong Kong entry (a home-direction node) on the Trojan server."""
    lines = ["# Tervane sandbox nodes", "mixed-port: 7890", "mode: rule", "proxies:"]
    lines += _trojan_entry(t.trojan.name, t)
    lines += [f"  - name: {_q(t.ss.name)}", "    type: ss", f"    server: {_q(t.ss.host)}",
              f"    port: {t.ss.port}", f"    cipher: {_q(t.ss_cipher)}",
              f"    password: {_q(t.ss.secret)}", "    udp: true"]
    lines += [f"  - name: {_q(t.vless_ws.name)}", "    type: vless",
              f"    server: {_q(t.vless_ws.host)}", f"    port: {t.vless_ws.port}",
              f"    uuid: {_q(t.vless_ws.secret)}", "    tls: true",
              f"    servername: {_q(t.vless_ws.host)}", "    network: ws", "    ws-opts:",
              f"      path: {_q(t.vless_ws_path)}", "      headers:",
              f"        Host: {_q(t.vless_ws.host)}"]
    lines += _trojan_entry("香港 Trojan 01", t)
    lines += ["proxy-groups:", "  - name: \"PROXY\"", "    type: select", "    proxies:"]
    lines += [f"      - {_q(n)}" for n in (t.trojan.name, t.ss.name, t.vless_ws.name,
                                            "香港 Trojan 01")]
    lines += ["rules:", "  - MATCH,PROXY"]
    return "\n".join(lines) + "\n"


def official_subscription(reality, t=TOPOLOGY):
    """The account's Clash text: two REALITY entries (the only kind the app keeps from it) and one
    Trojan entry that the app's REALITY filter drops."""

    def reality_entry(name):
        return [f"  - name: {_q(name)}", "    type: vless", f"    server: {_q(t.reality_host)}",
                f"    port: {t.reality_port}", f"    uuid: {_q(t.reality_uuid)}",
                "    network: tcp", "    tls: true", "    udp: true",
                "    flow: xtls-rprx-vision", f"    servername: {_q(t.reality_sni)}",
                "    client-fingerprint: chrome", "    reality-opts:",
                f"      public-key: {_q(reality['public-key'])}",
                f"      short-id: {_q(reality['short-id'])}"]

    lines = ["proxies:"]
    lines += reality_entry("日本 VLESS + REALITY + Vision")
    lines += reality_entry("香港 REALITY 01")
    lines += _trojan_entry(t.trojan.name, t)
    lines += ["proxy-groups:", "  - name: \"自动选择\"", "    type: url-test",
              f"    url: {_q(t.probe_https)}", "    interval: 300", "    proxies:",
              "      - \"日本 VLESS + REALITY + Vision\"", "      - \"香港 REALITY 01\""]
    return "\n".join(lines) + "\n"


if __name__ == "__main__":
    import sys
    if len(sys.argv) == 4 and sys.argv[1] == "server":
        json.dump(server_config(sys.argv[2], sys.argv[3]), sys.stdout, indent=2)
    elif len(sys.argv) == 4 and sys.argv[1] == "client":
        json.dump(client_config(sys.argv[2], int(sys.argv[3])), sys.stdout, indent=2)
    elif sys.argv[1:] == ["link"]:
        sys.stdout.write(link_subscription())
    else:
        sys.exit("usage: nodes.py server CERT KEY | client KIND SOCKS_PORT | link")
