"""The toolkit's real window under Xvfb, driven as a person would: the test program shows the test skin, real
mouse and keys (xdotool) at the rectangles the window's query hook reports, screenshots sampled there."""
import statistics
import time

import pytest

from conftest import wait_for
import uiwindow
from uikitprobe import CLASS, Probe

# Colours the test skin's images are drawn in (tests/uikit/make_skin.py).
BAND, BODY = (47, 123, 234), (244, 246, 250)
INSTALL, INSTALL_HOT = (255, 140, 0), (255, 170, 60)
CHECKED = (47, 123, 234)


def test_window_draws_the_skin_images_and_text(prefix):
    probe = Probe(prefix)
    w = probe.window
    assert (w["right"] - w["left"], w["bottom"] - w["top"], w["dpi"]) == (600, 460, 96)
    button, check, path = probe.control("BtnInstall"), probe.control("CheckLicence"), probe.control("EditInstallPath")
    time.sleep(0.5)
    shot = uiwindow.screenshot(prefix)
    assert uiwindow.close_to(uiwindow.sample(shot, w["left"] + 100, w["top"] + 120), BAND)
    assert uiwindow.close_to(uiwindow.sample(shot, w["left"] + 20, w["bottom"] - 20), BODY)
    assert uiwindow.close_to(uiwindow.sample(shot, button["left"] + 30, button["top"] + 19), INSTALL, 12)
    # The selected check box image sits at its dest rectangle, the text right of it.
    assert uiwindow.close_to(uiwindow.sample(shot, check["left"] + 3, check["top"] + 10), CHECKED, 12)
    assert uiwindow.ink(shot, (button["left"] + 60, button["top"] + 8, button["right"] - 60, button["bottom"] - 8),
                        INSTALL) > 40
    assert uiwindow.ink(shot, (check["left"] + 22, check["top"], check["right"], check["bottom"]), BODY) > 40
    assert uiwindow.ink(shot, (path["left"] + 2, path["top"] + 2, path["right"] - 40, path["bottom"] - 2),
                        (255, 255, 255)) > 40
    # Rounded corners: the very corner belongs to the screen behind the window.
    assert uiwindow.sample(shot, w["left"], w["top"]) != uiwindow.sample(shot, w["left"] + 8, w["top"] + 8)
    probe.close()


def test_real_clicks_reach_the_handlers_on_the_window_thread(prefix):
    probe = Probe(prefix)
    button, check = probe.control("BtnInstall"), probe.control("CheckLicence")
    uiwindow.mouse_move(prefix, *uiwindow.centre(button))
    wait_for(lambda: probe.control("BtnInstall")["hot"] == 1, "hover state")
    shot = uiwindow.screenshot(prefix)
    assert uiwindow.close_to(uiwindow.sample(shot, button["left"] + 30, button["top"] + 19), INSTALL_HOT, 12)
    uiwindow.click(prefix, *uiwindow.centre(button))
    uiwindow.click(prefix, *uiwindow.centre(check))
    # Pressed on the button, released outside it: no click.
    uiwindow.drag(prefix, uiwindow.centre(button), (button["left"] - 60, button["bottom"] + 40))
    probe.wait_events(["click BtnInstall", "click CheckLicence", "selectchanged CheckLicence"])
    assert probe.control("CheckLicence")["selected"] == 0
    threads = {e[5] for e in probe.events(("click", "selectchanged", "timer"))}
    assert len(threads) == 1, "notifications arrived on more than one thread"
    probe.close()


def test_disabled_controls_take_no_clicks(prefix):
    probe = Probe(prefix, "--disable", "BtnInstall")
    button = probe.control("BtnInstall")
    assert button["enabled"] == 0
    shot = uiwindow.screenshot(prefix)
    assert uiwindow.close_to(uiwindow.sample(shot, button["left"] + 30, button["top"] + 19), (190, 190, 190), 12)
    uiwindow.click(prefix, *uiwindow.centre(button))
    uiwindow.click(prefix, *uiwindow.centre(probe.control("CheckLicence")))
    probe.wait_events(["click CheckLicence", "selectchanged CheckLicence"])
    probe.close()


