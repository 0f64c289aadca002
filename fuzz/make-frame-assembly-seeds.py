#!/usr/bin/env python3
"""Writes the seed corpus of frame_assembly_fuzzer (fuzz/corpus/frame-assembly/).

Each seed is one page as FrameAssemblyFuzzer.cpp reads its input: the number of frames
less one, 17 bytes of parameters per frame, then reads (selector 0 with a 16-bit length
and the bytes; 240 end of frame; 241 a read without data; 242 and up a failure).
"""
import os
import struct
import sys

GRAY, RGB, RED, GREEN, BLUE = 0, 1, 2, 3, 4


def frame(fmt, last, depth, bpl, ppl, lines):
    return struct.pack('<BBB3i', fmt, last, depth, bpl, ppl, lines)


def chunk(data):
    out = b''
    for i in range(0, len(data), 60000):
        part = data[i:i + 60000]
        out += bytes([0]) + struct.pack('<H', len(part)) + part
    return out


END, NOTHING = bytes([240]), bytes([241])
pixels = bytes((i * 7) % 256 for i in range(45))
SEEDS = {
    'grey8-16x4': bytes([0]) + frame(GRAY, 1, 8, 16, 16, 4) + chunk(bytes(range(64))) + END,
    'lineart-wide-stride': bytes([0]) + frame(GRAY, 1, 1, 3, 12, 5) + chunk(b'\xf0\x0f\xaa' * 5)
    + END,
    'rgb8-5x3-split': bytes([0]) + frame(RGB, 1, 8, 15, 5, 3) + chunk(pixels[:20]) + NOTHING
    + chunk(pixels[20:]) + END,
    'rgb16-4x2': bytes([0]) + frame(RGB, 1, 16, 24, 4, 2) + chunk(bytes(range(48))) + END,
    'three-pass-4x2': bytes([2]) + frame(RED, 0, 8, 4, 4, 2) + frame(GREEN, 0, 8, 4, 4, 2)
    + frame(BLUE, 1, 8, 4, 4, 2) + chunk(bytes([200] * 8)) + END + chunk(bytes([100] * 8)) + END
    + chunk(bytes([50] * 8)) + END,
    'unknown-length': bytes([0]) + frame(GRAY, 1, 8, 8, 8, -1) + chunk(bytes(48)) + END,
    'short-stride': bytes([0]) + frame(RGB, 1, 8, 10, 8, 2) + chunk(bytes(20)) + END,
    'jam-half-way': bytes([0]) + frame(GRAY, 1, 8, 8, 8, 4) + chunk(bytes(16)) + bytes([247]),
}

if __name__ == '__main__':
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__),
                                                                 'corpus', 'frame-assembly')
    os.makedirs(folder, exist_ok=True)
    for name, data in SEEDS.items():
        with open(os.path.join(folder, name), 'wb') as out:
            out.write(data)
