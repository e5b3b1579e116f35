"""Endpoint records: the API prefix list, sealed with the record key and signed by the publisher.

A record is "tv1." followed by unpadded base64url of
    nonce (12) | AES-256-GCM ciphertext and tag | r (32) | s (32)
where the ciphertext seals the JSON {"s": serial, "a": [prefixes], "e": expiry seconds or absent}
with the associated data "tv1", and r, s sign "tv1" | nonce | ciphertext with ECDSA P-256 SHA-256.
"""

import base64
import json
import os

from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.hazmat.primitives.asymmetric.utils import decode_dss_signature
from cryptography.hazmat.primitives.ciphers.aead import AESGCM

PREFIX = "tv1."
AAD = b"tv1"


def config_json(description):
    """The plaintext map of one record description {"s", "a", "e"}; "e" is written only when set."""
    plain = {"s": description["s"], "a": list(description["a"])}
    if description.get("e") is not None:
        plain["e"] = description["e"]
    return plain


def seal_bytes(plaintext, record_key, signer, nonce=None):
    nonce = nonce or os.urandom(12)
    sealed = AESGCM(record_key).encrypt(nonce, plaintext, AAD)
    der = signer.sign(AAD + nonce + sealed, ec.ECDSA(hashes.SHA256()))
    r, s = decode_dss_signature(der)
    return nonce + sealed + r.to_bytes(32, "big") + s.to_bytes(32, "big")


def encode(sealed):
    return PREFIX + base64.urlsafe_b64encode(sealed).rstrip(b"=").decode()


def seal(description, keys):
    """One TXT text for a record description.

    Description forms:
      {"s": 3, "a": ["https://..."], "e": 1900000000}   a valid record
      {"raw": "any text"}                               published as given
      {"plaintext": "not json", ...}                    sealed and signed, but any plaintext
      {..., "corrupt_signature": true}                  a valid record with a signature bit flipped
      {..., "foreign_signer": true}                     signed by some other key
      {..., "foreign_record_key": true}                 properly signed, sealed with another key
    """
    if "raw" in description:
        return description["raw"]
    if "plaintext" in description:
        plaintext = description["plaintext"].encode()
    else:
        plaintext = json.dumps(config_json(description), separators=(",", ":")).encode()
    signer = keys.publisher_private
    record_key = keys.record_key
    if description.get("foreign_signer"):
        signer = ec.generate_private_key(ec.SECP256R1())
    if description.get("foreign_record_key"):
        record_key = os.urandom(32)
    sealed = bytearray(seal_bytes(plaintext, record_key, signer))
    if description.get("corrupt_signature"):
        sealed[-1] ^= 0x01
    return encode(bytes(sealed))
