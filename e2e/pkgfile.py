"""Writes installer packages for the end-to-end fixtures: a stub followed by
the header, the entry count, the entry table, the data blocks and the
trailer, and the damaged variants the reader must refuse.

This is a second, independent writer of the layout (the tools have their
own); the scenarios thus also check that the two agree on the bytes.
"""

import struct
import zlib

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


def generated_bytes(size):
    """`size` bytes of numbered text lines with pseudo-random words: the
    same bytes on every run, compressible but not trivially (literals and
    matches of every length), for large entries."""
    words = [b"alpha", b"bravo", b"charlie", b"delta", b"echo", b"foxtrot", b"golf",
             b"hotel", b"india", b"juliett", b"kilo", b"lima", b"\x83\x5c\x83\x74\x83\x67"]
    out = bytearray()
    state = 12345
    line = 0
    while len(out) < size:
        parts = [b"%08d" % line]
        for _ in range(6):
            state = (state * 1103515245 + 12345) & 0x7FFFFFFF
            parts.append(words[(state >> 16) % len(words)])
        parts.append(b"%d" % (state & 0xFFFF))
        out += b" ".join(parts) + b"\r\n"
        line += 1
    return bytes(out[:size])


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
    if "generated" in spec:  # {"generated": SIZE}: see generated_bytes
        return generated_bytes(int(spec["generated"]))
    if "repeat" in spec:  # {"repeat": "ab", "count": 1000}
        return cp932(spec["repeat"]) * int(spec.get("count", 1))
    return b""


# The integrity record: its mark in the header's first reserved field, the
# footer's signature, and the footer's size.
RECORD_MARK_AT = 1192
RECORD_MARK = b"CRC1"
RECORD_SIGNATURE = b"SFXCRC32"
FOOTER_SIZE = 32


def integrity_record(offset, head, blocks):
    """The record after the blocks of a package whose stub is `offset` bytes
    long: a CRC-32 (zlib's) per block, then the footer (head CRC, entry
    count, package offset, record offset, record length, record CRC,
    signature)."""
    crcs = b"".join(struct.pack("<I", zlib.crc32(b)) for b in blocks)
    record_at = offset + len(head) + sum(len(b) for b in blocks)
    fields = struct.pack("<IIIII", zlib.crc32(head), len(blocks), offset, record_at,
                         len(crcs) + FOOTER_SIZE)
    return crcs + fields + struct.pack("<I", zlib.crc32(crcs + fields)) + RECORD_SIGNATURE


def assemble(stub, texts, entries, base_dir=None, record=False):
    """stub bytes + package; entries are dicts (path, data spec, optional
    flags, skip, size, block_hex). `record` adds the integrity record (and
    its mark in the header)."""
    table = bytearray()
    blocks = []
    for e in entries:
        data = bytes.fromhex(e["block_hex"]) if "block_hex" in e else entry_data(e, base_dir)
        flags = int(e.get("flags", 0)) | (SKIP_FLAG if e.get("skip") else 0)
        size = int(e.get("size", len(data)))
        table += make_entry(e["path"], len(data), size, flags, int(e.get("reserved", 0)))
        blocks.append(data)
    offset = len(stub)
    header = bytearray(make_header(texts))
    if record:
        header[RECORD_MARK_AT:RECORD_MARK_AT + 4] = RECORD_MARK
    head = bytes(header) + struct.pack("<I", len(entries)) + bytes(table)
    body = head + b"".join(blocks)
    if record:
        body += integrity_record(offset, head, blocks)
    return bytes(stub) + body + struct.pack("<I", offset)


def layout(data):
    """Where the parts of a whole installer lie: a dict of offsets."""
    offset = struct.unpack_from("<I", data, len(data) - 4)[0]
    count = struct.unpack_from("<I", data, offset + HEADER_SIZE)[0]
    table = offset + HEADER_SIZE + 4
    blocks, at = [], table + ENTRY_SIZE * count
    for i in range(count):
        packed = struct.unpack_from("<I", data, table + ENTRY_SIZE * i + 260)[0]
        blocks.append((at, packed))
        at += packed
    return {"offset": offset, "count": count, "table": table, "blocks": blocks,
            "record": at, "trailer": len(data) - 4}


def flip_place(data, place):
    """The file offset of a named byte of a whole installer:
      title:N, description:N, ... (a header text's byte N; "pad" for the
      first byte after its terminator), header:N, count:N,
      table:I:path|packed|size|reserved|flags:N, block:I:N (N < 0 from the
      block's end), record:N (from the record's start), footer:N (from the
      footer's start), trailer:N; file:N (the file's byte N, also in a
      signed file, whose last bytes are no trailer)."""
    parts = place.split(":")
    kind = parts[0]
    if kind == "file":
        return int(parts[1])
    lay = layout(data)
    texts = {field: (at, width) for field, at, width in HEADER_TEXTS}
    if kind in texts:
        at, width = texts[kind]
        start = lay["offset"] + at
        if parts[1] == "pad":
            return start + data[start:start + width].index(0) + 1
        return start + int(parts[1])
    if kind == "header":
        return lay["offset"] + int(parts[1])
    if kind == "count":
        return lay["offset"] + HEADER_SIZE + int(parts[1])
    if kind == "table":
        fields = {"path": 0, "packed": 260, "size": 264, "reserved": 268, "flags": 272}
        return lay["table"] + ENTRY_SIZE * int(parts[1]) + fields[parts[2]] + int(parts[3])
    if kind == "block":
        at, packed = lay["blocks"][int(parts[1])]
        n = int(parts[2])
        return at + (n if n >= 0 else packed + n)
    if kind == "record":
        return lay["record"] + int(parts[1])
    if kind == "footer":
        return lay["trailer"] - FOOTER_SIZE + int(parts[1])
    if kind == "trailer":
        return lay["trailer"] + int(parts[1])
    raise ValueError(f"unknown place {place!r}")


