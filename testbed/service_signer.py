"""The update service's reply signature made apart from the launcher and from the reference
service: python3-nacl over the seed of a secret key file made by the stock minisign without a
password (minisign -G -W). The tests and the tampering proxy's signing mode share it.

The secret key file is two lines, the second the base64 of: "Ed", kdf (two zero bytes without
a password), checksum algorithm "B2", salt (32), opslimit (8), memlimit (8), then key id (8),
secret key (64: seed and public half) and checksum (32). Debian's minisign leaves the checksum
zero in a key without a password; only the key id and the seed count here."""
import base64

import nacl.signing

HEADER = "X-Corvane-Signature"
CONTEXT = b"corvane-service-v1"


def read_secret_key(key_file):
    """The key id (8 bytes, as stored) and the Ed25519 signing key of a minisign secret key file."""
    with open(key_file) as f:
        blob = base64.b64decode(f.read().splitlines()[1])
    return blob[54:62], nacl.signing.SigningKey(blob[62:94])


def signature_value(key_file, target, body):
    """The X-Corvane-Signature value for body sent in answer to the request target: the key id's
    16 hexadecimal digits (little-endian, as minisign prints it), a colon and the standard base64
    of the signature over "corvane-service-v1" NUL target NUL body."""
    key_id, signer = read_secret_key(key_file)
    message = CONTEXT + b"\0" + target.encode("latin-1") + b"\0" + body
    return "%016X:%s" % (int.from_bytes(key_id, "little"), base64.b64encode(signer.sign(message).signature).decode())
