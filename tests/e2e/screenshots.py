#!/usr/bin/env python3
"""Refreshes docs/screenshots/*.png: the install window as a user sees it under Wine, view by view, cropped to the
window (and its message box), after an installation driven through the real window.
Usage: screenshots.py BUILD_DIR [OUT_DIR]   (./build.sh screenshots; the images also stay in BUILD_DIR/screenshots)
       screenshots.py BUILD_DIR --installer SETUP.exe [OUT_DIR]   (./build.sh screenshots SETUP.exe)
The product's test edition is installed through its window (first view, close confirmation, progress, completion),
its uninstaller's window pictured over an installed product (confirmation, progress, feedback, done), the partner
edition's first view is shown by the view scenarios' edition, and the example edition (what `pymbuild new` makes)
is installed through its window as sample-edition-*.png. With --installer, any installer the builder
made is installed through its window in a fresh prefix, found and driven as a screen reader would (its controls'
names and places), and each of its views pictured as SETUP-welcome.png, SETUP-progress.png, SETUP-complete.png."""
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
from statservers import StatisticsServers  # noqa: E402
import uiwindow  # noqa: E402
from uninstallstate import CONFIRMED, FEEDBACK_REASONS, GO, SLOW_REMOVAL, STARTED, InstalledProduct  # noqa: E402
import winemachine  # noqa: E402
from PIL import Image, ImageDraw  # noqa: E402

WINDOW_CLASS = "CDlgInstall"
UNINSTALL_CLASS = "CDlgUninstall"
SUGGESTION = "希望能有更多动态壁纸"
CORNER = 6  # half the layout's roundcorner: outside it the screen behind the window shows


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


def control(prefix, name, cls=WINDOW_CLASS):
    return uiwindow.query(prefix, cls, f"control {name}")


def click(prefix, name, cls=WINDOW_CLASS):
    uiwindow.click(prefix, *uiwindow.centre(control(prefix, name, cls)))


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


def uninstall_views(prefix, out_dir):
    """The uninstall window over an installed product: the confirmation, the progress (the removal held until it is
    pictured), the feedback with a few answers, and the done view."""
    product = InstalledProduct(prefix, settings=CONFIRMED, script=SLOW_REMOVAL)
    process = prefix.popen([product.folder / "Uninstall.exe", "/Wait"])
    wait_for(lambda: (uiwindow.query(prefix, UNINSTALL_CLASS, "window") or {}).get("visible") == 1,
             "the uninstall window", 90)
    box = rect(uiwindow.query(prefix, UNINSTALL_CLASS, "window"))
    capture(prefix, box, out_dir / "uninstall-window.png")
    click(prefix, "BtnUninstall", UNINSTALL_CLASS)
    wait_for(prefix.unix_path(STARTED).exists, "the removal", 60)
    time.sleep(3)  # the bar on its way
    capture(prefix, box, out_dir / "uninstall-window-progress.png")
    prefix.unix_path(GO).write_text("go")
    wait_for(lambda: control(prefix, "VertUninstFeedbackView", UNINSTALL_CLASS)["shown"] == 1, "the feedback view", 60)
    for reason in FEEDBACK_REASONS:
        click(prefix, f"CheckReason{reason}", UNINSTALL_CLASS)
    uiwindow.Window(prefix, UNINSTALL_CLASS).type_into("EditSuggest", SUGGESTION)
    capture(prefix, box, out_dir / "uninstall-window-feedback.png")
    click(prefix, "BtnSubmit", UNINSTALL_CLASS)
    wait_for(lambda: control(prefix, "VertUninstDoneView", UNINSTALL_CLASS)["shown"] == 1, "the done view", 60)
    capture(prefix, box, out_dir / "uninstall-window-done.png")
    click(prefix, "BtnFinish", UNINSTALL_CLASS)
    process.finish(60)


ROLE_PUSHBUTTON, ROLE_PROGRESSBAR = 43, 48


