"""The install window itself, as a user meets it: its title, closing from the first view with the confirmation,
a second installer started meanwhile, the window at a high DPI, and a damaged or partial skin."""
import io
import json
import time
import zipfile

import pytest

from conftest import BOTH_ARCHES, DEFAULT_MUTEX, TOOLS, installer, start, wait_for
from machinestate import INSTALL
import uiwindow

from peresources import read_resources, resource_span

RECORD = installer("e2e_record")
PRODUCT = installer("e2e_product")
CLASS = "CDlgInstall"
DAMAGED = "安装程序已损坏，请重新下载！"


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


@BOTH_ARCHES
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


@BOTH_ARCHES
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


def zipped(entries):
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as archive:
        for name, data in entries.items():
            archive.writestr(name, data)
    return out.getvalue()


def product_skin():
    return zipfile.ZipFile(io.BytesIO(read_resources(PRODUCT)[("ZIP", 249)]))


def layout_cut_short():
    skin = product_skin()
    layout = skin.read("Layout/Layout.xml")
    return zipped({"Layout/Layout.xml": layout[:len(layout) // 2], "font.xml": skin.read("font.xml")})


def skin_without_layout():
    skin = product_skin()
    return zipped({name: skin.read(name) for name in skin.namelist()
                   if name != "Layout/Layout.xml" and not name.endswith("/")})


def product_with_skin(prefix, skin):
    """A copy of the product whose skin resource holds `skin` (a zip read from its end, as zips are, so zeros fill
    the resource's space in front of it)."""
    data = bytearray(PRODUCT.read_bytes())
    at, size = resource_span(PRODUCT, "ZIP", 249)
    assert len(skin) <= size
    data[at:at + size] = bytes(size - len(skin)) + skin
    exe = prefix.path / "drive_c" / "damaged_setup.exe"
    exe.write_bytes(data)
    return exe


@pytest.mark.parametrize("edition, skin, hooks, reasons", [
    ("e2e_product", layout_cut_short, [], ["xm skin damaged: XML error at offset "]),
    ("e2e_product", skin_without_layout, [], ["xm skin damaged: no readable Layout/Layout.xml in the skin"]),
    ("e2e_product", lambda: b"no zip at all", [], ["xm skin damaged: not a zip archive"]),
    ("e2e_skin_corrupt", None, ["BeforeInit"], ["xm skin damaged: XML error at offset "]),
    ("e2e_noskin", None, ["BeforeInit"], ["xm skin resource ZIP/249 not found.xm file:",
                                          "xm skin resource ZIP/249 not found.xm err:1813"]),
], ids=["layout-cut-short", "no-layout", "no-zip", "no-xml", "removed"])
def test_a_damaged_skin_says_so_and_ends_with_the_damaged_installers_code(prefix, edition, skin, hooks, reasons):
    exe = product_with_skin(prefix, skin()) if skin else installer(edition)
    finish = start(prefix, exe)
    box = press_box(prefix, 1)
    # No window behind it: the box alone, with its one button and the error icon.
    assert (box["caption"], box["text"], box["owner"], box["buttons"]) == ("Vela壁纸 - 安装", DAMAGED, "", [1])
    assert box["icon"] is not None
    result = finish()
    assert (result.code, result.hook_names) == (5, hooks)  # the damaged installer's code (README)
    for reason in reasons:
        assert any(line.startswith(reason) for line in result.trace), (reason, result.trace)
    assert not prefix.unix_path(INSTALL).exists()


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
