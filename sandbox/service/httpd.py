"""HTTP(S) front of the sandbox service: one handler that serves every host of the sandbox's
internet by its Host header, and the admin interface on a Unix socket."""

import base64
import binascii
import http.server
import json
import socket
import socketserver
import ssl
import struct
import time
import urllib.parse

import accounts
import api
import dns_wire
import endpoint_records

DOWN_LIMIT = 200 * 1000 * 1000  # the largest "/__down" answer
CHUNK = 64 * 1024


class HttpError(Exception):
    def __init__(self, status, text):
        super().__init__(text)
        self.status = status


class App:
    """What the handlers need: state, keys, layout and the subscription texts."""

    def __init__(self, world, keys, topology, link_text, official_text):
        self.world = world
        self.keys = keys
        self.t = topology
        self.link_text = link_text
        self.official_text = official_text
        self.hosts = dict(topology.hosts)
        self.doh_hosts = {urllib.parse.urlsplit(u).hostname for u in topology.doh_resolvers}
        self.probe_hosts = {urllib.parse.urlsplit(u).hostname
                            for u in (topology.probe_https, topology.probe_http)}
        self.echo_hosts = {topology.echo_host, topology.cn_echo_host}


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True
    request_queue_size = 128

    def __init__(self, address, app, tls_context=None):
        self.app = app
        self.tls_context = tls_context
        super().__init__(address, Handler)


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "tervane-sandbox"
    timeout = 60

    def setup(self):
        if self.server.tls_context is not None:
            # The handshake runs here, in the connection's own thread, so that a slow or broken
            # client never holds up the accepting thread.
            self.request.settimeout(10)
            self.request = self.server.tls_context.wrap_socket(self.request, server_side=True)
        super().setup()

    def handle(self):
        try:
            super().handle()
        except (ssl.SSLError, ConnectionError, TimeoutError, OSError):
            pass  # the peer went away or failed the handshake: nothing to answer

    def finish(self):
        try:
            super().finish()
        except OSError:
            pass
        # The server only closes the socket it accepted, which the TLS wrapper took over.
        self.request.close()

    def log_message(self, format, *args):
        pass

    def do_GET(self):
        self.dispatch()

    do_POST = do_PUT = do_DELETE = do_HEAD = do_GET

    @property
    def scheme(self):
        return "https" if self.server.tls_context is not None else "http"

    def dispatch(self):
        app = self.server.app
        host = (self.headers.get("Host") or "").rsplit(":", 1)[0].lower()
        parts = urllib.parse.urlsplit(self.path)
        path = parts.path or "/"
        url = f"{self.scheme}://{host}{path}"

        rule = app.world.take_failure(url)
        if rule:
            if rule.get("delay"):
                time.sleep(float(rule["delay"]))
            if rule.get("drop"):
                self.drain_body()
                return self.drop()
            if rule.get("status"):
                self.drain_body()
                status = int(rule["status"])
                return self.send(status, f"sandbox failure switch: {status}\n".encode(),
                                 {"content-type": "text/plain"})

        try:
            if host in app.doh_hosts and path == "/dns-query":
                return self.serve_doh(parts.query)
            if host in app.probe_hosts and path == "/generate_204":
                self.drain_body()
                return self.send(204, b"")
            if host in app.echo_hosts:
                return self.serve_echo(path)
            if host == app.t.speed_host and path == "/__down":
                return self.serve_down(parts.query)
            if host == app.t.speed_host and path == "/__up":
                return self.serve_up()
            if host == app.t.sub_host:
                return self.serve_subscription_host(path)
            if host.startswith("api") and host in app.hosts and "/jiasu/" in path:
                subpath = path[path.index("/jiasu/") + len("/jiasu/"):]
                answer = api.handle(app.world, app.keys, app.official_text, self.command,
                                    subpath, self.headers, self.read_body(), host)
                return self.send(answer.status, answer.body, answer.headers)
            self.drain_body()
            self.send(404, b"not found\n", {"content-type": "text/plain"})
        except HttpError as e:
            self.close_connection = True  # the rest of a refused body may still be unread
            self.send(e.status, (str(e) + "\n").encode(), {"content-type": "text/plain"})

    # --- request and answer plumbing

    def body_chunks(self):
        """The request body, piece by piece (Content-Length or chunked)."""
        if "chunked" in (self.headers.get("Transfer-Encoding") or "").lower():
            while True:
                size_line = self.rfile.readline(1024)
                try:
                    size = int(size_line.split(b";")[0].strip(), 16)
                except ValueError:
                    raise HttpError(400, "bad chunk size")
                if size == 0:
                    while self.rfile.readline(1024) not in (b"\r\n", b"\n", b""):
                        pass
                    return
                remaining = size
                while remaining:
                    data = self.rfile.read(min(CHUNK, remaining))
                    if not data:
                        raise HttpError(400, "body ends early")
                    remaining -= len(data)
                    yield data
                self.rfile.readline(16)
        else:
            remaining = int(self.headers.get("Content-Length") or 0)
            while remaining > 0:
                data = self.rfile.read(min(CHUNK, remaining))
                if not data:
                    raise HttpError(400, "body ends early")
                remaining -= len(data)
                yield data

    def read_body(self, limit=4 * 1024 * 1024):
        body = bytearray()
        for data in self.body_chunks():
            body += data
            if len(body) > limit:
                raise HttpError(413, "body too large")
        return bytes(body)

    def drain_body(self):
        for _ in self.body_chunks():
            pass

    def send(self, status, body, headers=None):
        self.send_response(status)
        headers = dict(headers or {})
        for name, value in headers.items():
            self.send_header(name, value)
        if status not in (204, 304):
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD" and status not in (204, 304):
            self.wfile.write(body)

    def drop(self):
        """Ends the connection without an answer, with a reset where the socket allows."""
        self.close_connection = True
        raw = self.connection
        try:
            raw.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        except OSError:
            pass
        # Closing without unwrap() sends no TLS close_notify: the peer sees a plain reset.
        raw.close()

    # --- the hosts

    def serve_echo(self, path):
        self.drain_body()
        source, port = self.client_address[0], self.client_address[1]
        if path == "/json":
            body = json.dumps({"ip": source, "port": port, "host": self.headers.get("Host"),
                               "scheme": self.scheme, "method": self.command,
                               "path": self.path}).encode()
            return self.send(200, body, {"content-type": "application/json"})
        self.send(200, (source + "\n").encode(), {"content-type": "text/plain"})

    def serve_down(self, query):
        self.drain_body()
        values = urllib.parse.parse_qs(query).get("bytes", ["0"])
        try:
            size = int(values[0])
        except ValueError:
            raise HttpError(400, "bytes must be a number")
        if size < 0 or size > DOWN_LIMIT:
            raise HttpError(400, f"bytes must lie between 0 and {DOWN_LIMIT}")
        self.send_response(200)
        self.send_header("content-type", "application/octet-stream")
        self.send_header("cache-control", "no-store")
        self.send_header("Content-Length", str(size))
        self.end_headers()
        if self.command == "HEAD":
            return
        block = bytes(CHUNK)
        while size:
            n = min(size, CHUNK)
            self.wfile.write(block[:n])
            size -= n

    def serve_up(self):
        received = 0
        for data in self.body_chunks():
            received += len(data)
        self.send(200, json.dumps({"received": received}).encode(),
                  {"content-type": "application/json"})

    def serve_subscription_host(self, path):
        self.drain_body()
        app = self.server.app
        with app.world.lock:
            page = app.world.settings["pages"].get(path)
        if page is not None:
            body = page["body"].encode() if "body" in page else b"#" * int(page.get("size", 0))
            return self.send(int(page.get("status", 200)), body, page.get("headers"))
        if path in ("/clash", "/clash.yaml"):
            return self.send(200, app.link_text.encode(),
                             {"content-type": "text/yaml; charset=utf-8"})
        self.send(404, b"not found\n", {"content-type": "text/plain"})

    def serve_doh(self, query):
        app = self.server.app
        if self.command == "POST":
            message = self.read_body(65535)
        else:
            self.drain_body()
            text = urllib.parse.parse_qs(query).get("dns", [""])[0]
            try:
                message = base64.urlsafe_b64decode(text + "=" * (-len(text) % 4))
            except (binascii.Error, ValueError):
                raise HttpError(400, "dns parameter is not base64url")
        try:
            question = dns_wire.parse_query(message)
        except ValueError:
            return self.send(200, dns_wire.build_format_error(message),
                             {"content-type": "application/dns-message"})
        self.send(200, dns_answer(app, question), {"content-type": "application/dns-message",
                                                   "cache-control": "max-age=0"})


