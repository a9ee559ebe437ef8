#!/usr/bin/env python3
"""A second, independent synthesiser of the engine's own sound clips, written from their recipe
description, for the tests to compare against. Prints one clip's samples, one per line.

usage: synth_ref.py ui_move | ui_shut | clap
"""
import math
import sys

RATE = 22050


class Noise:
    def __init__(self):
        self.x = 0x2545F491

    def draw(self):
        self.x = (self.x * 1664525 + 1013904223) % (1 << 32)
        return (self.x >> 8) * 2.0 ** -23 - 1.0


def make(noise, duration, partials, amount=0.0, decay=0.0):
    n = int(duration * RATE)
    phases = [0.0] * len(partials)
    e = 0.0
    out = []
    for i in range(n):
        t = i / RATE
        h = 0.0
        for k, (start, f0, f1, dec, amp) in enumerate(partials):
            if t < start:
                continue
            phases[k] += f0 * (f1 / f0) ** (t / duration) * 2 * math.pi / RATE
            a = t - start
            env = math.exp(-a / dec) * (a / 0.002 if a < 0.002 else 1.0)
            h += amp * env * math.sin(phases[k])
        if amount > 0:
            w = noise.draw()
            e = e + 0.18 * (w - e)
            h += 3 * amount * math.exp(-t / decay) * e
        if i > n - 64:
            h *= (n - i) / 64
        h = max(-0.98, min(0.98, h))
        out.append(round(h * 32767))
    return out


def clap(noise):
    n = 6615
    c = 2 * math.sin(math.pi * 1500 / RATE)
    low = band = 0.0
    raw = []
    for i in range(n):
        t = i / RATE
        if t < 0.009:
            env = math.exp(-t / 0.006)
        elif t < 0.018:
            env = math.exp(-(t - 0.009) / 0.006)
        else:
            env = math.exp(-(t - 0.018) / 0.035)
        w = noise.draw()
        low += c * band
        band += c * (w - low - 0.9 * band)
        raw.append(env * band)
    s = sum(v * v for v in raw[:882])
    g = 5500 / math.sqrt(s / 882) if s else 0.0
    out = []
    for i, v in enumerate(raw):
        fade = (n - i) / 64 if i > n - 64 else 1.0
        out.append(round(24000 * math.tanh(v * g * fade / 24000)))
    return out


def main():
    which = sys.argv[1]
    noise = Noise()
    if which == "ui_move":
        clip = make(noise, 0.06, [(0, 1047, 1047, 0.012, 0.32), (0, 2094, 2094, 0.006, 0.08)])
    elif which == "ui_shut":
        # the two clips before it in the bank draw no noise
        clip = make(noise, 0.55, [(0, 120, 50, 0.12, 0.55), (0, 240, 100, 0.05, 0.15)], 0.35, 0.03)
    elif which == "clap":
        # of the announcer's synthetic cues only "wixo" (1 s) draws noise before the clap
        for _ in range(RATE):
            noise.draw()
        clip = clap(noise)
    else:
        sys.exit("unknown clip " + which)
    print("\n".join(str(v) for v in clip))


main()
