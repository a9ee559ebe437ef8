#!/usr/bin/env python3
"""Draws the engine's own gamepad button pictures into engine/scripts/assets/icons/.

Every picture is made here from plain shapes and a small block font, as 8-bit RGBA PNG files with
alpha 0 or 255 (the engine keeps only those two). Run it again after changing a shape; the
pictures it writes are committed beside icons.bdat and pads.bdat.

    python3 tools/dev/pad_icons.py [OUT_DIR]
"""
import os
import struct
import sys
import zlib

# A 5 x 7 block font for the few characters the pictures carry.
FONT = {
    "A": ["01110", "10001", "10001", "11111", "10001", "10001", "10001"],
    "B": ["11110", "10001", "10001", "11110", "10001", "10001", "11110"],
    "C": ["01110", "10001", "10000", "10000", "10000", "10001", "01110"],
    "E": ["11111", "10000", "10000", "11110", "10000", "10000", "11111"],
    "L": ["10000", "10000", "10000", "10000", "10000", "10000", "11111"],
    "R": ["11110", "10001", "10001", "11110", "10100", "10010", "10001"],
    "S": ["01111", "10000", "10000", "01110", "00001", "00001", "11110"],
    "T": ["11111", "00100", "00100", "00100", "00100", "00100", "00100"],
    "X": ["10001", "10001", "01010", "00100", "01010", "10001", "10001"],
    "Y": ["10001", "10001", "01010", "00100", "00100", "00100", "00100"],
    "1": ["00100", "01100", "00100", "00100", "00100", "00100", "01110"],
    "2": ["01110", "10001", "00001", "00010", "00100", "01000", "11111"],
}

BODY = (40, 44, 56)      # the button's face
RIM = (200, 204, 216)    # its edge
INK = (245, 245, 245)    # letters and marks
LIT = (255, 214, 0)      # the pressed arm of the direction pad


class Picture:
    def __init__(self, w, h):
        self.w, self.h = w, h
        self.px = [[(0, 0, 0, 0)] * w for _ in range(h)]

    def put(self, x, y, rgb):
        if 0 <= x < self.w and 0 <= y < self.h:
            self.px[y][x] = (rgb[0], rgb[1], rgb[2], 255)

    def fill(self, inside, rgb):
        for y in range(self.h):
            for x in range(self.w):
                if inside(x + 0.5, y + 0.5):
                    self.put(x, y, rgb)

    def text(self, s, cx, cy, scale, rgb):
        width = len(s) * 6 * scale - scale
        x0 = int(round(cx - width / 2))
        y0 = int(round(cy - 7 * scale / 2))
        for i, ch in enumerate(s):
            rows = FONT[ch]
            for r, row in enumerate(rows):
                for c, bit in enumerate(row):
                    if bit == "1":
                        for dy in range(scale):
                            for dx in range(scale):
                                self.put(x0 + i * 6 * scale + c * scale + dx, y0 + r * scale + dy, rgb)

    def png(self):
        raw = b"".join(b"\0" + bytes(v for p in row for v in p) for row in self.px)

        def chunk(kind, data):
            body = kind + data
            return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

        head = struct.pack(">IIBBBBB", self.w, self.h, 8, 6, 0, 0, 0)
        return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", head) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def disc(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def rounded(x0, y0, x1, y1, r):
    def inside(x, y):
        if not (x0 <= x <= x1 and y0 <= y <= y1):
            return False
        cx = min(max(x, x0 + r), x1 - r)
        cy = min(max(y, y0 + r), y1 - r)
        return (x - cx) ** 2 + (y - cy) ** 2 <= r * r
    return inside


def round_button():
    p = Picture(48, 48)
    p.fill(disc(24, 24, 23), RIM)
    p.fill(disc(24, 24, 20), BODY)
    return p


def letter_button(ch):
    p = round_button()
    p.text(ch, 24, 24, 4, INK)
    return p


def shape_button(kind):
    p = round_button()
    if kind == "cross":
        def inside(x, y):
            u, v = x - 24, y - 24
            return abs(u - v) <= 3.2 and abs(u + v) <= 22 or abs(u + v) <= 3.2 and abs(u - v) <= 22
        p.fill(inside, INK)
    elif kind == "circle":
        p.fill(lambda x, y: 8 * 8 <= (x - 24) ** 2 + (y - 24) ** 2 <= 12 * 12, INK)
    elif kind == "square":
        p.fill(lambda x, y: (14 <= x <= 34 and 14 <= y <= 34) and not (18 <= x <= 30 and 18 <= y <= 30), INK)
    else:  # triangle, outline
        def edge(x, y, scale):
            # inside the triangle (24, 24 - 13 s) (24 - 12 s, 24 + 8 s) (24 + 12 s, 24 + 8 s)
            top, bottom, half = 24 - 13 * scale, 24 + 8 * scale, 12 * scale
            if not (top <= y <= bottom):
                return False
            return abs(x - 24) <= half * (y - top) / (bottom - top)
        p.fill(lambda x, y: edge(x, y, 1.0) and not edge(x, y + 1.5, 0.62), INK)
    return p


def shoulder(label):
    p = Picture(64, 40)
    p.fill(rounded(1, 1, 63, 39, 12), RIM)
    p.fill(rounded(4, 4, 60, 36, 9), BODY)
    p.text(label, 32, 20, 3, INK)
    return p


def pill(label):
    p = Picture(96, 36)
    p.fill(rounded(1, 1, 95, 35, 17), RIM)
    p.fill(rounded(4, 4, 92, 32, 14), BODY)
    p.text(label, 48, 18, 2, INK)
    return p


def dpad(arm):
    p = Picture(48, 48)

    def cross(x, y, w):
        return (abs(x - 24) <= w and 1 <= y <= 47) or (abs(y - 24) <= w and 1 <= x <= 47)

    p.fill(lambda x, y: cross(x, y, 9), RIM)
    p.fill(lambda x, y: cross(x, y, 6) and 4 <= x <= 44 and 4 <= y <= 44, BODY)
    lit = {
        "up": lambda x, y: abs(x - 24) <= 6 and 4 <= y <= 17,
        "down": lambda x, y: abs(x - 24) <= 6 and 31 <= y <= 44,
        "dleft": lambda x, y: abs(y - 24) <= 6 and 4 <= x <= 17,
        "dright": lambda x, y: abs(y - 24) <= 6 and 31 <= x <= 44,
    }[arm]
    p.fill(lit, LIT)
    return p


def pictures():
    out = {}
    for ch in "ABXY":
        out["face_%s.png" % ch.lower()] = letter_button(ch)
    for kind in ("cross", "circle", "square", "triangle"):
        out["shape_%s.png" % kind] = shape_button(kind)
    for label in ("L1", "R1", "L2", "R2"):
        out["%s.png" % label.lower()] = shoulder(label)
    out["start.png"] = pill("START")
    out["select.png"] = pill("SELECT")
    for arm in ("up", "down", "dleft", "dright"):
        out["%s.png" % arm] = dpad(arm)
    return out


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "..", "engine", "scripts", "assets", "icons")
    os.makedirs(out_dir, exist_ok=True)
    for name, picture in sorted(pictures().items()):
        with open(os.path.join(out_dir, name), "wb") as f:
            f.write(picture.png())
        print(name, "%dx%d" % (picture.w, picture.h))


if __name__ == "__main__":
    main()
