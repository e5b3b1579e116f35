"""DNS wire format, just what a DNS-over-HTTPS answerer needs: read a query, write an answer."""

import struct

TYPE_A = 1
TYPE_CNAME = 5
TYPE_TXT = 16
CLASS_IN = 1
RCODE_OK = 0
RCODE_FORMAT_ERROR = 1
RCODE_NAME_ERROR = 3


class Question:
    def __init__(self, ident, flags, name, qtype, qclass, raw):
        self.ident = ident
        self.flags = flags
        self.name = name  # lower case, without the final dot
        self.qtype = qtype
        self.qclass = qclass
        self.raw = raw  # the question section as received, echoed back in the answer


def parse_query(message):
    """Reads the first question of a query; raises ValueError on a malformed message."""
    if len(message) < 12:
        raise ValueError("short DNS header")
    ident, flags, qdcount = struct.unpack("!HHH", message[:6])
    if qdcount < 1:
        raise ValueError("no question")
    labels = []
    pos = 12
    while True:
        if pos >= len(message):
            raise ValueError("name runs past the message")
        length = message[pos]
        pos += 1
        if length == 0:
            break
        if length & 0xC0:
            raise ValueError("compressed name in a question")
        if pos + length > len(message):
            raise ValueError("label runs past the message")
        labels.append(message[pos:pos + length].decode("utf-8", "replace"))
        pos += length
    if pos + 4 > len(message):
        raise ValueError("question runs past the message")
    qtype, qclass = struct.unpack("!HH", message[pos:pos + 4])
    return Question(ident, flags, ".".join(labels).lower(), qtype, qclass, message[12:pos + 4])


def txt_rdata(text):
    """A TXT record's data: the text cut into character-strings of at most 255 bytes."""
    data = text.encode("utf-8")
    chunks = [data[i:i + 255] for i in range(0, len(data), 255)] or [b""]
    return b"".join(bytes([len(c)]) + c for c in chunks)


def encode_name(name):
    return b"".join(bytes([len(label)]) + label for label in name.encode().split(b".") if label) \
        + b"\0"


def answer_name(question, form):
    """How an answer names the question's owner: "pointer" (0xC00C, the question's name right
    after the header), "full" (labels written out) or "label_pointer" (the first label, then a
    pointer to the rest of the question's name)."""
    if form == "full":
        return encode_name(question.name)
    labels = question.name.split(".")
    if form == "label_pointer" and len(labels) > 1:
        first = labels[0].encode()
        return bytes([len(first)]) + first + struct.pack("!H", 0xC000 | (12 + 1 + len(first)))
    return struct.pack("!H", 0xC00C)


def build_response(question, rcode=RCODE_OK, answers=(), ttl=60, name_form="pointer"):
    """answers: (type, rdata bytes) pairs, all owned by the question's name."""
    # Response, same opcode and RD bit, recursion available.
    flags = 0x8000 | (question.flags & 0x7900) | 0x0080 | (rcode & 0xF)
    header = struct.pack("!HHHHHH", question.ident, flags, 1, len(answers), 0, 0)
    body = bytearray(question.raw)
    owner = answer_name(question, name_form)
    for rtype, rdata in answers:
        body += owner + struct.pack("!HHIH", rtype, CLASS_IN, ttl, len(rdata)) + rdata
    return header + bytes(body)


def build_format_error(message):
    ident = struct.unpack("!H", message[:2])[0] if len(message) >= 2 else 0
    return struct.pack("!HHHHHH", ident, 0x8000 | RCODE_FORMAT_ERROR, 0, 0, 0, 0)
