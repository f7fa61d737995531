#!/usr/bin/python3
"""Shows a picture as a reader with red-green colour blindness sees it.

    tools/colour_vision.py overlay.png overlay-deuteranopia.png [--protanopia]

Applies the simulation of Machado, Oliveira and Fernandes (2009, severity 1.0) in linear
RGB to every pixel of an 8-bit RGB or RGBA PNG (as rsvg-convert writes them) and writes
the result as a PNG, so that the overlay picture's colours can be looked at as such a
reader sees them. The functions are used by the tests as well."""

import struct
import sys
import zlib

DEUTERANOPIA = ((0.367322, 0.860646, -0.227968),
                (0.280085, 0.672501, 0.047413),
                (-0.011820, 0.042940, 0.968881))
PROTANOPIA = ((0.152286, 1.052583, -0.204868),
              (0.114503, 0.786281, 0.099216),
              (-0.003882, -0.048116, 1.051998))


def _linear(c):
    c /= 255.0
    return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4


def _gamma(c):
    c = min(max(c, 0.0), 1.0)
    c = c * 12.92 if c <= 0.0031308 else 1.055 * c ** (1 / 2.4) - 0.055
    return round(c * 255)


def simulate(rgb, matrix=DEUTERANOPIA):
    """The colour (r, g, b) as the simulated reader sees it."""
    lin = [_linear(float(c)) for c in rgb]
    return tuple(_gamma(sum(m * v for m, v in zip(row, lin))) for row in matrix)


def lab(rgb):
    """CIELAB (D65) of an sRGB colour."""
    r, g, b = (_linear(float(c)) for c in rgb)
    xyz = (0.4124 * r + 0.3576 * g + 0.1805 * b, 0.2126 * r + 0.7152 * g + 0.0722 * b,
           0.0193 * r + 0.1192 * g + 0.9505 * b)
    f = []
    for t, n in zip(xyz, (0.9505, 1.0, 1.089)):
        t /= n
        f.append(t ** (1 / 3) if t > 216 / 24389 else (24389 / 27 * t + 16) / 116)
    return (116 * f[1] - 16, 500 * (f[0] - f[1]), 200 * (f[1] - f[2]))


def delta_e(a, b):
    """CIE76 colour difference of two sRGB colours."""
    return sum((x - y) ** 2 for x, y in zip(lab(a), lab(b))) ** 0.5


def read_png(data):
    """Width, height and rows of (r, g, b) tuples of an 8-bit RGB or RGBA PNG."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    pos, idat = 8, b""
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            assert depth == 8 and colour in (2, 6) and interlace == 0, (depth, colour)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    bpp = 4 if colour == 6 else 3
    raw = zlib.decompress(idat)
    stride = width * bpp
    rows, prev = [], bytearray(stride)
    for y in range(height):
        ftype = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if ftype == 1:
                line[i] = (line[i] + a) & 255
            elif ftype == 2:
                line[i] = (line[i] + b) & 255
            elif ftype == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif ftype == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pred = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                line[i] = (line[i] + pred) & 255
        rows.append([tuple(line[x * bpp:x * bpp + 3]) for x in range(width)])
        prev = line
    return width, height, rows


def write_png(path, width, height, rows):
    raw = b"".join(b"\x00" + bytes(v for px in row for v in px) for row in rows)

    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body +
                struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b""))


def main(argv):
    if len(argv) < 3:
        sys.exit(__doc__)
    matrix = PROTANOPIA if "--protanopia" in argv else DEUTERANOPIA
    with open(argv[1], "rb") as f:
        width, height, rows = read_png(f.read())
    seen = {}
    out = []
    for row in rows:
        for px in row:
            if px not in seen:
                seen[px] = simulate(px, matrix)
        out.append([seen[px] for px in row])
    write_png(argv[2], width, height, out)


if __name__ == "__main__":
    main(sys.argv)
