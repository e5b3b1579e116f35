"""The service side of the API envelope.

A request carries a fresh 16-character request key, RSA-encrypted (PKCS #1 v1.5) in
"X-Client-Key"; "X-Client-Sign" is md5(deviceId "_" timestamp "_" key) in lower-case hex, with the
device id taken from the identity header "x-user-agent"; "X-Timestamp" is Unix seconds. A body is
base64 of AES-128-CBC/PKCS #7 under the request key and the fixed body IV. Answers are encrypted
the same way and marked with "x-server-sign: 1".
"""

import base64
import binascii
import hashlib
import re
import time

from cryptography.hazmat.primitives import padding as sym_padding
from cryptography.hazmat.primitives.asymmetric import padding
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

# How far a request's timestamp may lie from the service's clock by default. The window is our
# own guess at the real service's rule (setting "clock_skew").
MAX_CLOCK_SKEW_SECONDS = 300
_DEVICE_ID = re.compile(r"DEVICE_ID\((.*?)\)")
_KEY = re.compile(r"^[A-Za-z0-9]{16}$")


class EnvelopeError(Exception):
    """The request's envelope is missing or wrong; the text says which part."""


def device_id(agent):
    match = _DEVICE_ID.search(agent or "")
    return match.group(1) if match else ""


def _cipher(key, iv):
    return Cipher(algorithms.AES(key.encode()), modes.CBC(iv.encode()))


def encrypt_body(plaintext, key, iv):
    padder = sym_padding.PKCS7(128).padder()
    padded = padder.update(plaintext) + padder.finalize()
    encryptor = _cipher(key, iv).encryptor()
    return base64.b64encode(encryptor.update(padded) + encryptor.finalize())


def undecryptable_body(key, iv):
    """Base64 of one AES block that decrypts, under the right key, to a block ending in 0x00:
    never valid PKCS #7 padding."""
    encryptor = _cipher(key, iv).encryptor()
    return base64.b64encode(encryptor.update(b"not an answer\0\0\0") + encryptor.finalize())


def decrypt_body(text, key, iv):
    try:
        raw = base64.b64decode(text.strip(), validate=True)
    except (binascii.Error, ValueError) as e:
        raise EnvelopeError("body is not base64") from e
    if not raw or len(raw) % 16:
        raise EnvelopeError("body is not a whole number of AES blocks")
    decryptor = _cipher(key, iv).decryptor()
    padded = decryptor.update(raw) + decryptor.finalize()
    unpadder = sym_padding.PKCS7(128).unpadder()
    try:
        return unpadder.update(padded) + unpadder.finalize()
    except ValueError as e:
        raise EnvelopeError("body does not decrypt") from e


class OpenedRequest:
    def __init__(self, key, device, timestamp, body):
        self.key = key
        self.device_id = device
        self.timestamp = timestamp
        self.body = body  # decrypted bytes (empty without a body)


def open_request(headers, body, keys, now=None, max_skew=MAX_CLOCK_SKEW_SECONDS):
    """Checks the envelope headers and decrypts the body. headers: case-insensitive mapping;
    max_skew None leaves the timestamp's distance from the clock unchecked."""
    encrypted_key = headers.get("X-Client-Key")
    sign = headers.get("X-Client-Sign")
    timestamp = headers.get("X-Timestamp")
    if not encrypted_key or not sign or not timestamp:
        raise EnvelopeError("missing envelope headers")
    try:
        key = keys.rsa_private.decrypt(base64.b64decode(encrypted_key, validate=True),
                                       padding.PKCS1v15()).decode("utf-8")
    except Exception as e:  # any failure of base64, RSA or UTF-8 means the same to the client
        raise EnvelopeError("X-Client-Key does not decrypt") from e
    if not _KEY.match(key):
        raise EnvelopeError("request key has the wrong form")
    if not re.fullmatch(r"[0-9]+", timestamp):
        raise EnvelopeError("X-Timestamp is not a number")
    now = time.time() if now is None else now
    if max_skew is not None and abs(int(timestamp) - now) > max_skew:
        raise EnvelopeError("X-Timestamp is too far from the service's clock")
    device = device_id(headers.get("x-user-agent"))
    expected = hashlib.md5(f"{device}_{timestamp}_{key}".encode()).hexdigest()
    if sign != expected:
        raise EnvelopeError("X-Client-Sign does not match")
    plain = decrypt_body(body.decode("latin-1"), key, keys.body_iv) if body else b""
    return OpenedRequest(key, device, timestamp, plain)
