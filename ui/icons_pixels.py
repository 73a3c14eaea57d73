#!/usr/bin/env python3
"""Turns the program's PNG images into C++ arrays of premultiplied ARGB32 pixels.

Usage: icons_pixels.py OUTPUT.cpp NAME-SIZE.png...

The program then shows its images without decoding PNG at start-up: each array is the
pixmap Qt would have made from the file, 0xAARRGGBB with the colours multiplied by the
alpha, rounded as Qt rounds. Only 8-bit RGBA without interlacing is read, which is what
the images are saved as; anything else stops the build with the file's name.
"""

import os
import re
import struct
import sys
import zlib


def fail(path, why):
    sys.exit(f"{path}: {why}")


def chunks(path, data):
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        fail(path, "not a PNG file")
    at = 8
    while at + 8 <= len(data):
        (length,) = struct.unpack(">I", data[at : at + 4])
        kind = data[at + 4 : at + 8]
        body = data[at + 8 : at + 8 + length]
        if len(body) != length:
            fail(path, "cut short")
        yield kind, body
        if kind == b"IEND":
            return
        at += 12 + length
    fail(path, "no IEND chunk")


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def rgba_rows(path):
    """The image's width, height and rows of R, G, B, A bytes."""
    with open(path, "rb") as file:
        data = file.read()
    header = None
    compressed = b""
    for kind, body in chunks(path, data):
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            compressed += body
        elif kind in (b"gAMA", b"iCCP", b"sRGB", b"cHRM", b"tRNS", b"PLTE"):
            # Qt would change the colours for these: the arrays would no longer match.
            fail(path, f"has a {kind.decode()} chunk, which this script does not apply")
    if header is None:
        fail(path, "no IHDR chunk")
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour != 6 or interlace != 0:
        fail(path, "not 8-bit RGBA without interlacing")
    raw = zlib.decompress(compressed)
    stride = width * 4
    if len(raw) != height * (stride + 1):
        fail(path, "image data of the wrong length")
    rows = []
    above = bytearray(stride)
    for y in range(height):
        start = y * (stride + 1)
        kind = raw[start]
        row = bytearray(raw[start + 1 : start + 1 + stride])
        for x in range(stride):
            left = row[x - 4] if x >= 4 else 0
            up = above[x]
            corner = above[x - 4] if x >= 4 else 0
            if kind == 1:
                row[x] = (row[x] + left) & 0xFF
            elif kind == 2:
                row[x] = (row[x] + up) & 0xFF
            elif kind == 3:
                row[x] = (row[x] + (left + up) // 2) & 0xFF
            elif kind == 4:
                row[x] = (row[x] + paeth(left, up, corner)) & 0xFF
            elif kind != 0:
                fail(path, f"unknown filter {kind} in row {y}")
        rows.append(row)
        above = row
    return width, height, rows


def premultiply(value, alpha):
    # Qt's qPremultiply: value * alpha / 255, rounded.
    t = value * alpha
    return (t + (t >> 8) + 0x80) >> 8


def pixels(rows):
    for row in rows:
        for x in range(0, len(row), 4):
            r, g, b, a = row[x : x + 4]
            yield (a << 24) | (premultiply(r, a) << 16) | (premultiply(g, a) << 8) | premultiply(b, a)


def main():
    if len(sys.argv) < 3:
        sys.exit(f"usage: {sys.argv[0]} OUTPUT.cpp NAME-SIZE.png...")
    output, paths = sys.argv[1], sys.argv[2:]
    arrays = []
    entries = []
    for number, path in enumerate(paths):
        found = re.fullmatch(r"(.+)-([0-9]+)\.png", os.path.basename(path))
        if not found:
            fail(path, "not named NAME-SIZE.png")
        name, size = found.group(1), int(found.group(2))
        width, height, rows = rgba_rows(path)
        if width != size or height != size:
            fail(path, f"is {width} x {height}, not {size} x {size} as its name says")
        values = [f"0x{value:08x}u" for value in pixels(rows)]
        lines = (", ".join(values[i : i + 8]) for i in range(0, len(values), 8))
        arrays.append(
            f"constexpr std::uint32_t image{number}[] = {{\n    " + ",\n    ".join(lines) + "};\n"
        )
        entries.append(f'    {{"{name}", {size}, image{number}}},\n')
    text = (
        f"// Made from the program's PNG images by {os.path.basename(sys.argv[0])}.\n"
        '#include "ui/icons_pixels.h"\n\n'
        "namespace {\n\n" + "\n".join(arrays) + "\n"
        "constexpr EmbeddedImage images[] = {\n" + "".join(entries) + "};\n\n"
        "}  // namespace\n\n"
        "std::span<const EmbeddedImage> EmbeddedImages() { return images; }\n"
    )
    with open(output, "w", encoding="ascii") as file:
        file.write(text)


main()
