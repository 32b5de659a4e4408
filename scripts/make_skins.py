#!/usr/bin/env python3
"""Draws the launcher's own preset skins (64x64, the modern skin layout) into assets/skins/.

steve.png and alex.png are the two presets offline players may wear (alex uses the slim,
3-pixel arms), dummy.png the placeholder. Only the standard library is used, so the pictures
can be redrawn on any machine: python3 scripts/make_skins.py
"""
import os
import struct
import zlib

SIZE = 64


def png(pixels):
    raw = b"".join(b"\x00" + bytes(c for px in row for c in px) for row in pixels)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def canvas():
    return [[(0, 0, 0, 0) for _ in range(SIZE)] for _ in range(SIZE)]


def fill(pixels, x, y, w, h, colour):
    for yy in range(y, y + h):
        for xx in range(x, x + w):
            pixels[yy][xx] = colour + (255,)


def box(pixels, u, v, w, h, d, colour, shade=0.85):
    """The six faces of one cuboid of the skin layout, its top-left corner at (u, v)."""
    darker = tuple(int(c * shade) for c in colour)
    fill(pixels, u + d, v, w, d, colour)               # top
    fill(pixels, u + d + w, v, w, d, darker)           # bottom
    fill(pixels, u, v + d, d, h, darker)               # right
    fill(pixels, u + d, v + d, w, h, colour)           # front
    fill(pixels, u + d + w, v + d, d, h, darker)       # left
    fill(pixels, u + 2 * d + w, v + d, w, h, darker)   # back


def face(pixels, eyes, mouth, hair):
    fill(pixels, 8, 8, 8, 2, hair)             # fringe
    fill(pixels, 9, 12, 2, 1, (255, 255, 255))  # eye whites
    fill(pixels, 13, 12, 2, 1, (255, 255, 255))
    fill(pixels, 10, 12, 1, 1, eyes)
    fill(pixels, 13, 12, 1, 1, eyes)
    fill(pixels, 11, 14, 2, 1, mouth)


def person(skin, hair, eyes, shirt, trousers, shoes, arm_width, band):
    p = canvas()
    box(p, 0, 0, 8, 8, 8, skin)                        # head
    fill(p, 8, 0, 8, 8, hair)                          # top of the head
    face(p, eyes, (150, 80, 70), hair)
    box(p, 16, 16, 8, 12, 4, shirt)                    # body
    box(p, 40, 16, arm_width, 12, 4, shirt)            # right arm
    box(p, 32, 48, arm_width, 12, 4, shirt)            # left arm
    fill(p, 44, 26, arm_width, 2, skin)                # hands
    fill(p, 36, 58, arm_width, 2, skin)
    box(p, 0, 16, 4, 12, 4, trousers)                  # right leg
    box(p, 16, 48, 4, 12, 4, trousers)                 # left leg
    fill(p, 4, 30, 4, 2, shoes)
    fill(p, 20, 62, 4, 2, shoes)
    fill(p, 40, 8, 8, 1, band)                         # a band on the hat layer
    return p


def dummy():
    p = canvas()
    grey = (150, 150, 150)
    box(p, 0, 0, 8, 8, 8, grey)
    box(p, 16, 16, 8, 12, 4, grey)
    box(p, 40, 16, 4, 12, 4, grey)
    box(p, 32, 48, 4, 12, 4, grey)
    box(p, 0, 16, 4, 12, 4, grey)
    box(p, 16, 48, 4, 12, 4, grey)
    fill(p, 10, 12, 1, 1, (60, 60, 60))
    fill(p, 13, 12, 1, 1, (60, 60, 60))
    return p


def main():
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "assets", "skins")
    os.makedirs(out, exist_ok=True)
    pictures = {
        "steve.png": person((196, 140, 110), (60, 40, 25), (70, 90, 170), (40, 150, 160), (60, 60, 140),
                            (70, 70, 70), 4, (30, 30, 30)),
        "alex.png": person((235, 190, 150), (220, 120, 40), (40, 130, 60), (110, 170, 60), (120, 80, 50),
                           (90, 60, 40), 3, (200, 90, 30)),
        "dummy.png": dummy(),
    }
    for name, pixels in pictures.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(png(pixels))


if __name__ == "__main__":
    main()
