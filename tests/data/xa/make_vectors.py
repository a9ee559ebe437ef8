#!/usr/bin/env python3
"""Makes the XA ADPCM reference vectors once, with ffmpeg's CD-XA decoder as the independent
decoder (ffmpeg is not needed by the tests themselves).

Writes, beside this script:
  sectors.raw  raw 2352-byte Mode 2 Form 2 audio sectors of XA channel 0, stereo, 37800 Hz,
               with random sound parameters (ranges 0..12, filters 0..3) and random samples,
               plus a few quiet groups, so every filter, every shift and the clamp are exercised
  sectors.pcm  what ffmpeg decodes from them: 16-bit little-endian interleaved stereo

Run: python3 tests/data/xa/make_vectors.py
"""
import os
import random
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
SECTORS = 4


def bcd(v):
    return ((v // 10) << 4) | (v % 10)


def sector(lba, rng, quiet):
    s = bytearray(2352)
    s[0] = 0
    s[1:11] = b"\xff" * 10
    s[11] = 0
    a = lba + 150
    s[12] = bcd(a // (75 * 60))
    s[13] = bcd((a // 75) % 60)
    s[14] = bcd(a % 75)
    s[15] = 2
    sub = bytes([1, 0, 0x64, 0x01])
    s[16:20] = sub
    s[20:24] = sub
    for g in range(18):
        base = 24 + g * 128
        params = []
        for u in range(8):
            r = 12 if quiet else rng.randrange(13)
            f = rng.randrange(4)
            params.append(r | (f << 4))
        s[base + 0:base + 4] = bytes(params[0:4])
        s[base + 4:base + 8] = bytes(params[0:4])
        s[base + 8:base + 12] = bytes(params[4:8])
        s[base + 12:base + 16] = bytes(params[4:8])
        for i in range(112):
            if quiet:
                lo, hi = rng.randrange(-2, 3) & 15, rng.randrange(-2, 3) & 15
                s[base + 16 + i] = lo | (hi << 4)
            else:
                s[base + 16 + i] = rng.randrange(256)
    return bytes(s)


def main():
    rng = random.Random(20261219)
    raw = b"".join(sector(i, rng, quiet=(i == SECTORS - 1)) for i in range(SECTORS))
    with tempfile.TemporaryDirectory() as tmp:
        src = os.path.join(tmp, "in.raw")
        dst = os.path.join(tmp, "out.pcm")
        with open(src, "wb") as f:
            f.write(raw)
        subprocess.run(["ffmpeg", "-v", "fatal", "-y", "-f", "psxstr", "-i", src,
                        "-f", "s16le", "-acodec", "pcm_s16le", dst], check=True)
        with open(dst, "rb") as f:
            pcm = f.read()
    if len(pcm) != SECTORS * 2016 * 4:
        sys.exit("unexpected decoded length %d" % len(pcm))
    with open(os.path.join(HERE, "sectors.raw"), "wb") as f:
        f.write(raw)
    with open(os.path.join(HERE, "sectors.pcm"), "wb") as f:
        f.write(pcm)


if __name__ == "__main__":
    main()