def dns_answer(app, question):
    name = question.name
    if name == app.t.config_host:
        if question.qtype != dns_wire.TYPE_TXT:
            return dns_wire.build_response(question)
        with app.world.lock:
            descriptions = list(app.world.settings["records"])
        texts = [endpoint_records.seal(description, app.keys) for description in descriptions]
        return dns_wire.build_response(
            question, answers=[(dns_wire.TYPE_TXT, dns_wire.txt_rdata(t)) for t in texts])
    if name in app.hosts:
        if question.qtype != dns_wire.TYPE_A:
            return dns_wire.build_response(question)
        return dns_wire.build_response(
            question, answers=[(dns_wire.TYPE_A, socket.inet_aton(app.hosts[name]))])
    return dns_wire.build_response(question, rcode=dns_wire.RCODE_NAME_ERROR)


# --- admin interface (Unix socket; reachable from every namespace, never from the network)


class AdminServer(socketserver.ThreadingMixIn, socketserver.UnixStreamServer):
    daemon_threads = True

    def __init__(self, path, app):
        self.app = app
        super().__init__(path, AdminHandler)


class AdminHandler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def address_string(self):
        return "admin"

    def log_message(self, format, *args):
        pass

    def do_GET(self):
        self.dispatch()

    do_POST = do_PUT = do_PATCH = do_GET

    def answer(self, status, value):
        body = (json.dumps(value, ensure_ascii=False, indent=1) + "\n").encode()
        self.send_response(status)
        self.send_header("content-type", "application/json; charset=utf-8")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def dispatch(self):
        world = self.server.app.world
        length = int(self.headers.get("Content-Length") or 0)
        raw = self.rfile.read(length) if length else b""
        try:
            body = json.loads(raw) if raw.strip() else {}
        except ValueError:
            return self.answer(400, {"error": "body is not JSON"})
        path = urllib.parse.urlsplit(self.path).path
        try:
            if path == "/state" and self.command == "GET":
                return self.answer(200, world.snapshot())
            if path == "/settings" and self.command in ("POST", "PATCH", "PUT"):
                world.update_settings(body)
                return self.answer(200, world.snapshot()["settings"])
            if path == "/reset" and self.command == "POST":
                world.reset()
                return self.answer(200, {"reset": True})
            if path == "/users" and self.command == "POST":
                with world.lock:
                    uid = accounts.create_user(world.accounts, body["email"], body["password"])
                    world.save()
                return self.answer(200, {"id": uid})
            if path == "/expire-tokens" and self.command == "POST":
                with world.lock:
                    count = accounts.expire_tokens(world.accounts, body.get("user_id"))
                    world.save()
                return self.answer(200, {"expired": count})
            if path == "/codes" and self.command == "GET":
                return self.answer(200, world.snapshot()["accounts"]["codes"])
            if path == "/requests" and self.command == "GET":
                with world.lock:
                    return self.answer(200, list(world.requests))
            if path == "/requests/clear" and self.command == "POST":
                with world.lock:
                    world.requests.clear()
                return self.answer(200, {"cleared": True})
            if path == "/records/preview" and self.command == "GET":
                with world.lock:
                    descriptions = list(world.settings["records"])
                keys = self.server.app.keys
                return self.answer(200, [endpoint_records.seal(s, keys) for s in descriptions])
        except (KeyError, ValueError, TypeError) as e:
            return self.answer(400, {"error": str(e)})
        self.answer(404, {"error": f"no admin call {self.command} {path}"})