def accessible(prefix):
    """The shown controls of the install window as a screen reader finds them (no test hook needed)."""
    result = prefix.wine([TOOLS / "wintool.exe", "acc", WINDOW_CLASS], timeout=60)
    if result.returncode != 0:
        return []
    children = [dict(field.split("=", 1) for field in line.split("\t"))
                for line in result.stdout.decode("utf-8").splitlines()]
    for child in children:
        child["role"] = int(child["role"])
        child["box"] = tuple(int(child[k]) for k in ("left", "top", "right", "bottom"))
    return [c for c in children if c["box"][2] > c["box"][0] and c["box"][3] > c["box"][1]]


def primary_button(children):
    """The view's main button: its largest push button (install, start)."""
    buttons = [c for c in children if c["role"] == ROLE_PUSHBUTTON]
    return max(buttons, key=lambda c: (c["box"][2] - c["box"][0]) * (c["box"][3] - c["box"][1]), default=None)


def edition_views(prefix, setup, out_dir, stem=None):
    """Installs `setup` through its window: the first view, the progress (when it lasts long enough to be seen) and
    the completion, each pictured as STEM-view.png; the window is closed from the completion view."""
    stem = stem or Path(setup).stem
    copy = prefix.path / "drive_c" / Path(setup).name
    shutil.copy(setup, copy)
    process = prefix.popen([copy])
    deadline = time.time() + 90  # a fresh prefix's first program waits for the machine to start
    result = prefix.wine([TOOLS / "wintool.exe", "rect", WINDOW_CLASS], timeout=60)
    while result.returncode != 0 and time.time() < deadline and process.process.poll() is None:
        result = prefix.wine([TOOLS / "wintool.exe", "rect", WINDOW_CLASS], timeout=60)
    assert result.returncode == 0, f"{stem}: no install window appeared"
    box = rect({k: int(v) for k, v in (f.split("=") for f in result.stdout.decode().split())})
    capture(prefix, box, out_dir / f"{stem}-welcome.png")
    first = primary_button(accessible(prefix))
    assert first is not None, f"{stem}: its first view has no button"
    uiwindow.click(prefix, *uiwindow.centre(dict(zip(("left", "top", "right", "bottom"), first["box"]))))
    pictured_progress = False
    deadline = time.time() + 120
    while time.time() < deadline:
        children = accessible(prefix)
        if any(c["role"] == ROLE_PROGRESSBAR for c in children):
            if not pictured_progress:
                capture(prefix, box, out_dir / f"{stem}-progress.png")
                pictured_progress = True
        elif children and primary_button(children) is not None and primary_button(children)["name"] != first["name"]:
            break
        time.sleep(0.2)
    else:
        raise AssertionError(f"{stem}: the completion view did not show")
    capture(prefix, box, out_dir / f"{stem}-complete.png")
    prefix.wine([TOOLS / "wintool.exe", "close", "--class", WINDOW_CLASS])
    process.finish(60)


def main(out_dir, setup=None):
    shots = BUILD / "screenshots"
    shots.mkdir(parents=True, exist_ok=True)
    machine = winemachine.Machine(BUILD / "wine")
    servers = StatisticsServers(edition.load(BUILD))  # the test editions report to 127.0.0.1
    # An English edition is pictured on an English system (its fonts), the product on a Chinese one.
    english = {"locale": "en_US.UTF-8"}
    example = BUILD / "examples" / "SampleNotesSetup.exe"
    steps = [(product_views, {}), (uninstall_views, {}), (partner_view, {}),
             (lambda prefix, out: edition_views(prefix, example, out, "sample-edition"), english)]
    if setup is not None:
        shots = BUILD / "screenshots" / Path(setup).stem
        shots.mkdir(parents=True, exist_ok=True)
        steps = [(lambda prefix, out: edition_views(prefix, setup, out), english)]
    try:
        for number, (step, machine_options) in enumerate(steps):
            prefix = machine.fresh(f"shots{number}", **machine_options)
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
    args = sys.argv[2:]
    if len(sys.argv) < 2 or (args and args[0] == "--installer" and len(args) < 2):
        sys.exit(__doc__)
    if args and args[0] == "--installer":
        main(Path(args[2]) if len(args) > 2 else Path.cwd(), Path(args[1]).resolve())
    else:
        main(Path(args[0]) if args else ROOT / "docs" / "screenshots")
