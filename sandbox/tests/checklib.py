"""Client-side helpers for the sandbox checks, written apart from the service's own code: they
build requests from the public build settings only, as the app does, so that a mistake on one
side is not mirrored on the other."""

import base64
import hashlib
import http.client
import json
import os
import re
import secrets
import shlex
import socket
import ssl
import struct
import time
import urllib.parse

from cryptography.hazmat.primitives import hashes, padding as sym_padding
from cryptography.hazmat.primitives.asymmetric import ec, padding, rsa
from cryptography.hazmat.primitives.asymmetric.utils import encode_dss_signature
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
from cryptography.hazmat.primitives.ciphers.aead import AESGCM


HERE = os.path.dirname(os.path.abspath(__file__))
KEYS = os.path.join(HERE, "..", "keys")

# Trust for HTTPS requests: None uses the system's store (inside the world's client namespace it
# holds the sandbox CA); in loopback mode, the sandbox CA alone.
ssl_context = None


def load_state():
    path = os.environ.get("TERVANE_SANDBOX_STATE", "/run/tervane-sandbox/world.env")
    values = {}
    with open(path) as f:
        for line in f:
            if line.strip() and not line.startswith("#"):
                key, _, value = line.rstrip("\n").partition("=")
                parts = shlex.split(value)
                values[key] = parts[0] if parts else ""
    return values


def load_settings(path):
    """The CACHE STRING values of built-in-settings.cmake."""
    text = open(path).read()
    return {m.group(1): m.group(2) for m in re.finditer(r'set\((\w+) "([^"]*)" CACHE', text)}


class Settings:
    def __init__(self, values):
        self.origin = values["TERVANE_SERVICE_ORIGIN"]
        self.config_host = values["TERVANE_CONFIG_HOST"]
        self.resolvers = values["TERVANE_DOH_RESOLVERS"].split(";")
        modulus = int(values["TERVANE_SERVICE_RSA_MODULUS"], 16)
        self.rsa_public = rsa.RSAPublicNumbers(65537, modulus).public_key()
        self.body_iv = values["TERVANE_BODY_IV"].encode()
        self.publisher = ec.EllipticCurvePublicNumbers(
            int(values["TERVANE_PUBLISHER_KEY_X"], 16), int(values["TERVANE_PUBLISHER_KEY_Y"], 16),
            ec.SECP256R1()).public_key()
        a = bytes.fromhex(values["TERVANE_RECORD_KEY_TABLE_A"])
        b = bytes.fromhex(values["TERVANE_RECORD_KEY_TABLE_B"])
        self.record_key = bytes(x ^ y for x, y in zip(a, b))
        self.speed_host = values["TERVANE_SPEED_TEST_HOST"]


# --- HTTP -----------------------------------------------------------------------------------------


class Response:
    def __init__(self, status, headers, body, header_list=()):
        self.status = status
        self.headers = headers  # lower-case names
        self.body = body
        self.header_list = list(header_list)  # (name, value) as received, repeats included


def request(url, method="GET", headers=None, body=None, timeout=10):
    """One exchange; header values may be bytes (sent as they are, e.g. UTF-8)."""
    parts = urllib.parse.urlsplit(url)
    if parts.scheme == "https":
        conn = http.client.HTTPSConnection(parts.hostname, parts.port, timeout=timeout,
                                           context=ssl_context)
    else:
        conn = http.client.HTTPConnection(parts.hostname, parts.port, timeout=timeout)
    try:
        target = parts.path or "/"
        if parts.query:
            target += "?" + parts.query
        conn.request(method, target, body=body, headers=headers or {})
        answer = conn.getresponse()
        return Response(answer.status, {k.lower(): v for k, v in answer.getheaders()},
                        answer.read(), answer.getheaders())
    finally:
        conn.close()


def open_response(url, method="GET", headers=None, body=None, timeout=10):
    """Sends a request and returns (connection, response) once the head has arrived, for reading
    the body piece by piece; the caller closes the connection."""
    parts = urllib.parse.urlsplit(url)
    conn = http.client.HTTPSConnection(parts.hostname, parts.port, timeout=timeout,
                                       context=ssl_context)
    target = (parts.path or "/") + (f"?{parts.query}" if parts.query else "")
    conn.request(method, target, body=body, headers=headers or {})
    return conn, conn.getresponse()


