"""Driving a toolkit window from outside as a person would: the window's query hook (wintool query), real mouse
and keys through xdotool on the prefix's display, and screenshots of the whole screen with pixel checks."""
import re
import struct
import subprocess
import time
import zlib

from conftest import TOOLS, wait_for

FREE_TEXT = ("text", "title")  # the last field of a reply: its value runs to the end of the line, tabs included


def parse_reply(line):
    """key=value fields of one reply line (TAB between them) -> dict, numbers as int."""
    fields, rest = {}, line.rstrip("\r\n")
    while rest:
        key, _, rest = rest.partition("=")
        if key in FREE_TEXT:
            fields[key] = rest
            break
        value, _, rest = rest.partition("\t")
        fields[key] = int(value) if re.fullmatch(r"-?\d+", value) else value
    return fields


def query(prefix, cls, command):
    """The answer of the top-level window of class `cls` to `command` ("window", "control NAME") as a dict;
    None when there is no such window (after 10 s) or it did not answer."""
    result = prefix.wine([TOOLS / "wintool.exe", "query", cls, command], timeout=60)
    if result.returncode == 1:
        return None
    assert result.returncode == 0, result.stderr.decode(errors="replace")
    # The text, last, may hold line breaks; the tool's text-mode output wrote each "\n" as "\r\n".
    return parse_reply(result.stdout.decode("utf-8").replace("\r\n", "\n"))


class Window:
    """A shown toolkit window of class `cls`, its controls found through the test query."""

    def __init__(self, prefix, cls):
        self.prefix, self.cls = prefix, cls
        self.window = query(prefix, cls, "window")
        assert self.window and self.window["visible"] == 1, f"no {cls} window"

    def control(self, name):
        reply = query(self.prefix, self.cls, f"control {name}")
        assert reply and reply["found"] == 1, f"{name} not in the layout"
        return reply

    def click(self, name):
        click(self.prefix, *centre(self.control(name)))

    def shown(self, name):
        return self.control(name)["shown"] == 1

    def type_into(self, name, text, tries=3):
        """Types `text` into the edit `name` (replacing what it holds; "\n" pressed as Return) as a person would,
        again when the display dropped keys: keys xdotool sends through a changed keyboard mapping (Chinese text) can
        be lost, the first ones and the last."""
        for _ in range(tries):
            self.click(name)
            wait_for(lambda: self.control(name)["focused"] == 1, f"the focus in {name}")
            key(self.prefix, "ctrl+a")
            for n, line in enumerate(text.split("\n")):
                if n:
                    key(self.prefix, "Return")
                type_text(self.prefix, line)
            deadline = time.time() + 10
            while time.time() < deadline:
                if self.control(name)["text"].replace("\r\n", "\n") == text:
                    return
                time.sleep(0.2)
        raise AssertionError(f"{text!r} did not arrive in {name} (it holds {self.control(name)['text']!r})")


def centre(rect):
    """The middle point of a rectangle given as (left, top, right, bottom) or as a reply with those keys."""
    left, top, right, bottom = _bounds(rect)
    return (left + right) // 2, (top + bottom) // 2


# ---- mouse and keyboard: real X input on the prefix's display, as a person's ----------------------------------

def xdotool(prefix, *args):
    subprocess.run(["xdotool", *map(str, args)], env=prefix.env(), check=True, timeout=30,
                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def mouse_move(prefix, x, y):
    xdotool(prefix, "mousemove", "--sync", x, y)


def click(prefix, x, y, button=1):
    xdotool(prefix, "mousemove", "--sync", x, y, "click", button)


def drag(prefix, start, end, button=1):
    """Press at `start`, move to `end`, release there (screen points)."""
    xdotool(prefix, "mousemove", "--sync", *start, "mousedown", button,
            "mousemove", "--sync", *end, "mouseup", button)


def key(prefix, *names):
    """X key names in turn: "Tab", "Return", "ctrl+a", ..."""
    xdotool(prefix, "key", *names)


def type_text(prefix, text):
    xdotool(prefix, "type", "--delay", 20, text)


# ---- screenshots ------------------------------------------------------------------------------------------------

class Image:
    """An RGB image: width, height and 3 bytes a pixel, rows from the top."""

    def __init__(self, width, height, rgb):
        assert len(rgb) == width * height * 3
        self.width, self.height, self.rgb = width, height, rgb

    @classmethod
    def from_ppm(cls, data):
        """A binary PPM (P6), as ImageMagick writes it; 16-bit samples are cut to their high byte."""
        fields, pos = [], 0
        while len(fields) < 4:
            match = re.compile(rb"\s*(?:#[^\n]*\n\s*)*(\S+)").match(data, pos)
            if not match:
                raise ValueError("not a PPM image")
            fields.append(match.group(1))
            pos = match.end()
        if fields[0] != b"P6":
            raise ValueError(f"not a binary PPM image: {fields[0]!r}")
        width, height, maxval = (int(f) for f in fields[1:])
        pixels = data[pos + 1:]  # one whitespace byte ends the header
        if maxval > 255:
            pixels = pixels[:width * height * 6][0::2]
        return cls(width, height, bytes(pixels[:width * height * 3]))

    def pixel(self, x, y):
        if not (0 <= x < self.width and 0 <= y < self.height):
            raise IndexError(f"({x}, {y}) is outside the {self.width}x{self.height} image")
        i = (y * self.width + x) * 3
        return tuple(self.rgb[i:i + 3])

    def save_png(self, path):
        """Writes the image as a PNG (to look at it)."""
        rows = b"".join(b"\0" + self.rgb[y * self.width * 3:(y + 1) * self.width * 3] for y in range(self.height))

        def chunk(kind, body):
            return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
        header = struct.pack(">IIBBBBB", self.width, self.height, 8, 2, 0, 0, 0)
        with open(path, "wb") as out:
            out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows))
                      + chunk(b"IEND", b""))


def screenshot(prefix):
    """The whole screen of the prefix's display now (ImageMagick's import, read as PPM)."""
    result = subprocess.run(["import", "-window", "root", "-depth", "8", "ppm:-"], env=prefix.env(),
                            capture_output=True, timeout=60, check=True)
    return Image.from_ppm(result.stdout)


def sample(img, x, y):
    """The (r, g, b) of one screen point."""
    return img.pixel(x, y)


def close_to(rgb, expected, tol=8):
    """True when every channel of `rgb` is within `tol` of `expected`."""
    return all(abs(a - b) <= tol for a, b in zip(rgb, expected))


def ink(img, rect, background, tol=24):
    """How many pixels of `rect` (right and bottom excluded) differ from `background` by more than `tol`:
    text or an image drawn there."""
    left, top, right, bottom = _bounds(rect)
    return sum(1 for y in range(max(top, 0), min(bottom, img.height))
               for x in range(max(left, 0), min(right, img.width))
               if not close_to(img.pixel(x, y), background, tol))


def _bounds(rect):
    if isinstance(rect, dict):
        return rect["left"], rect["top"], rect["right"], rect["bottom"]
    return tuple(rect)
