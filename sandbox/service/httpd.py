"""HTTP(S) front of the sandbox service: one handler that serves every host of the sandbox's
internet by its Host header, and the admin interface on a Unix socket."""

import base64
import binascii
import fcntl
import http.server
import json
import select
import socket
import socketserver
import ssl
import struct
import termios
import time
import urllib.parse

import accounts
import api
import dns_wire
import endpoint_records

DOWN_LIMIT = 200 * 1000 * 1000  # the largest "/__down" answer
CHUNK = 64 * 1024


# A TLS alert record: fatal handshake_failure.
HANDSHAKE_FAILURE_ALERT = b"\x15\x03\x03\x00\x02\x02\x28"


class HttpError(Exception):
    def __init__(self, status, text):
        super().__init__(text)
        self.status = status


class ClientDropped(Exception):
    """The client closed its connection before the answer was complete."""


class ServerCut(Exception):
    """A failure rule ended the connection with a reset in the middle of the answer."""


class Headers:
    """Request headers, names case-insensitive, values read as the UTF-8 the clients send
    (http.server decodes them as ISO-8859-1, which garbles any non-ASCII name)."""

    def __init__(self, message):
        self._items = [(name.lower(), value.encode("latin-1", "replace").decode("utf-8", "replace"))
                       for name, value in message.items()]

    def get(self, name, default=None):
        name = name.lower()
        for key, value in self._items:
            if key == name:
                return value
        return default


