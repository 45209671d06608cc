#!/usr/bin/env python3
"""Writes the picture and sound files the preview is tried on into a folder.

    preview_media.py FOLDER

PNG, TGA, PCX and WAV are written here byte by byte; JPEG comes from cjpeg
(libjpeg-turbo) over a PPM written here, MP3 from lame over the WAV.  Every
file is the same on every run.
"""
import os
import math
import struct
import subprocess
import sys
import zlib

out = sys.argv[1]


def write(name, data):
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def png(width, height, rows):
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", rows) + chunk(b"IEND", b"")


def pixel(x, y):
    """RGBA of the test pattern: the top row red, the rest a blue-green ramp."""
    return (255, 0, 0, 255) if y == 0 else (0, (20 * x) % 256, (20 * y) % 256, 255)


def pattern_png(width, height):
    raw = b"".join(b"\0" + b"".join(bytes(pixel(x, y)) for x in range(width)) for y in range(height))
    return png(width, height, zlib.compress(raw, 9))


# A 30000 x 30000 RGBA PNG whose data is a few MiB of compressed zeros.
def bomb_png(side):
    packer = zlib.compressobj(9)
    row = b"\0" * (1 + side * 4)
    rows = b"".join(packer.compress(row) for _ in range(side)) + packer.flush()
    return png(side, side, rows)


# A 32-bit TGA 2.0 (with its footer), rows stored from the bottom as TGA does by default.
def pattern_tga(width, height):
    header = struct.pack("<BBBHHBHHHHBB", 0, 0, 2, 0, 0, 0, 0, 0, width, height, 32, 8)
    rows = []
    for y in reversed(range(height)):
        rows.append(b"".join(bytes((b, g, r, a)) for r, g, b, a in (pixel(x, y) for x in range(width))))
    footer = struct.pack("<II", 0, 0) + b"TRUEVISION-XFILE.\0"
    return header + b"".join(rows) + footer


# A 24-bit PCX (three planes of RLE rows), which Qt does not read.
def pattern_pcx(width, height):
    line = width + width % 2
    header = struct.pack("<BBBBHHHHHH48sBBHHHH54s", 10, 5, 1, 8, 0, 0, width - 1, height - 1, 72, 72,
                         bytes(48), 0, 3, line, 1, 0, 0, bytes(54))
    data = bytearray()
    for y in range(height):
        for plane in range(3):
            for x in range(line):
                value = pixel(x, y)[plane] if x < width else 0
                data += bytes((0xC1, value)) if value >= 0xC0 else bytes((value,))
    return header + bytes(data)


def jpeg(width, height):
    ppm = b"P6 %d %d 255\n" % (width, height) + b"".join(
        bytes(pixel(x, y)[:3]) for y in range(height) for x in range(width))
    return subprocess.run(["cjpeg", "-quality", "90"], input=ppm, capture_output=True, check=True).stdout


# One second of a 440 Hz tone on the left and 660 Hz on the right, 22050 Hz, 16-bit.
def tone_wav():
    rate = 22050
    samples = b"".join(struct.pack("<hh", int(8000 * math.sin(2 * math.pi * 440 * i / rate)),
                                   int(8000 * math.sin(2 * math.pi * 660 * i / rate))) for i in range(rate))
    fmt = struct.pack("<HHIIHH", 1, 2, rate, rate * 4, 4, 16)
    body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(samples)) + samples
    return b"RIFF" + struct.pack("<I", len(body)) + body


# A MIDI file: C, E, G and C an octave up, a quarter note each at 120 beats a minute; and the same
# wrapped as RMI (a RIFF "RMID" form with a "data" chunk).
def tune_mid():
    events = b""
    for note in (60, 64, 67, 72):
        events += b"\x00" + bytes((0x90, note, 100)) + b"\x83\x60" + bytes((0x80, note, 0))
    events += b"\x00\xff\x2f\x00"
    track = b"MTrk" + struct.pack(">I", len(events)) + events
    return b"MThd" + struct.pack(">IHHH", 6, 0, 1, 480) + track


def rmi(midi):
    data = b"data" + struct.pack("<I", len(midi)) + midi + (b"\0" if len(midi) % 2 else b"")
    return b"RIFF" + struct.pack("<I", 4 + len(data)) + b"RMID" + data


def random_bytes(size):
    state, out_bytes = 0x9E3779B97F4A7C15, bytearray()
    while len(out_bytes) < size:
        state = (state * 6364136223846793005 + 1442695040888963407) & 0xFFFFFFFFFFFFFFFF
        out_bytes += (state >> 32).to_bytes(4, "little")
    return bytes(out_bytes[:size])


photo = jpeg(40, 30)
write("PHOTO.PNG", pattern_png(10, 10))
write("report.JPG", photo)
write("jpeg-data.bmp", photo)
write("x.gif", random_bytes(2000))
write("picture.tga", pattern_tga(10, 10))
write("image.pcx", pattern_pcx(10, 10))
write("large.jpg", jpeg(1024, 768))
write("wide.png", pattern_png(10000, 1))
write("truncated.jpg", photo[: len(photo) // 2])
write("bomb.png", bomb_png(30000))
wav = tone_wav()
write("song.WAV", wav)
write("tone.mp3", subprocess.run(["lame", "--quiet", "-b", "64", "-", "-"], input=wav, capture_output=True,
                                 check=True).stdout)
write("tune.mid", tune_mid())
write("tune.rmi", rmi(tune_mid()))
# A WAV whose format block is overwritten and whose data stops early.
write("damaged.wav", wav[:20] + b"\xff" * 16 + wav[36:2000])
