"""Test vectors made by the service's code with the sandbox keys, without a running world.

    vectors.py seal RECORD_JSON          one endpoint record text (description forms: endpoint_records.seal)
    vectors.py encrypt-body KEY TEXT   base64 of the envelope body encryption of TEXT
    vectors.py decrypt-key BASE64      the request key inside an "X-Client-Key" value
"""

import base64
import json
import os
import sys

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "lib"))

import endpoint_records  # noqa: E402
import envelope  # noqa: E402
import sandbox_keys  # noqa: E402
from cryptography.hazmat.primitives.asymmetric import padding  # noqa: E402


def main(args):
    keys = sandbox_keys.load()
    if len(args) == 2 and args[0] == "seal":
        print(endpoint_records.seal(json.loads(args[1]), keys))
    elif len(args) == 3 and args[0] == "encrypt-body":
        print(envelope.encrypt_body(args[2].encode(), args[1], keys.body_iv).decode())
    elif len(args) == 2 and args[0] == "decrypt-key":
        print(keys.rsa_private.decrypt(base64.b64decode(args[1]), padding.PKCS1v15()).decode())
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv[1:])
