"""The install window itself, as a user meets it: its title, closing from the first view with the confirmation,
a second installer started meanwhile, and the window at a high DPI."""
import json
import time

import pytest

from conftest import DEFAULT_MUTEX, TOOLS, installer, start, wait_for
import uiwindow

RECORD = installer("e2e_record")
CLASS = "CDlgInstall"


def open_window(prefix, env=None):
    finish = start(prefix, RECORD, env=env)
    window = uiwindow.query(prefix, CLASS, "window")
    assert window and window["visible"] == 1, "no install window"
    return finish, window


def press_box(prefix, button):
    """Waits for the window's message box, presses `button` (IDOK 1, IDCANCEL 2), returns caption and text."""
    result = prefix.wine([TOOLS / "wintool.exe", "box", "--timeout", "30", "--press", str(button)], timeout=60)
    return json.loads(result.stdout.decode("utf-8"))


@pytest.mark.parametrize("name, title", [(None, "Vela壁纸安装"), ("VelaTest", "VelaTest安装"), ("-", "安装")],
                         ids=["settings", "named", "empty"])
def test_title_is_the_product_name_and_install(prefix, name, title):
    finish, window = open_window(prefix, {"PYM_TEST_PRODUCT_NAME": name} if name else None)
    assert (window["class"], window["title"]) == (CLASS, title)
    prefix.wine([TOOLS / "wintool.exe", "close", "--class", CLASS])
    assert finish().hook_names == ["BeforeInit"]


def test_closing_the_first_view_asks_and_cancel_keeps_the_window(prefix):
    finish, _ = open_window(prefix)
    close = uiwindow.query(prefix, CLASS, "control BtnClose")
    uiwindow.click(prefix, *uiwindow.centre(close))
    box = press_box(prefix, 2)
    assert (box["caption"], box["text"]) == ("提醒", "您确定要退出安装程序？")
    time.sleep(0.5)
    assert uiwindow.query(prefix, CLASS, "window")["visible"] == 1  # Cancel: still there
    uiwindow.click(prefix, *uiwindow.centre(close))
    assert press_box(prefix, 1)["caption"] == "提醒"
    result = finish()
    assert (result.code, result.hook_names) == (0, ["BeforeInit"])  # OK: ended, nothing installed


def test_a_second_installer_activates_the_window_and_ends(prefix):
    finish, _ = open_window(prefix)
    second = start(prefix, RECORD)(60)
    assert second.code == 0
    assert "xm CreateAppInstance return true" in second.trace
    assert "xm  szObjectName = " + DEFAULT_MUTEX + "125 " in second.trace
    assert uiwindow.query(prefix, CLASS, "window")["visible"] == 1
    prefix.wine([TOOLS / "wintool.exe", "close", "--class", CLASS])
    assert finish().hook_names == ["BeforeInit"]  # the second one ran no hook


def test_the_window_scales_at_144_dpi(prefix):
    prefix.wine(["reg", "add", r"HKCU\Control Panel\Desktop", "/v", "LogPixels", "/t", "REG_DWORD", "/d", "144",
                 "/f"])
    finish, window = open_window(prefix)
    assert (window["right"] - window["left"], window["bottom"] - window["top"], window["dpi"]) == (900, 690, 144)
    button = uiwindow.query(prefix, CLASS, "control BtnInstall")
    assert (button["right"] - button["left"], button["bottom"] - button["top"]) == (324, 57)
    prefix.wine([TOOLS / "wintool.exe", "close", "--class", CLASS])
    finish()


def test_without_a_skin_the_window_mode_ends_with_a_trace(prefix):
    result = start(prefix, installer("e2e_noskin"))(60)
    assert (result.code, result.hook_names) == (0, ["BeforeInit"])
    assert any("skin resource ZIP/249 not found.xm file:" in line for line in result.trace)
    assert any(line.startswith("xm skin resource ZIP/249 not found.xm err:1813") for line in result.trace)


def test_a_corrupt_layout_gives_an_empty_window_that_closes(prefix):
    finish = start(prefix, installer("e2e_skin_corrupt"))
    window = uiwindow.query(prefix, CLASS, "window")
    assert window and window["visible"] == 1
    assert (window["right"] - window["left"], window["bottom"] - window["top"]) == (480, 320)
    assert uiwindow.query(prefix, CLASS, "control BtnInstall") == {"found": 0}
    prefix.wine([TOOLS / "wintool.exe", "close", "--class", CLASS])
    result = finish()
    assert (result.code, result.hook_names) == (0, ["BeforeInit"])
    assert any("skin layout Layout/Layout.xml not loaded" in line for line in result.trace)


def test_steps_whose_controls_are_missing_never_happen(prefix):
    finish = start(prefix, installer("e2e_skin_partial"))
    assert uiwindow.query(prefix, CLASS, "window")["visible"] == 1
    # No path box: "快速安装" checks nothing and installs nothing; the window stays.
    uiwindow.click(prefix, *uiwindow.centre(uiwindow.query(prefix, CLASS, "control BtnInstall")))
    time.sleep(1)
    assert uiwindow.query(prefix, CLASS, "window")["visible"] == 1
    # No completion view: the close button asks first.
    uiwindow.click(prefix, *uiwindow.centre(uiwindow.query(prefix, CLASS, "control BtnClose")))
    assert press_box(prefix, 1)["text"] == "您确定要退出安装程序？"
    result = finish()
    assert (result.code, result.hook_names) == (0, ["BeforeInit"])
