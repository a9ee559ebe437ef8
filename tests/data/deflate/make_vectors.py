#!/usr/bin/env python3
"""Writes DEFLATE reference vectors made by Python's zlib (and a few streams built by hand where
zlib never produces the case) into the directory given as the first argument. Each vector NAME has
NAME.in (the original bytes) and NAME.raw (a raw DEFLATE stream) or NAME.zlib (a zlib stream)."""
import os
import random
import sys
import zlib

out = sys.argv[1]
os.makedirs(out, exist_ok=True)
rng = random.Random(7)


def put(name, data, stream, kind="raw"):
    assert (zlib.decompress(stream, -15) if kind == "raw" else zlib.decompress(stream)) == data, name
    with open(os.path.join(out, name + ".in"), "wb") as f:
        f.write(data)
    with open(os.path.join(out, name + "." + kind), "wb") as f:
        f.write(stream)


def raw(data, level=6, strategy=zlib.Z_DEFAULT_STRATEGY, wbits=-15):
    c = zlib.compressobj(level, zlib.DEFLATED, wbits, 9, strategy)
    return c.compress(data) + c.flush()


words = [bytes(rng.choice(b"etaoinshrdlu") for _ in range(rng.randint(1, 8))) for _ in range(300)]
text = b" ".join(rng.choice(words) for _ in range(9000))
noise = bytes(rng.getrandbits(8) for _ in range(6000))
runs = b"".join(bytes([rng.getrandbits(8)]) * rng.randint(1, 400) for _ in range(100))
mixed = text[:20000] + noise + runs + text[20000:40000]

for level in range(10):
    put("level%d" % level, mixed, raw(mixed, level))
strategies = {"filtered": zlib.Z_FILTERED, "huffman": zlib.Z_HUFFMAN_ONLY, "rle": zlib.Z_RLE, "fixed": zlib.Z_FIXED}
for name, s in strategies.items():
    put("strategy_" + name, mixed, raw(mixed, 6, s))
put("zlib_level9", mixed, zlib.compress(mixed, 9), "zlib")
put("zlib_empty", b"", zlib.compress(b""), "zlib")

# Sync and full flushes between pieces: empty stored blocks in the middle, and (full) a reset
# history that the decoder does not need to know about.
for name, mode in (("sync_flush", zlib.Z_SYNC_FLUSH), ("full_flush", zlib.Z_FULL_FLUSH)):
    c = zlib.compressobj(6, zlib.DEFLATED, -15)
    s = b""
    for i in range(0, len(mixed), 7000):
        s += c.compress(mixed[i:i + 7000]) + c.flush(mode)
    put(name, mixed, s + c.flush())


class Bits:
    def __init__(self):
        self.bytes, self.acc, self.n = bytearray(), 0, 0

    def put(self, value, count):
        self.acc |= value << self.n
        self.n += count
        while self.n >= 8:
            self.bytes.append(self.acc & 255)
            self.acc >>= 8
            self.n -= 8

    def huff(self, code, length):  # Huffman codes go most significant bit first
        self.put(int(format(code, "0%db" % length)[::-1], 2), length)

    def align(self):
        if self.n:
            self.put(0, 8 - self.n)

    def stored(self, data, final):
        self.put(final, 1)
        self.put(0, 2)
        self.align()
        self.bytes += bytes([len(data) & 255, len(data) >> 8, ~len(data) & 255, (~len(data) >> 8) & 255]) + data

    def done(self):
        self.align()
        return bytes(self.bytes)


# A 65535-byte stored block, then a 0-byte one, then a final fixed block holding a match of length
# 258 at distance 32768 (zlib's own encoder never reaches the full window).
window = bytes(rng.getrandbits(8) for _ in range(65535))
b = Bits()
b.stored(window, 0)
b.stored(b"", 0)
b.put(1, 1)
b.put(1, 2)
b.huff(0b11000101, 8)  # length symbol 285: 258
b.huff(29, 5)  # distance code 29: 24577 + 13 extra bits
b.put(32768 - 24577, 13)
b.huff(0, 7)  # end of block
tail = window[65535 - 32768:65535 - 32768 + 258]
put("stored_far", window + tail, b.done())
