#!/usr/bin/env python3
"""Refreshes docs/screenshots/*.png: each view of the install window's skins under Wine, cropped to the window.
Usage: screenshots.py BUILD_DIR [OUT_DIR]   (./build.sh screenshots)
Each view is shown by the toolkit's test window (uikitprobe.exe) with a copy of the skin the build packed whose
tab starts on that view (cmake/pack_skin.py)."""
import os
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
if len(sys.argv) > 1:
    os.environ["PYM_BUILD_DIR"] = str(Path(sys.argv[1]).resolve())
sys.path.insert(0, str(ROOT / "cmake"))
sys.path.insert(0, str(Path(__file__).resolve().parent))

from conftest import BUILD, TOOLS  # noqa: E402  (first: it puts tests/ on the path)
import pack_skin  # noqa: E402
import uiwindow  # noqa: E402
import winemachine  # noqa: E402
from PIL import Image, ImageDraw  # noqa: E402

PROBE_CLASS = "UikitProbe"
# (file name, the skin as the build packed it (cmake/PymInstaller.cmake), tab page)
SHOTS = [
    ("install-window.png", "setup_pymsetup_res_skin.zip", 0),
    ("install-window-progress.png", "setup_pymsetup_res_skin.zip", 1),
    ("install-window-complete.png", "setup_pymsetup_res_skin.zip", 2),
    ("sample-edition-window.png", "examples_sample_edition_skin.zip", 0),
]
CORNER = 6  # half the layout's roundcorner: outside it the screen behind the window shows


def show(prefix, skin_zip):
    """Starts the test window on the skin; returns the process and the window's rectangle."""
    process = prefix.popen([TOOLS / "uikitprobe.exe", "--skin", prefix.win_path(skin_zip)])
    window = uiwindow.query(prefix, PROBE_CLASS, "window")
    assert window and window["visible"] == 1, "the window did not appear"
    return process, window


def close(prefix, process):
    prefix.wine([TOOLS / "wintool.exe", "close", "--class", PROBE_CLASS])
    process.finish(30)


def capture(prefix, window, path):
    """The window's rectangle of the screen, its rounded corners left transparent."""
    shot = uiwindow.screenshot(prefix)
    screen = Image.frombytes("RGB", (shot.width, shot.height), shot.rgb)
    box = (window["left"], window["top"], window["right"], window["bottom"])
    image = screen.crop(box).convert("RGBA")
    scale = 4
    mask = Image.new("L", (image.width * scale, image.height * scale), 0)
    ImageDraw.Draw(mask).rounded_rectangle((0, 0, mask.width - 1, mask.height - 1), radius=CORNER * scale, fill=255)
    image.putalpha(mask.resize(image.size, Image.LANCZOS))
    image.save(path, optimize=True)


def main(out_dir):
    out_dir.mkdir(parents=True, exist_ok=True)
    machine = winemachine.Machine(BUILD / "wine")
    prefix = machine.fresh("screenshots")
    try:
        for name, packed, page in SHOTS:
            skin_zip = prefix.path / "drive_c" / f"{name}.zip"
            pack_skin.with_page(BUILD / "skins" / packed, skin_zip, page)
            process, window = show(prefix, skin_zip)
            uiwindow.mouse_move(prefix, 0, 0)  # no control hot
            time.sleep(1.0)  # the first frame, the native path box and the images drawn
            capture(prefix, window, out_dir / name)
            close(prefix, process)
            print(out_dir / name)
    finally:
        prefix.stop()
        machine.close()


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    main(Path(sys.argv[2]) if len(sys.argv) > 2 else ROOT / "docs" / "screenshots")
