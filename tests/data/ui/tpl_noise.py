#!/usr/bin/env python3
# The template backdrop's four 128 x 128 noise textures written from their description alone, and
# the FNV-1a 64 hash of their RGBA bytes (texture 0 first, rows top to bottom) that the template
# test pins; also the dancer card colours of a few names.
import colorsys

M = 0xFFFFFFFF
s = 0x9E3779B9
out = bytearray()
for t in range(4):
    for y in range(128):
        s = (s * 1664525 + 1013904223) & M
        e = s
        for x in range(128):
            s = (s * 1664525 + 1013904223) & M
            g = (e >> 28) + (((s >> 24) * 921144) >> 22) + 16
            out += bytes((g, g, g, 255))
h = 0xcbf29ce484222325
for b in out:
    h = ((h ^ b) * 0x100000001b3) & 0xFFFFFFFFFFFFFFFF
print("noise fnv64: 0x%016x" % h)


def fnv32(text):
    v = 0x811C9DC5
    for b in text.encode():
        v = ((v ^ b) * 16777619) & M
    return v


for name in ["", "TOZA", "Murl"]:
    hue = fnv32(name) % 360 if name else 61
    r, g, b = colorsys.hsv_to_rgb(hue / 360.0, 1.0, 1.0)
    c = [int(40 + 200 * v + 0.5) for v in (b, g, r)]
    dim = [c[0] + (192 - 3 * c[0]) // 4 if 192 - 3 * c[0] >= 0 else c[0] - (3 * c[0] - 192) // 4,
           c[1] + (108 - 3 * c[1]) // 4 if 108 - 3 * c[1] >= 0 else c[1] - (3 * c[1] - 108) // 4,
           c[2] + (72 - 3 * c[2]) // 4 if 72 - 3 * c[2] >= 0 else c[2] - (3 * c[2] - 72) // 4]
    print("card %-6r 0x%02X%02X%02X dimmed 0x%02X%02X%02X" % (name, c[2], c[1], c[0], dim[2], dim[1], dim[0]))