class UnixConnection(http.client.HTTPConnection):
    def __init__(self, path):
        super().__init__("admin", timeout=10)
        self.socket_path = path

    def connect(self):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.connect(self.socket_path)


class Admin:
    def __init__(self, socket_path):
        self.path = socket_path

    def call(self, method, path, value=None):
        conn = UnixConnection(self.path)
        try:
            body = json.dumps(value) if value is not None else None
            conn.request(method, path, body=body, headers={"content-type": "application/json"})
            answer = conn.getresponse()
            data = json.loads(answer.read())
            if answer.status != 200:
                raise RuntimeError(f"admin {method} {path}: {answer.status} {data}")
            return data
        finally:
            conn.close()

    def settings(self, **changes):
        return self.call("POST", "/settings", changes)

    def wait_request(self, match, seconds=15):
        """The first logged request for which match(entry) holds, waiting for the service to
        note it (it notes the end of an answer after the client has seen it)."""
        deadline = time.monotonic() + seconds
        while True:
            for entry in self.call("GET", "/requests"):
                if match(entry):
                    return entry
            if time.monotonic() > deadline:
                raise AssertionError("no such request in the service's log")
            time.sleep(0.05)


class Target:
    """Where the checks send: the world (host names on their usual ports) or a service in
    loopback mode (127.0.0.1 and one port per host, from its ports.json)."""

    def __init__(self, settings, admin, codes_file, ports=None, link_subscription_url=None):
        self.ports = ports
        self.loopback = ports is not None
        self.admin = admin
        self.codes_file = codes_file
        self.settings = settings
        if self.loopback:
            settings.origin = self.base(urllib.parse.urlsplit(settings.origin).hostname)
            settings.resolvers = [self.url(r) for r in settings.resolvers]
        self.link_subscription_url = link_subscription_url or self.base("sub.tervane.test") + \
            "/clash"

    def base(self, host):
        """Scheme, host and port the client addresses for a sandbox host."""
        if self.loopback:
            return f"https://127.0.0.1:{self.ports[host]}"
        return f"https://{host}"

    def url(self, world_url):
        """A URL written with a sandbox host name, as the client addresses it."""
        parts = urllib.parse.urlsplit(world_url)
        if not self.loopback:
            return world_url
        return self.base(parts.hostname) + world_url[len(f"{parts.scheme}://{parts.netloc}"):]


def target():
    """The world named by TERVANE_SANDBOX_STATE, or the loopback service whose run directory
    TERVANE_SANDBOX_LOOPBACK names."""
    global ssl_context
    run_dir = os.environ.get("TERVANE_SANDBOX_LOOPBACK")
    if run_dir:
        with open(os.path.join(run_dir, "ports.json")) as f:
            ports = json.load(f)
        ssl_context = ssl.create_default_context(cafile=os.path.join(KEYS, "ca.pem"))
        settings = Settings(load_settings(os.path.join(KEYS, "built-in-settings.cmake")))
        return Target(settings, Admin(os.path.join(run_dir, "admin.sock")),
                      os.path.join(run_dir, "codes.json"), ports=ports)
    state = load_state()
    return Target(Settings(load_settings(state["BUILT_IN_SETTINGS"])),
                  Admin(state["ADMIN_SOCKET"]), state["CODES_FILE"],
                  link_subscription_url=state["LINK_SUBSCRIPTION_URL"])


# --- the envelope, client side --------------------------------------------------------------------

ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"


def identity(device_id, name="sandbox-check"):
    return (f"DEVICE_ID({device_id}) DEVICE_NAME({name}) DEVICE_TYPE(Linux) "
            f"PACKAGE_NAME(tervane_network_accelerator) VERSION(1.0.0) BUILDNUMBER(100)")


def new_device_id():
    return hashlib.md5(b"tervane:linux:" + secrets.token_bytes(16)).hexdigest()


def _aes(key, iv):
    return Cipher(algorithms.AES(key.encode()), modes.CBC(iv))


def encrypt_body(plain, key, iv):
    padder = sym_padding.PKCS7(128).padder()
    data = padder.update(plain) + padder.finalize()
    enc = _aes(key, iv).encryptor()
    return base64.b64encode(enc.update(data) + enc.finalize())


def decrypt_body(text, key, iv):
    dec = _aes(key, iv).decryptor()
    data = dec.update(base64.b64decode(text.strip())) + dec.finalize()
    unpadder = sym_padding.PKCS7(128).unpadder()
    return unpadder.update(data) + unpadder.finalize()


