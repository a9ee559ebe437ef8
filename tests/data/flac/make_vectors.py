#!/usr/bin/env python3
# Makes the FLAC decoder's test vectors with the `flac` program: small signals generated here
# (fixed seeds), encoded at every level and at block sizes from 192 to 65535, in mid-side, as
# silence and as noise, plus files the decoder must refuse. "expected.txt" lists each vector with
# its frame count, channels, rate and the FNV-1a 64 of the little-endian PCM that `flac -d` gives.
# Run it from anywhere; it rewrites the vectors beside itself.
import math, os, random, struct, subprocess, tempfile

here = os.path.dirname(os.path.abspath(__file__))

def fnv64(data):
    h = 0xcbf29ce484222325
    for b in data:
        h = ((h ^ b) * 0x100000001b3) & 0xffffffffffffffff
    return h

def tone(frames, channels, seed, amp=6000, noise=200):
    rnd = random.Random(seed)
    out = bytearray()
    for i in range(frames):
        base = amp * math.sin(i * 0.031) + amp / 3 * math.sin(i * 0.2137)
        for c in range(channels):
            v = base * (1.0 if c == 0 else 0.8) + rnd.randint(-noise, noise) + c * 3
            out += struct.pack('<h', max(-32768, min(32767, int(v))))
    return bytes(out)

def noise(frames, channels, seed):
    rnd = random.Random(seed)
    return b''.join(struct.pack('<h', rnd.randint(-32768, 32767)) for _ in range(frames * channels))

def encode(name, pcm, channels, rate, args, bps=16):
    with tempfile.TemporaryDirectory() as tmp:
        raw = os.path.join(tmp, 'in.raw')
        if bps == 24:
            # Widen 16-bit samples to 24 bits for the refusal vector.
            wide = bytearray()
            for i in range(0, len(pcm), 2):
                wide += b'\0' + pcm[i:i + 2]
            pcm = bytes(wide)
        open(raw, 'wb').write(pcm)
        dst = os.path.join(here, name)
        subprocess.run(['flac', '-s', '-f', '--force-raw-format', '--endian=little', '--sign=signed',
                        '--channels=%d' % channels, '--bps=%d' % bps, '--sample-rate=%d' % rate,
                        *args, '-o', dst, raw], check=True)

def expect(name):
    dec = subprocess.run(['flac', '-s', '-d', '-c', '--force-raw-format', '--endian=little',
                          '--sign=signed', os.path.join(here, name)], check=True,
                         capture_output=True).stdout
    return dec

lines = []
def good(name, pcm, channels, rate, args):
    encode(name, pcm, channels, rate, args)
    dec = expect(name)
    assert dec == pcm, name
    frames = len(pcm) // (2 * channels)
    lines.append('%s %d %d %d %016x' % (name, frames, channels, rate, fnv64(dec)))

stereo = tone(2000, 2, 1)
for level in range(9):
    good('level%d.flac' % level, stereo, 2, 44100, ['-%d' % level, '--no-padding'])
# Quiet mono, long enough for two frames of the largest block size; the last frame is short.
mono = tone(70001, 1, 2, amp=200, noise=2)
short = mono[:2 * 12001]
for block in (192, 576, 1152, 4096, 4608, 16384, 65535):
    good('block%d.flac' % block, mono if block > 4608 else short, 1, 22050,
         ['-5', '--lax', '--no-padding', '--blocksize=%d' % block])
# Mid-side: nearly identical channels with an odd difference in places.
rnd = random.Random(3)
ms = bytearray()
for i in range(5000):
    v = int(9000 * math.sin(i * 0.05))
    ms += struct.pack('<hh', v, v - (i % 7) + rnd.randint(-1, 1))
good('midside.flac', bytes(ms), 2, 48000, ['-8', '--mid-side', '--no-padding'])
good('silence.flac', bytes(4 * 4000), 2, 44100, ['-5'])
good('noise.flac', noise(1500, 1, 4), 1, 44100, ['-8', '--no-padding'])
good('noise_stereo.flac', noise(700, 2, 5), 2, 32000, ['-0', '--no-padding'])
encode('bps24.flac', tone(500, 1, 6), 1, 44100, ['-5', '--no-padding'], bps=24)
encode('three.flac', tone(500, 3, 7), 3, 44100, ['-5', '--no-padding'])
open(os.path.join(here, 'expected.txt'), 'w').write('\n'.join(lines) + '\n')
