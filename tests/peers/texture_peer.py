#!/usr/bin/env python3
"""A second reading of what the wardrobe and the skin upload hand on, with the standard library only.

  texture_peer.py hash FILE...        the content hash of each PNG file, one per line
  texture_peer.py data-url FILE URL   "same" when base64 gives the file's bytes from the data URL
  texture_peer.py form BODY_FILE CT   the multipart body as email's parser reads it, as JSON

The content hash is SHA-256 over the width and height (4 bytes big-endian each), then the
pixels column by column, each as alpha, red, green, blue, with the colour zeroed where alpha is
0. PNG is decoded here from its chunks (non-interlaced: grey, RGB, palette with tRNS, grey and
alpha, RGBA; 8 and 16 bits, a 16-bit sample scaled to 8 bits with rounding).
"""

import base64
import email.parser
import email.policy
import hashlib
import json
import struct
import sys
import zlib


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def decode_png(data):
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    pos, idat, palette, trns = 8, b"", None, None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            assert interlace == 0
        elif kind == b"PLTE":
            palette = [tuple(body[i:i + 3]) for i in range(0, len(body), 3)]
        elif kind == b"tRNS":
            trns = body
        elif kind == b"IDAT":
            idat += body
        elif kind == b"IEND":
            break
    channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[colour]
    bits = channels * depth
    stride = (width * bits + 7) // 8
    step = max(1, bits // 8)
    raw = zlib.decompress(idat)
    rows, prev, at = [], bytearray(stride), 0
    for _ in range(height):
        kind, line = raw[at], bytearray(raw[at + 1:at + 1 + stride])
        at += 1 + stride
        for i in range(stride):
            a = line[i - step] if i >= step else 0
            b, c = prev[i], (prev[i - step] if i >= step else 0)
            line[i] = (line[i] + (0, a, b, (a + b) // 2, paeth(a, b, c))[kind]) & 0xFF
        rows.append(line)
        prev = line

    def sample(line, index):
        if depth == 16:
            v = line[2 * index] << 8 | line[2 * index + 1]
            return (v * 255 + 32767) // 65535, v
        if depth == 8:
            return line[index], line[index]
        per = 8 // depth
        v = (line[index // per] >> (8 - depth * (index % per + 1))) & ((1 << depth) - 1)
        return v, v

    pixels = []
    for line in rows:
        row = []
        for x in range(width):
            s = [sample(line, x * channels + k) for k in range(channels)]
            if colour == 3:
                r, g, b = palette[s[0][1]]
                a = trns[s[0][1]] if trns and s[0][1] < len(trns) else 255
            elif colour in (0, 4):
                grey = s[0][0] if depth >= 8 else s[0][0] * 255 // ((1 << depth) - 1)
                r = g = b = grey
                a = s[1][0] if colour == 4 else 255
                if colour == 0 and trns and s[0][1] == struct.unpack(">H", trns[:2])[0]:
                    a = 0
            else:
                r, g, b = s[0][0], s[1][0], s[2][0]
                a = s[3][0] if colour == 6 else 255
                if colour == 2 and trns and (s[0][1], s[1][1], s[2][1]) == struct.unpack(">HHH", trns[:6]):
                    a = 0
            row.append((r, g, b, a))
        pixels.append(row)
    return width, height, pixels


def content_hash(path):
    with open(path, "rb") as f:
        width, height, pixels = decode_png(f.read())
    digest = hashlib.sha256(struct.pack(">II", width, height))
    for x in range(width):
        for y in range(height):
            r, g, b, a = pixels[y][x]
            digest.update(bytes((a, r, g, b)) if a else bytes((0, 0, 0, 0)))
    return digest.hexdigest()


def main():
    mode = sys.argv[1]
    if mode == "hash":
        for path in sys.argv[2:]:
            print(content_hash(path))
    elif mode == "data-url":
        prefix = "data:image/png;base64,"
        url = sys.argv[3]
        with open(sys.argv[2], "rb") as f:
            expected = f.read()
        same = url.startswith(prefix) and base64.b64decode(url[len(prefix):], validate=True) == expected
        print("same" if same else "differs")
    elif mode == "form":
        with open(sys.argv[2], "rb") as f:
            body = f.read()
        head = ("Content-Type: " + sys.argv[3] + "\r\nMIME-Version: 1.0\r\n\r\n").encode()
        message = email.parser.BytesParser(policy=email.policy.HTTP).parsebytes(head + body)
        parts = []
        for part in message.iter_parts():
            parts.append({
                "name": part.get_param("name", header="content-disposition"),
                "filename": part.get_filename(),
                "type": part.get_content_type() if part.get("content-type") else None,
                "content": base64.b64encode(part.get_payload(decode=True)).decode(),
            })
        print(json.dumps({"multipart": message.is_multipart(), "parts": parts}))


if __name__ == "__main__":
    main()
