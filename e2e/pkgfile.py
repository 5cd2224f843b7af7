"""Writes installer packages for the end-to-end fixtures: a stub followed by
the header, the entry count, the entry table, the data blocks and the
trailer, and the damaged variants the reader must refuse.

This is a second, independent writer of the layout (the tools have their
own); the scenarios thus also check that the two agree on the bytes.
"""

import struct

HEADER_SIZE = 1244
ENTRY_SIZE = 276
SKIP_FLAG = 0x01000000

# (field, offset, width) of the header's texts.
HEADER_TEXTS = [
    ("title", 0, 182),
    ("description", 182, 362),
    ("program", 544, 260),
    ("arguments", 804, 260),
    ("host", 1064, 128),
    ("maker", 1196, 21),
    ("package_id", 1217, 21),
]


def cp932(text):
    return text.encode("cp932") if isinstance(text, str) else bytes(text)


def make_header(texts):
    header = bytearray(HEADER_SIZE)
    for field, offset, width in HEADER_TEXTS:
        raw = cp932(texts.get(field, ""))
        if len(raw) >= width:
            raise ValueError(f"header text {field} does not fit {width - 1} bytes")
        header[offset:offset + len(raw)] = raw
    return bytes(header)


def make_entry(path, packed, size, flags=0, reserved=0):
    raw = cp932(path)
    if len(raw) >= 260:
        raise ValueError(f"entry path does not fit 259 bytes: {path!r}")
    return raw.ljust(260, b"\0") + struct.pack("<IIII", packed, size, reserved, flags)


def entry_data(spec, base_dir=None):
    """The bytes of one entry spec: text (cp932), hex, or a file."""
    if "text" in spec:
        return cp932(spec["text"])
    if "hex" in spec:
        return bytes.fromhex(spec["hex"])
    if "file" in spec:
        import os
        path = spec["file"]
        if base_dir and not os.path.isabs(path):
            path = os.path.join(base_dir, path)
        with open(path, "rb") as f:
            return f.read()
    if "repeat" in spec:  # {"repeat": "ab", "count": 1000}
        return cp932(spec["repeat"]) * int(spec.get("count", 1))
    return b""


def assemble(stub, texts, entries, base_dir=None):
    """stub bytes + package; entries are dicts (path, data spec, optional
    flags, skip, size, block_hex)."""
    table = bytearray()
    blocks = bytearray()
    for e in entries:
        data = bytes.fromhex(e["block_hex"]) if "block_hex" in e else entry_data(e, base_dir)
        flags = int(e.get("flags", 0)) | (SKIP_FLAG if e.get("skip") else 0)
        size = int(e.get("size", len(data)))
        table += make_entry(e["path"], len(data), size, flags, int(e.get("reserved", 0)))
        blocks += data
    offset = len(stub)
    body = make_header(texts) + struct.pack("<I", len(entries)) + bytes(table) + bytes(blocks)
    return bytes(stub) + body + struct.pack("<I", offset)


def damage(good, kind):
    """A copy of a whole installer (with a valid trailer) damaged as `kind`."""
    data = bytearray(good)
    offset = struct.unpack_from("<I", data, len(data) - 4)[0]
    if kind == "offset-100":
        struct.pack_into("<I", data, len(data) - 4, 100)
    elif kind == "offset-beyond":
        struct.pack_into("<I", data, len(data) - 4, len(data) + 1)
    elif kind == "offset-at-length":
        struct.pack_into("<I", data, len(data) - 4, len(data))
    elif kind == "count-zero":
        struct.pack_into("<I", data, offset + HEADER_SIZE, 0)
    elif kind == "table-past-end":
        # A count whose table ends one entry past the file's end.
        room = len(data) - (offset + HEADER_SIZE + 4)
        struct.pack_into("<I", data, offset + HEADER_SIZE, room // ENTRY_SIZE + 1)
    elif kind == "header-past-end":
        # The package offset leaves less than a header before the end.
        struct.pack_into("<I", data, len(data) - 4, len(data) - 100)
    elif kind == "no-package":
        # The bare stub: its last 4 bytes are whatever the program ends with.
        return bytes(data[:offset])
    else:
        raise ValueError(f"unknown damage {kind!r}")
    return bytes(data)
