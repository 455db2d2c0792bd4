#!/usr/bin/env python3
"""Refreshes docs/screenshots/*.png: the install window as a user sees it under Wine, view by view, cropped to the
window (and its message box), after an installation driven through the real window.
Usage: screenshots.py BUILD_DIR [OUT_DIR]   (./build.sh screenshots; the images also stay in BUILD_DIR/screenshots)
The product's test edition is installed through its window (first view, close confirmation, progress, completion),
the partner edition's first view is shown by the view scenarios' edition, and the sample edition's skin (an
example edition without the test query) by the toolkit's test window."""
import os
import shutil
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
if len(sys.argv) > 1:
    os.environ["PYM_BUILD_DIR"] = str(Path(sys.argv[1]).resolve())
# The suites' import path (tests/e2e/pytest.ini) for this script run outside pytest.
for folder in (ROOT / "cmake", ROOT / "tests", Path(__file__).resolve().parent):
    sys.path.insert(0, str(folder))

from conftest import BUILD, TOOLS, installer, wait_for  # noqa: E402
import edition  # noqa: E402
import pack_skin  # noqa: E402
from peresources import read_resources  # noqa: E402
from statservers import StatisticsServers  # noqa: E402
import uiwindow  # noqa: E402
import winemachine  # noqa: E402
from PIL import Image, ImageDraw  # noqa: E402

WINDOW_CLASS = "CDlgInstall"
PROBE_CLASS = "UikitProbe"
CORNER = 6  # half the layout's roundcorner: outside it the screen behind the window shows


def show_probe(prefix, skin_zip):
    """Starts the test window on the skin; returns the process and the window's rectangle."""
    process = prefix.popen([TOOLS / "uikitprobe.exe", "--skin", prefix.win_path(skin_zip)])
    window = uiwindow.query(prefix, PROBE_CLASS, "window")
    assert window and window["visible"] == 1, "the window did not appear"
    return process, window


def capture(prefix, box, path, rounded=True):
    """The screen's rectangle `box`; with `rounded`, the window's rounded corners left transparent."""
    uiwindow.mouse_move(prefix, 0, 0)  # no control hot
    time.sleep(1.0)  # the first frame, the native path box and the images drawn
    shot = uiwindow.screenshot(prefix)
    screen = Image.frombytes("RGB", (shot.width, shot.height), shot.rgb)
    image = screen.crop(box).convert("RGBA")
    if rounded:
        scale = 4
        mask = Image.new("L", (image.width * scale, image.height * scale), 0)
        ImageDraw.Draw(mask).rounded_rectangle((0, 0, mask.width - 1, mask.height - 1), radius=CORNER * scale,
                                               fill=255)
        image.putalpha(mask.resize(image.size, Image.LANCZOS))
    image.save(path, optimize=True)
    print(path)


def rect(reply):
    return reply["left"], reply["top"], reply["right"], reply["bottom"]


def control(prefix, name):
    return uiwindow.query(prefix, WINDOW_CLASS, f"control {name}")


def click(prefix, name):
    uiwindow.click(prefix, *uiwindow.centre(control(prefix, name)))


def product_views(prefix, out_dir):
    """A whole installation through the product test edition's window, a picture of each step."""
    process = prefix.popen([installer("e2e_product")])
    window = uiwindow.query(prefix, WINDOW_CLASS, "window")
    assert window and window["visible"] == 1, "the install window did not appear"
    box = rect(window)
    capture(prefix, box, out_dir / "install-window.png")
    # The close confirmation over the first view, then Cancel.
    click(prefix, "BtnClose")
    time.sleep(1.5)
    margin = 40
    capture(prefix, (box[0] - margin, box[1] - margin, box[2] + margin, box[3] + margin),
            out_dir / "install-window-close.png", rounded=False)
    prefix.wine([TOOLS / "wintool.exe", "box", "--timeout", "10", "--press", "2"], timeout=60)
    click(prefix, "BtnInstall")
    # The demo payload installs in a few seconds: the picture is taken as soon as the progress view shows.
    wait_for(lambda: control(prefix, "VertInstallView")["shown"] == 1, "the progress view", 30)
    capture(prefix, box, out_dir / "install-window-progress.png")
    wait_for(lambda: control(prefix, "VertCompleteView")["shown"] == 1, "the completion view", 90)
    capture(prefix, box, out_dir / "install-window-complete.png")
    click(prefix, "BtnClose")  # from the completion view: ends without starting the application
    process.finish(60)


def partner_view(prefix, out_dir):
    """The partner edition's first view (a merchant id in the settings)."""
    process = prefix.popen([installer("e2e_view")], {"PYM_TEST_MERCHANT_ID": "7001"})
    window = uiwindow.query(prefix, WINDOW_CLASS, "window")
    assert window and window["visible"] == 1, "the partner window did not appear"
    capture(prefix, rect(window), out_dir / "install-window-partner.png")
    prefix.wine([TOOLS / "wintool.exe", "close", "--class", WINDOW_CLASS])
    process.finish(60)


def sample_view(prefix, out_dir):
    # The skin as the example edition's installer carries it.
    carried = prefix.path / "drive_c" / "sample-carried.zip"
    carried.write_bytes(read_resources(BUILD / "examples" / "SampleEditionSetup.exe")[("ZIP", 249)])
    skin_zip = prefix.path / "drive_c" / "sample-skin.zip"
    pack_skin.with_page(carried, skin_zip, 0)
    process, window = show_probe(prefix, skin_zip)
    capture(prefix, rect(window), out_dir / "sample-edition-window.png")
    prefix.wine([TOOLS / "wintool.exe", "close", "--class", PROBE_CLASS])
    process.finish(30)


def main(out_dir):
    shots = BUILD / "screenshots"
    shots.mkdir(parents=True, exist_ok=True)
    machine = winemachine.Machine(BUILD / "wine")
    servers = StatisticsServers(edition.load(BUILD))  # the test editions report to 127.0.0.1
    try:
        for step in (product_views, partner_view, sample_view):
            prefix = machine.fresh(step.__name__)
            try:
                step(prefix, shots)
            finally:
                prefix.stop()
    finally:
        servers.close()
        machine.close()
    out_dir.mkdir(parents=True, exist_ok=True)
    for image in sorted(shots.glob("*.png")):
        shutil.copy(image, out_dir / image.name)


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    main(Path(sys.argv[2]) if len(sys.argv) > 2 else ROOT / "docs" / "screenshots")
