#!/usr/bin/env python3
"""Writes pack.bin and entries.json: a channel pack with stored and raw-deflate entries, the
entry locations a locate answer gives for them, and a few entries whose location lies."""
import hashlib, json, os, zlib

def raw_deflate(data):
    c = zlib.compressobj(9, zlib.DEFLATED, -15)
    return c.compress(data) + c.flush()

def pattern(size, seed):
    return bytes((i * 31 + seed * 7 + (i >> 8)) & 0xFF for i in range(size))

pack = bytearray()
entries = {}

def add(name, content, stored, size=None, crc=None, gap=0, raw=None):
    pack.extend(b"\xee" * gap)
    data = raw if raw is not None else (content if stored else raw_deflate(content))
    sha1 = hashlib.sha1(content).hexdigest()
    entries[name] = {
        "sha1": sha1,
        "location": {
            "pack": 7, "data_offset": len(pack), "compress_type": 0 if stored else 8,
            "compressed_size": len(data), "size": len(content) if size is None else size,
            "crc32": zlib.crc32(content) if crc is None else crc,
        },
    }
    pack.extend(data)

text = b"".join(b"line %d of the config file\n" % i for i in range(12000))
add("stored", pattern(1000, 1), True)
add("deflated", text, False)
add("small", b"hello pack\n", False, gap=100)
add("empty", b"", True)
add("far", pattern(5000, 2), False, gap=70000)
add("bomb", b"\0" * (4 << 20), False, size=1000)
add("long", b"x" * 1001, True, size=1000)
add("badcrc", b"checksum", True, crc=1)
add("corrupt", b"never inflated", False, raw=os.urandom(0) + b"\xff\xfe\xfd\xfc" * 64)

with open(os.path.join(os.path.dirname(__file__), "pack.bin"), "wb") as f:
    f.write(pack)
with open(os.path.join(os.path.dirname(__file__), "entries.json"), "w") as f:
    json.dump(entries, f, indent=1, sort_keys=True)