def flip(good, place, xor=0x01):
    """A copy of a whole installer with the byte at `place` changed."""
    data = bytearray(good)
    data[flip_place(data, place)] ^= xor
    return bytes(data)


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
    elif kind.endswith("-unterminated"):
        # A text filled to the last byte of its field, with no terminator:
        # "title-unterminated" (any header text by its field name) or
        # "entry-path-unterminated" (the first entry's relative path).
        field = kind[: -len("-unterminated")]
        if field == "entry-path":
            at, width = offset + HEADER_SIZE + 4, 260
        else:
            at, width = next((o, w) for f, o, w in HEADER_TEXTS if f == field.replace("-", "_"))
            at += offset
        data[at:at + width] = b"x" * width
    elif kind == "no-package":
        # The bare stub: its last 4 bytes are whatever the program ends with.
        return bytes(data[:offset])
    else:
        raise ValueError(f"unknown damage {kind!r}")
    return bytes(data)


def package_body(texts, entries, base_dir=None):
    """Header, count, table and blocks, without stub and trailer."""
    whole = assemble(b"", texts, entries, base_dir)
    return whole[:-4]


def _u16(b, at):
    return struct.unpack_from("<H", b, at)[0]


def _u32(b, at):
    return struct.unpack_from("<I", b, at)[0]


def stub_with_package_at(stub, at, body):
    """The stub rebuilt so that `body` (a package without its trailer) lies
    at file offset `at`, inside the space of the program's headers, and the
    program still loads: the PE headers move behind the package (e_lfanew),
    the headers' size grows by whole file-alignment units and every raw
    data offset moves with it. The trailer (`at`) ends the file. This is the
    only way a package offset as small as 101 can belong to a real program."""
    old = bytes(stub)
    lfanew = _u32(old, 0x3C)
    if old[:2] != b"MZ" or old[lfanew:lfanew + 4] != b"PE\0\0" or at < 0x40:
        raise ValueError("not a PE program, or the offset overlaps the DOS header")
    fh = lfanew + 4
    nsec, symtab, opt_size = _u16(old, fh + 2), _u32(old, fh + 8), _u16(old, fh + 16)
    opt = fh + 20
    file_align, old_soh = _u32(old, opt + 36), _u32(old, opt + 60)
    sec = opt + opt_size
    nt_len = sec + 40 * nsec - lfanew
    new_lfanew = (at + len(body) + 7) & ~7
    new_soh = -(-(new_lfanew + nt_len) // file_align) * file_align
    delta = new_soh - old_soh
    first_va = min(_u32(old, sec + 40 * i + 12) for i in range(nsec))
    if new_soh > first_va:
        raise ValueError("the package does not fit before the first section")
    nt = bytearray(old[lfanew:lfanew + nt_len])
    struct.pack_into("<I", nt, 24 + 60, new_soh)  # SizeOfHeaders
    if symtab:
        struct.pack_into("<I", nt, 4 + 8, symtab + delta)
    sections = []
    for i in range(nsec):
        s = sec - lfanew + 40 * i
        va, raw_size, raw_ptr = _u32(nt, s + 12), _u32(nt, s + 16), _u32(nt, s + 20)
        sections.append((va, raw_size, raw_ptr))
        if raw_ptr:
            struct.pack_into("<I", nt, s + 20, raw_ptr + delta)
    out = bytearray(new_soh)
    out[:at] = old[:at]
    out[at:at + len(body)] = body
    out[new_lfanew:new_lfanew + nt_len] = nt
    struct.pack_into("<I", out, 0x3C, new_lfanew)
    out += old[old_soh:]
    # The debug directory's entries hold file offsets of their data.
    dbg_rva, dbg_size = _u32(old, opt + 96 + 6 * 8), _u32(old, opt + 96 + 6 * 8 + 4)
    for va, raw_size, raw_ptr in sections:
        if dbg_size and raw_ptr and va <= dbg_rva < va + raw_size:
            pos = dbg_rva - va + raw_ptr + delta
            for k in range(dbg_size // 28):
                p = pos + 28 * k + 24
                if _u32(out, p):
                    struct.pack_into("<I", out, p, _u32(out, p) + delta)
    return bytes(out) + struct.pack("<I", at)