class ApiClient:
    """Sends API calls in the envelope, as the app does."""

    def __init__(self, settings, device_id, origin=None, device_name="sandbox-check"):
        self.s = settings
        self.device_id = device_id
        self.device_name = device_name
        self.origin = origin or settings.origin
        self.token = None

    def call(self, method, path, body=None, sign=None, timestamp=None, extra_headers=None):
        key = "".join(secrets.choice(ALPHABET) for _ in range(16))
        ts = str(timestamp if timestamp is not None else int(time.time()))
        headers = {
            # UTF-8 as the app sends it (http.client would write a text as ISO-8859-1).
            "x-user-agent": identity(self.device_id, self.device_name).encode(),
            "X-Client-Key": base64.b64encode(
                self.s.rsa_public.encrypt(key.encode(), padding.PKCS1v15())).decode(),
            "X-Client-Sign": sign or hashlib.md5(
                f"{self.device_id}_{ts}_{key}".encode()).hexdigest(),
            "X-Timestamp": ts,
        }
        if self.token:
            headers["token"] = self.token
        data = None
        if body is not None:
            headers["content-type"] = "text/plain; charset=utf-8"
            data = encrypt_body(json.dumps(body).encode(), key, self.s.body_iv)
        headers.update(extra_headers or {})
        answer = request(self.origin + path, method, headers, data)
        if answer.headers.get("x-server-sign") == "1":
            answer.body = decrypt_body(answer.body.decode(), key, self.s.body_iv)
        return answer

    def json(self, method, path, body=None, **kwargs):
        answer = self.call(method, path, body, **kwargs)
        if answer.status != 200:
            raise AssertionError(f"{path}: HTTP {answer.status} {answer.body[:200]!r}")
        return json.loads(answer.body)


# --- DNS-over-HTTPS and endpoint records, client side ---------------------------------------------


def txt_query(name):
    message = b"\x00\x00\x01\x00\x00\x01\x00\x00\x00\x00\x00\x00"
    for label in name.split("."):
        message += bytes([len(label)]) + label.encode()
    return message + b"\x00" + struct.pack("!HH", 16, 1)


def _skip_name(message, pos):
    while True:
        length = message[pos]
        if length == 0:
            return pos + 1
        if length & 0xC0 == 0xC0:
            return pos + 2
        pos += 1 + length


def txt_answers(message):
    if len(message) < 12 or message[3] & 0x0F:
        raise ValueError("DNS response error")
    qd, an = struct.unpack("!HH", message[4:8])
    pos = 12
    for _ in range(qd):
        pos = _skip_name(message, pos) + 4
    texts = []
    for _ in range(an):
        pos = _skip_name(message, pos)
        rtype, _, _, length = struct.unpack("!HHIH", message[pos:pos + 10])
        pos += 10
        if pos + length > len(message):
            raise ValueError("DNS response truncated")
        if rtype == 16:
            data, i = b"", pos
            while i < pos + length:
                data += message[i + 1:i + 1 + message[i]]
                i += 1 + message[i]
            texts.append(data.decode("utf-8", "replace"))
        pos += length
    return texts


def doh_lookup(resolver_url, name):
    query = base64.urlsafe_b64encode(txt_query(name)).rstrip(b"=").decode()
    return request(f"{resolver_url}?dns={query}", headers={"accept": "application/dns-message"})


class RecordError(Exception):
    pass


def decode_record(text, settings):
    if not text.startswith("tv1."):
        raise RecordError("not a record")
    body = text[4:]
    raw = base64.urlsafe_b64decode(body + "=" * (-len(body) % 4))
    if len(raw) < 92:
        raise RecordError("too short")
    nonce, sealed, r, s = raw[:12], raw[12:-64], raw[-64:-32], raw[-32:]
    signature = encode_dss_signature(int.from_bytes(r, "big"), int.from_bytes(s, "big"))
    try:
        settings.publisher.verify(signature, b"tv1" + nonce + sealed, ec.ECDSA(hashes.SHA256()))
    except Exception:
        raise RecordError("signature invalid")
    try:
        plain = AESGCM(settings.record_key).decrypt(nonce, sealed, b"tv1")
    except Exception:
        raise RecordError("cannot decrypt")
    return json.loads(plain)
