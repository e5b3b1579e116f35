"""Loads the sandbox's committed test key set (sandbox/keys/)."""

import dataclasses
import json
import os

from cryptography.hazmat.primitives import serialization


@dataclasses.dataclass
class KeySet:
    rsa_private: object  # envelope key pair
    body_iv: str  # 16 ASCII characters
    publisher_private: object  # P-256 key that signs endpoint records
    table_a: bytes
    table_b: bytes
    reality: dict
    ca_cert: str  # path
    ca_key: str  # path

    @property
    def record_key(self):
        return bytes(a ^ b for a, b in zip(self.table_a, self.table_b))

    def rsa_modulus_hex(self):
        n = self.rsa_private.public_key().public_numbers().n
        return format(n, "0256x")

    def publisher_x_hex(self):
        return format(self.publisher_private.public_key().public_numbers().x, "064x")

    def publisher_y_hex(self):
        return format(self.publisher_private.public_key().public_numbers().y, "064x")


def _read(folder, name):
    with open(os.path.join(folder, name), "rb") as f:
        return f.read()


def load(folder=None):
    folder = folder or os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "keys")
    table_a = bytes.fromhex(_read(folder, "record-key-table-a.hex").decode().strip())
    table_b = bytes.fromhex(_read(folder, "record-key-table-b.hex").decode().strip())
    body_iv = _read(folder, "body-iv.txt").decode().strip()
    if len(table_a) != 32 or len(table_b) != 32 or len(body_iv.encode()) != 16:
        raise ValueError("sandbox key set is malformed")
    return KeySet(
        rsa_private=serialization.load_pem_private_key(_read(folder, "envelope-rsa.pem"), None),
        body_iv=body_iv,
        publisher_private=serialization.load_pem_private_key(
            _read(folder, "publisher-p256.pem"), None),
        table_a=table_a,
        table_b=table_b,
        reality=json.loads(_read(folder, "reality.json")),
        ca_cert=os.path.join(folder, "ca.pem"),
        ca_key=os.path.join(folder, "ca.key"),
    )