class App:
    """What the handlers need: state, keys, layout and the subscription texts."""

    def __init__(self, world, keys, topology, link_text, official_text, loopback=False):
        self.world = world
        # Loopback mode: every host has its own port on 127.0.0.1, and URLs are named as the
        # client addresses them, https://127.0.0.1:PORT/path.
        self.loopback = loopback
        self.keys = keys
        self.t = topology
        self.link_text = link_text
        self.official_text = official_text
        self.hosts = dict(topology.hosts)
        self.doh_hosts = {urllib.parse.urlsplit(u).hostname for u in topology.doh_resolvers}
        self.probe_hosts = {urllib.parse.urlsplit(u).hostname
                            for u in (topology.probe_https, topology.probe_http)}
        self.echo_hosts = {topology.echo_host, topology.cn_echo_host}
        self.host_by_address = {}
        for host, address in topology.hosts:
            self.host_by_address.setdefault(address, host)

    def urls(self, scheme, host, port, path):
        """The URLs a request is known by, for the failure rules; the first is the one logged."""
        if self.loopback:
            return [f"{scheme}://127.0.0.1:{port}{path}", f"{scheme}://{host}{path}"]
        default = 443 if scheme == "https" else 80
        origin = f"{scheme}://{host}" + (f":{port}" if port != default else "")
        return [origin + path]


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True
    request_queue_size = 128

    def __init__(self, address, app, tls_context=None, served_host=None):
        self.app = app
        self.tls_context = tls_context
        # Loopback mode: the host this socket plays, whatever the Host header says.
        self.served_host = served_host
        super().__init__(address, Handler)

    @property
    def port(self):
        return self.server_address[1]


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "tervane-sandbox"
    timeout = 60

    def setup(self):
        self.refused = False
        if self.server.tls_context is not None:
            self.request.settimeout(10)
            if self.handshake_refused():
                self.refused = True
            else:
                # The handshake runs here, in the connection's own thread, so that a slow or
                # broken client never holds up the accepting thread.
                self.request = self.server.tls_context.wrap_socket(self.request, server_side=True)
        super().setup()

    def handshake_refused(self):
        """Applies a "tls_fail" rule: reads the ClientHello and answers a fatal alert."""
        app = self.server.app
        host = self.server.served_host or app.host_by_address.get(self.request.getsockname()[0])
        if host is None:
            return False
        rule = app.world.take_failure(app.urls("https", host, self.server.port, "/"),
                                      connection=True)
        if rule is None:
            return False
        app.world.log_request({"at": time.time(), "host": host, "port": self.server.port,
                               "url": app.urls("https", host, self.server.port, "/")[0],
                               "tls_failed": True, "failure": rule})
        try:
            self.request.recv(16384)
            self.request.sendall(HANDSHAKE_FAILURE_ALERT)
        except OSError:
            pass
        return True

    def handle(self):
        if self.refused:
            return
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
        self.request_headers = Headers(self.headers)
        host = self.server.served_host or \
            (self.request_headers.get("Host") or "").rsplit(":", 1)[0].lower()
        parts = urllib.parse.urlsplit(self.path)
        path = parts.path or "/"
        urls = app.urls(self.scheme, host, self.server.port, path)
        self.entry = app.world.log_request({
            "at": time.time(), "host": host, "port": self.server.port, "method": self.command,
            "path": path, "query": parts.query, "url": urls[0]})
        self.fault = app.world.take_failure(urls) or {}
        self.body_size = None
        self.body_sent = 0
        self.stalled = False
        if self.fault:
            app.world.note(self.entry, failure=self.fault)
        try:
            self.answer(app, host, path, parts.query)
            app.world.note(self.entry, client_dropped=False)
        except ServerCut:
            app.world.note(self.entry, client_dropped=False, cut=True)
        except (ClientDropped, ssl.SSLError, ConnectionError, TimeoutError, OSError):
            self.close_connection = True
            app.world.note(self.entry, client_dropped=True)

    def answer(self, app, host, path, query):
        rule = self.fault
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
                return self.serve_doh(host, query)
            if host in app.probe_hosts and path == "/generate_204":
                self.drain_body()
                return self.send(204, b"")
            if host in app.echo_hosts:
                return self.serve_echo(path)
            if host == app.t.speed_host and path == "/__down":
                return self.serve_down(query)
            if host == app.t.speed_host and path == "/__up":
                return self.serve_up()
            if host == app.t.sub_host:
                return self.serve_subscription_host(path)
            if host.startswith("api") and host in app.hosts and "/jiasu/" in path:
                subpath = path[path.index("/jiasu/") + len("/jiasu/"):]
                answer = api.handle(app.world, app.keys, app.official_text, self.command,
                                    subpath, query, self.request_headers, self.read_body(),
                                    self.entry, self.fault.get("undecryptable"))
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
        """Sends an answer; header names are case-insensitive and a given header replaces the
        default one (Content-Length included)."""
        headers = {k.lower(): v for k, v in (headers or {}).items()}
        if status not in (204, 304):
            headers.setdefault("content-length", str(len(body)))
        self.send_head(status, headers, len(body))
        if self.command != "HEAD" and status not in (204, 304):
            self.write_body(body)

    def send_head(self, status, headers, body_size):
        self.server.app.world.note(self.entry, status=status)
        self.send_response(status)
        for name, value in headers.items():
            self.send_header(name, value)
        self.end_headers()
        self.body_size = body_size
        if "reset_after" in self.fault and self.reset_point() <= 0:
            self.cut()

    # --- answer delivery with the body faults of a failure rule

    def reset_point(self):
        """Body bytes sent before a "reset_after" rule cuts: never the whole body."""
        point = int(self.fault["reset_after"])
        if self.body_size is not None:
            point = min(point, self.body_size - 1)
        return point

    def write_body(self, data):
        view = memoryview(data)
        rule = self.fault
        pos = 0
        while pos < len(view):
            n = len(view) - pos
            if "reset_after" in rule:
                left = self.reset_point() - self.body_sent
                if left <= 0:
                    self.cut()
                n = min(n, left)
            if "stall" in rule and not self.stalled:
                before = int(rule.get("stall_after", 0)) - self.body_sent
                if before <= 0:
                    self.stalled = True
                    self.pause(float(rule["stall"]))
                    continue
                n = min(n, before)
            if "trickle" in rule:
                n = min(n, int(rule.get("trickle_bytes", 1)))
            self.wfile.write(view[pos:pos + n])
            pos += n
            self.body_sent += n
            if "trickle" in rule:
                self.pause(float(rule["trickle"]))

    def pause(self, seconds):
        """Sends nothing for a while, noticing a client that closes its connection meanwhile
        (a waiting HTTP/1.1 client sends nothing, so anything readable is its close)."""
        deadline = time.monotonic() + seconds
        raw = self.connection
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                return
            pending = isinstance(raw, ssl.SSLSocket) and raw.pending()
            if not pending and not select.select([raw], [], [], left)[0]:
                continue
            raw.settimeout(0.5)
            try:
                data = raw.recv(4096)
            except (ssl.SSLWantReadError, socket.timeout):
                continue
            except (ssl.SSLError, OSError):
                raise ClientDropped()
            finally:
                raw.settimeout(self.timeout)
            if not data:
                raise ClientDropped()

    def cut(self):
        # A reset discards what is still queued for sending: let the peer acknowledge the part
        # of the body already written first, so that it is the reset that cuts the answer.
        deadline = time.monotonic() + 5
        while time.monotonic() < deadline:
            queued = struct.unpack("i", fcntl.ioctl(self.connection.fileno(), termios.TIOCOUTQ,
                                                    b"\0\0\0\0"))[0]
            if queued == 0:
                break
            time.sleep(0.01)
        self.drop()
        raise ServerCut()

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
            body = json.dumps({"ip": source, "port": port, "host": self.request_headers.get("Host"),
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
        self.send_head(200, {"content-type": "application/octet-stream",
                             "cache-control": "no-store", "content-length": str(size)}, size)
        if self.command == "HEAD":
            return
        block = bytes(CHUNK)
        while size:
            n = min(size, CHUNK)
            self.write_body(block[:n])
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

    def serve_doh(self, host, query):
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
        message = dns_answer(app, question, host, self.fault)
        self.send(200, message, {"content-type": "application/dns-message",
                                 "cache-control": "max-age=0"})


def resolver_records(app, resolver_host):
    """The record descriptions a resolver answers: its own set, or the common one."""
    with app.world.lock:
        own = app.world.settings["records_by_resolver"].get(resolver_host)
        return list(own if own is not None else app.world.settings["records"])


def dns_answer(app, question, resolver_host, fault):
    """The DoH answer, broken as a failure rule's "dns" says: "short" (under 12 bytes), "rcode"
    (the answers with a non-zero response code), "truncated" (the last answer's data runs past
    the end), "mixed" (A and CNAME answers around the TXT ones), "full_names" /
    "label_pointer" (answer names written out, or a label followed by a pointer)."""
    kind = fault.get("dns")
    name = question.name
    rcode = int(fault.get("rcode", 2)) if kind == "rcode" else dns_wire.RCODE_OK
    form = {"full_names": "full", "label_pointer": "label_pointer"}.get(kind, "pointer")
    answers = []
    if name == app.t.config_host:
        if question.qtype == dns_wire.TYPE_TXT:
            texts = [endpoint_records.seal(d, app.keys) for d in resolver_records(app,
                                                                                  resolver_host)]
            answers = [(dns_wire.TYPE_TXT, dns_wire.txt_rdata(t)) for t in texts]
            if kind == "mixed":
                mixed = [(dns_wire.TYPE_A, socket.inet_aton("203.0.113.99"))]
                for answer in answers:
                    mixed += [answer, (dns_wire.TYPE_CNAME,
                                       dns_wire.encode_name("other." + app.t.config_host))]
                answers = mixed
    elif name in app.hosts:
        if question.qtype == dns_wire.TYPE_A:
            answers = [(dns_wire.TYPE_A, socket.inet_aton(app.hosts[name]))]
    else:
        rcode = rcode or dns_wire.RCODE_NAME_ERROR
    message = dns_wire.build_response(question, rcode=rcode, answers=answers, name_form=form)
    if kind == "short":
        return message[:7]
    if kind == "truncated":
        return message[:-5] if answers else message[:len(message) - 1]
    return message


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
                return self.answer(200, world.request_log())
            if path == "/requests/clear" and self.command == "POST":
                with world.lock:
                    world.requests.clear()
                return self.answer(200, {"cleared": True})
            if path == "/records/preview" and self.command == "GET":
                query = urllib.parse.parse_qs(urllib.parse.urlsplit(self.path).query)
                descriptions = resolver_records(self.server.app, query.get("resolver", [""])[0])
                keys = self.server.app.keys
                return self.answer(200, [endpoint_records.seal(s, keys) for s in descriptions])
        except (KeyError, ValueError, TypeError) as e:
            return self.answer(400, {"error": str(e)})
        self.answer(404, {"error": f"no admin call {self.command} {path}"})
