"""The window test tools against wintool's fake toolkit window: the query hook, real clicks, drags and keys, and
screenshots sampled at the window's own rectangles."""
import time

import pytest

from conftest import TOOLS, Helper, wait_for
import uiwindow

FAKE = "PymFakeProbe"


def test_query_returns_what_the_window_answers(prefix):
    Helper(prefix, FAKE, probe=True)
    window = uiwindow.query(prefix, FAKE, "window")
    assert {k: window[k] for k in ("found", "dpi", "class", "title")} == {
        "found": 1, "dpi": 96, "class": FAKE, "title": "wintool"}
    assert window["right"] - window["left"] == 300 and window["bottom"] - window["top"] == 200

    button = uiwindow.query(prefix, FAKE, "control fastbtn")
    assert {k: v for k, v in button.items() if k not in ("left", "top", "right", "bottom")} == {
        "found": 1, "class": "ButtonUI", "shown": 1, "enabled": 1, "selected": 0, "focused": 0, "hot": 0,
        "pushed": 0, "value": 0, "text": "快速安装"}
    assert (button["right"] - button["left"], button["bottom"] - button["top"]) == (120, 36)
    assert window["left"] < button["left"] < button["right"] < window["right"]
    assert window["top"] < button["top"] < button["bottom"] < window["bottom"]

    progress = uiwindow.query(prefix, FAKE, "control progress")
    assert (progress["class"], progress["value"], progress["text"]) == ("ProgressUI", 40, "")
    assert uiwindow.query(prefix, FAKE, "control nosuchname") == {"found": 0}
    assert uiwindow.query(prefix, FAKE, "nosuchcommand") is None  # not answered: wintool exits 1


def test_query_of_a_missing_window_exits_1(prefix):
    result = prefix.wine([TOOLS / "wintool.exe", "query", "PymNoSuchWindow", "window"], timeout=60)
    assert (result.returncode, result.stdout) == (1, b"")


def test_clicks_drags_and_keys_arrive_at_screen_points(prefix):
    fake = Helper(prefix, FAKE, probe=True)
    button = uiwindow.query(prefix, FAKE, "control fastbtn")
    x, y = uiwindow.centre(button)
    uiwindow.click(prefix, x, y)
    uiwindow.key(prefix, "Tab")
    uiwindow.drag(prefix, (x, y), (x + 50, y + 30))
    expected = [f"down {x} {y}", f"up {x} {y}", "key 9", f"down {x} {y}", f"up {x + 50} {y + 30}"]
    wait_for(lambda: [e for e in fake.events() if e.split()[0] in ("down", "up", "key")] == expected,
             f"{expected} in the window's log (it has {fake.events()})", 10)


@pytest.mark.parametrize("color", [(0x33, 0x66, 0xCC), (0xE0, 0xA0, 0x10)])
def test_screenshot_samples_the_window_colour(prefix, color):
    Helper(prefix, FAKE, probe=True, color="%02X%02X%02X" % color)
    window = uiwindow.query(prefix, FAKE, "window")
    button = uiwindow.query(prefix, FAKE, "control fastbtn")
    img = uiwindow.screenshot(prefix)
    assert (img.width, img.height) == (1280, 1024)
    assert uiwindow.close_to(uiwindow.sample(img, *uiwindow.centre(window)), color, 4)
    assert uiwindow.ink(img, button, color) == 0  # one plain colour there
    # Across the window's right edge: the root window's black beyond it.
    edge = (window["right"] - 20, button["top"], window["right"] + 20, button["bottom"])
    assert uiwindow.ink(img, edge, color) >= 20 * (button["bottom"] - button["top"])
    assert uiwindow.sample(img, window["right"] + 10, button["top"]) == (0, 0, 0)


def test_bare_window_reports_its_first_frame(prefix):
    """The window benchmark's reference: the figure is counted from its own process's creation."""
    started = time.perf_counter()
    result = prefix.wine([TOOLS / "bench" / "barewindow.exe", "--first-frame"], timeout=60)
    wall_ms = (time.perf_counter() - started) * 1000
    lines = result.stdout.decode().split()
    assert result.returncode == 0 and lines[0] == "first-frame-ms" and len(lines) == 2, result.stdout
    assert 0 < float(lines[1]) < wall_ms

    # Without --first-frame it stays: 600 x 460 of its one colour at (10, 10).
    window = prefix.popen([TOOLS / "bench" / "barewindow.exe"])
    fill = (0x2B, 0x7C, 0xD3)
    wait_for(lambda: uiwindow.close_to(uiwindow.sample(uiwindow.screenshot(prefix), 300, 240), fill, 4), "barewindow")
    img = uiwindow.screenshot(prefix)
    assert uiwindow.ink(img, (10, 10, 610, 470), fill, 4) == 0
    assert uiwindow.sample(img, 610, 240) == uiwindow.sample(img, 300, 470) == (0, 0, 0)
    prefix.wine([TOOLS / "wintool.exe", "close", "--class", "PymBareWindow"])
    assert window.finish(30).returncode == 0
