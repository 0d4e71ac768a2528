"""Tells how two PNG screenshots differ: size, palette, and the pixels, as a
count, the box around them, the first one and the 8x16 text cells they fall
in, so that a changed screen can be found without opening both images.
Reads the 8-bit, non-interlaced images the programs write, with no library
beyond Python's own."""
import struct
import sys
import zlib


def read_png(path):
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG file")
    pos, idat, palette, header = 8, b"", b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"PLTE":
            palette = body
        elif kind == b"IDAT":
            idat += body
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or interlace:
        raise ValueError(f"bit depth {depth}, interlace {interlace} not read here")
    channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[colour]
    stride = width * channels
    raw = zlib.decompress(idat)
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up = previous[i]
            corner = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + left) & 255
            elif kind == 2:
                line[i] = (line[i] + up) & 255
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                pred = left if pa <= pb and pa <= pc else up if pb <= pc else corner
                line[i] = (line[i] + pred) & 255
        rows.append(bytes(line))
        previous = line
    pixels = [[r[x * channels:(x + 1) * channels] for x in range(width)] for r in rows]
    return width, height, palette, pixels


def main():
    a, b = read_png(sys.argv[1]), read_png(sys.argv[2])
    if a[:2] != b[:2]:
        print(f"size {a[0]}x{a[1]} -> {b[0]}x{b[1]}")
        return
    if a[2] != b[2]:
        print("palette differs")
    width, height = a[0], a[1]
    count, first, box, cells = 0, None, [width, height, -1, -1], set()
    for y in range(height):
        for x in range(width):
            pa, pb = a[3][y][x], b[3][y][x]
            if pa != pb:
                count += 1
                first = first or (x, y, pa.hex(), pb.hex())
                box = [min(box[0], x), min(box[1], y), max(box[2], x), max(box[3], y)]
                cells.add((y // 16 + 1, x // 8 + 1))
    if count:
        rows = sorted({r for r, _ in cells})
        print(f"{count} pixels differ, in x {box[0]}..{box[2]}, y {box[1]}..{box[3]}; "
              f"first at ({first[0]}, {first[1]}): {first[2]} -> {first[3]}; "
              f"text rows {', '.join(map(str, rows))} ({len(cells)} cells)")
    elif a[2] == b[2]:
        print("same pixels, other bytes")


main()