def test_control_timers_tick_at_their_periods(prefix):
    probe = Probe(prefix, "--timer", "LabelInstallValue:7:150", "--timer", "BtnInstall:7:400")
    time.sleep(3.5)
    ticks = probe.events(("timer",))
    probe.close()
    for sender, period in (("LabelInstallValue", 150), ("BtnInstall", 400)):
        times = [int(e[4]) for e in ticks if e[1] == sender and e[2] == "7"]
        assert len(times) >= 3000 // period, f"{sender}: {len(times)} ticks"
        gaps = [b - a for a, b in zip(times, times[1:])]
        assert abs(statistics.median(gaps) - period) <= 25, f"{sender}: {gaps}"


def test_keyboard_moves_the_focus_and_space_presses(prefix):
    probe = Probe(prefix)
    body = probe.window
    uiwindow.click(prefix, body["left"] + 20, body["bottom"] - 20)  # activate the window, no control there
    uiwindow.key(prefix, "Tab")
    wait_for(lambda: probe.control("EditInstallPath")["focused"] == 1, "focus on the path box")
    uiwindow.key(prefix, "Tab", "Tab")
    wait_for(lambda: probe.control("StartMenuShortcutChk")["focused"] == 1, "focus on the first check box")
    uiwindow.key(prefix, "space")
    uiwindow.key(prefix, "shift+Tab")
    wait_for(lambda: probe.control("BtnSelectPath")["focused"] == 1, "focus back on the folder button")
    uiwindow.key(prefix, "Return")
    probe.wait_events(["click StartMenuShortcutChk", "selectchanged StartMenuShortcutChk", "click BtnSelectPath"])
    assert probe.control("StartMenuShortcutChk")["selected"] == 0
    probe.close()


def test_path_box_takes_typing(prefix):
    probe = Probe(prefix)
    path = probe.control("EditInstallPath")
    uiwindow.click(prefix, *uiwindow.centre(path))
    uiwindow.key(prefix, "ctrl+a")
    uiwindow.type_text(prefix, "D:\\Apps")
    wait_for(lambda: probe.control("EditInstallPath")["text"] == "D:\\Apps", "typed text in the control")
    probe.close()


def test_caption_drag_moves_the_window_and_minbtn_minimises(prefix):
    probe = Probe(prefix)
    before = probe.window
    start = (before["left"] + 120, before["top"] + 30)
    uiwindow.drag(prefix, start, (start[0] + 60, start[1] + 40))
    wait_for(lambda: uiwindow.query(prefix, CLASS, "window")["left"] == before["left"] + 60, "the window moved")
    after = uiwindow.query(prefix, CLASS, "window")
    assert (after["left"] - before["left"], after["top"] - before["top"]) == (60, 40)
    uiwindow.click(prefix, *uiwindow.centre(probe.control("minbtn")))
    wait_for(lambda: uiwindow.query(prefix, CLASS, "window")["iconic"] == 1, "minimised")
    assert probe.names() == ["click minbtn"]
    probe.close()


@pytest.mark.parametrize("log_pixels, dpi, size", [(144, 144, (900, 690)), (130, 120, (750, 575))])
def test_high_dpi_scales_the_window(prefix, log_pixels, dpi, size):
    prefix.wine(["reg", "add", r"HKCU\Control Panel\Desktop", "/v", "LogPixels", "/t", "REG_DWORD",
                 "/d", str(log_pixels), "/f"])
    probe = Probe(prefix)
    w = probe.window
    assert (w["right"] - w["left"], w["bottom"] - w["top"], w["dpi"]) == (*size, dpi)
    button = probe.control("BtnInstall")
    scale = dpi / 96
    assert (button["right"] - button["left"], button["bottom"] - button["top"]) == (round(216 * scale),
                                                                                     round(38 * scale))
    shot = uiwindow.screenshot(prefix)
    assert uiwindow.close_to(uiwindow.sample(shot, button["left"] + 40, (button["top"] + button["bottom"]) // 2),
                             INSTALL, 16)
    probe.close()
