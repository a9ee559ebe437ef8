#!/usr/bin/env bash
# Writes the small JPEG files that seed the JPEG decoder's fuzzer: one per coding mode, made by
# cjpeg from a generated 24 x 16 picture.
set -euo pipefail
cd "$(dirname "$0")"
python3 - <<'PY'
w, h = 24, 16
rgb = bytearray()
for y in range(h):
    for x in range(w):
        rgb += bytes([(x * 11) % 256, (y * 17) % 256, ((x ^ y) * 23) % 256])
open("seed.ppm", "wb").write(b"P6\n%d %d\n255\n" % (w, h) + rgb)
PY
cjpeg -quality 50 -outfile baseline.jpg seed.ppm
cjpeg -quality 50 -progressive -outfile progressive.jpg seed.ppm
cjpeg -quality 50 -restart 1B -sample 2x1 -outfile restart.jpg seed.ppm
cjpeg -quality 50 -grayscale -optimize -outfile grey.jpg seed.ppm
rm seed.ppm
