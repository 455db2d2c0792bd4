#!/usr/bin/env python3
"""Packs the toolkit's test skin: the layout and fonts of SKIN_DIR plus drawn PNG images, into one zip.
Usage: make_skin.py SKIN_DIR OUT.zip
The images are simple shapes in known colours (IMAGES below) so tests can sample them at the layout's rectangles."""
import struct
import sys
import zipfile
import zlib
from pathlib import Path


def png(width, height, pixel):
    """A 32-bit RGBA PNG; pixel(x, y) -> (r, g, b, a)."""
    rows = bytearray()
    for y in range(height):
        rows.append(0)
        for x in range(width):
            rows.extend(bytes(pixel(x, y)))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + \
        chunk(b"IEND", b"")


def solid(rgb, alpha=255):
    return lambda x, y: (*rgb, alpha)


def rounded(width, height, radius, rgb):
    """A filled rounded rectangle, transparent outside, with a soft one-pixel edge."""
    def pixel(x, y):
        cx = min(max(x + 0.5, radius), width - radius)
        cy = min(max(y + 0.5, radius), height - radius)
        d = ((x + 0.5 - cx) ** 2 + (y + 0.5 - cy) ** 2) ** 0.5 - radius
        a = 255 if d <= -0.5 else (0 if d >= 0.5 else int(255 * (0.5 - d)))
        return (*rgb, a)
    return pixel


def band(top_rgb, bottom_rgb, split):
    """A view background: a coloured band over the top `split` rows, a light body below."""
    return lambda x, y: (*(top_rgb if y < split else bottom_rgb), 255)


def _segment_distance(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    return ((px - ax - t * dx) ** 2 + (py - ay - t * dy) ** 2) ** 0.5


def check(selected):
    """A 16 px check box: a grey frame, or (selected) a blue box with a white tick."""
    box = rounded(16, 16, 3, (47, 123, 234) if selected else (160, 168, 180))
    inner = rounded(14, 14, 2, (255, 255, 255))

    def pixel(x, y):
        r, g, b, a = box(x, y)
        if not selected:
            if 1 <= x <= 14 and 1 <= y <= 14 and inner(x - 1, y - 1)[3] == 255:
                return (255, 255, 255, 255)
            return (r, g, b, a)
        d = min(_segment_distance(x + 0.5, y + 0.5, 3.5, 8.5, 6.5, 11.5),
                _segment_distance(x + 0.5, y + 0.5, 6.5, 11.5, 12.5, 4.5))
        if d < 1.6 and a:
            return (255, 255, 255, a)
        return (r, g, b, a)
    return pixel


def folder(rgb):
    """The folder button: a light face with three dots."""
    def pixel(x, y):
        dot = y in (16, 17) and x in (12, 13, 18, 19, 24, 25)
        return (90, 100, 115, 255) if dot else (*rgb, 255)
    return pixel


def cross(rgb):
    def pixel(x, y):
        on = 9 <= x <= 18 and 7 <= y <= 16 and (abs((x - 9) - (y - 7)) <= 0 or abs((x - 9) - (16 - y)) <= 0)
        return (*rgb, 255 if on else 0)
    return pixel


def dash(rgb):
    return lambda x, y: (*rgb, 255 if 9 <= x <= 18 and y == 12 else 0)


# path: (width, height, pixel function); the colours are what the tests sample.
IMAGES = {
    "Image/BkViewInit.png": (600, 460, band((47, 123, 234), (244, 246, 250), 220)),
    "Image/InstallBk0.png": (600, 460, band((38, 166, 154), (244, 246, 250), 300)),
    "Image/InstallBk1.png": (600, 460, band((233, 30, 99), (244, 246, 250), 300)),
    "Image/BkViewComplete.png": (600, 460, band((126, 87, 194), (244, 246, 250), 70)),
    "Image/BtnFolder.png": (38, 34, folder((214, 220, 230))),
    "Image/Check.png": (16, 16, check(False)),
    "Image/Checked.png": (16, 16, check(True)),
    "Image/BtnInstall.png": (216, 38, rounded(216, 38, 19, (255, 140, 0))),
    "Image/BtnInstallHot.png": (216, 38, rounded(216, 38, 19, (255, 170, 60))),
    "Image/BtnInstallPushed.png": (216, 38, rounded(216, 38, 19, (200, 100, 0))),
    "Image/BtnInstallDisabled.png": (216, 38, rounded(216, 38, 19, (190, 190, 190))),
    "Image/ProgressBk.png": (490, 6, rounded(490, 6, 3, (220, 226, 234))),
    "Image/ProgressFore.png": (490, 6, rounded(490, 6, 3, (0, 200, 83))),
    "Image/IconSmall.png": (32, 32, rounded(32, 32, 7, (255, 193, 7))),
    "Image/Complete1.png": (250, 150, rounded(250, 150, 8, (255, 112, 67))),
    "Image/Complete2.png": (250, 150, rounded(250, 150, 8, (41, 182, 246))),
    "Image/BtnMin.png": (28, 24, dash((255, 255, 255))),
    "Image/BtnClose.png": (28, 24, cross((255, 255, 255))),
}


def main(skin_dir, out):
    skin_dir, out = Path(skin_dir), Path(out)
    out.parent.mkdir(parents=True, exist_ok=True)
    temp = out.with_suffix(".tmp")
    with zipfile.ZipFile(temp, "w", zipfile.ZIP_DEFLATED) as z:
        for path in sorted(skin_dir.rglob("*")):
            if path.is_file():
                z.write(path, path.relative_to(skin_dir).as_posix())
        for name, (width, height, pixel) in IMAGES.items():
            z.writestr(name, png(width, height, pixel))
    temp.replace(out)


if __name__ == "__main__":
    main(*sys.argv[1:3])
