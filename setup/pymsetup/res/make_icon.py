#!/usr/bin/env python3
"""Draws the product icon (a landscape wallpaper tile) and writes it as a .ico with 48, 32 and 16 pixel images."""
import struct
import sys


def pixel(x, y, n):
    """BGRA of one pixel of an n x n tile: rounded corners, sky gradient, a sun and two hills."""
    u, v = (x + 0.5) / n, (y + 0.5) / n  # v = 0 at the top
    r = 0.18
    cx, cy = min(max(u, r), 1 - r), min(max(v, r), 1 - r)
    if (u - cx) ** 2 + (v - cy) ** 2 > r * r:
        return (0, 0, 0, 0)
    if (u - 0.70) ** 2 + (v - 0.30) ** 2 < 0.011:
        return (60, 200, 255, 255)
    if v > 0.62 + 0.10 * ((u - 0.3) ** 2) * 4 - 0.12 * (1 - abs(u - 0.3) * 2):
        return (70, 150, 40, 255)
    if v > 0.75 - 0.08 * (1 - abs(u - 0.75) * 3):
        return (50, 120, 30, 255)
    sky = int(255 - 110 * v)
    return (sky, int(180 - 60 * v), int(90 - 40 * v), 255)


def image(n):
    rows = []
    for y in reversed(range(n)):  # bottom-up
        rows.append(b"".join(bytes(pixel(x, y, n)) for x in range(n)))
    mask_row = ((n + 31) // 32) * 4
    header = struct.pack("<IiiHHIIiiII", 40, n, 2 * n, 1, 32, 0, 0, 0, 0, 0, 0)
    return header + b"".join(rows) + bytes(mask_row * n)


def main(out):
    sizes = (48, 32, 16)
    images = [image(n) for n in sizes]
    data = struct.pack("<HHH", 0, 1, len(sizes))
    offset = 6 + 16 * len(sizes)
    for n, img in zip(sizes, images):
        data += struct.pack("<BBBBHHII", n, n, 0, 0, 1, 32, len(img), offset)
        offset += len(img)
    with open(out, "wb") as f:
        f.write(data + b"".join(images))


if __name__ == "__main__":
    main(sys.argv[1])
