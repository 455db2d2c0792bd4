"""The install window's first view, driven as a person would: filled from the script globals, the licence box and
link, the folder picker and the install button's checks with their message boxes (real clicks and keys through
xdotool at the rectangles the window's query hook reports; boxes and the picker answered with wintool)."""
import json
import os

import pytest

from conftest import EDITION, TOOLS, installer, wait_for
from machinestate import INSTALL
from helpers import TOO_LONG_FOR_THE_PAYLOAD, blocker_file
import uiwindow
from installwindow import CLASS, Window

VIEW = installer("e2e_view")  # the product with settings from the environment and a record of the choices
BASE = "Quorvex\\VelaWallPaper"
INVALID_PATH = {"caption": "错误", "text": "安装路径非法，请重新修改！", "icon": "yellow"}
TOO_LONG_PATH = {"caption": "错误", "text": "安装路径过长，请重新修改！", "icon": "yellow"}
INVALID_BACKUP = {"caption": "错误", "text": "备份路径非法，请重新修改！", "icon": "yellow"}
NO_SPACE = {"caption": "提示", "text": "磁盘剩余可用空间不足,安装程序需要174.48MB的空间来完成安装！", "icon": "blue"}
CHOICES = {"StartMenuShortcutChk", "DesktopShortcutChk", "ShouldStartWithWindowsChk", "LicenceChk"}


def box(prefix, seconds=30, *args):
    result = prefix.wine([TOOLS / "wintool.exe", "box", "--timeout", str(seconds), *args], timeout=seconds + 30)
    return json.loads(result.stdout.decode("utf-8"))


def icon_colour(shot, rect):
    """The colour family of a message box's icon: "yellow" (warning), "blue" (information), "red" (error)."""
    left, top, right, bottom = rect
    counts = {"yellow": 0, "blue": 0, "red": 0}
    for y in range(top, bottom):
        for x in range(left, right):
            r, g, b = uiwindow.sample(shot, x, y)
            if r > 180 and g > 150 and b < 110:
                counts["yellow"] += 1
            elif b > 150 and r < 120:
                counts["blue"] += 1
            elif r > 160 and g < 90 and b < 90:
                counts["red"] += 1
    return max(counts, key=counts.get) if max(counts.values()) > 20 else None


def answer(prefix):
    """The message box now open: its caption, text and icon colour; then OK is pressed."""
    reply = box(prefix, 30, "--press", "0")
    assert reply["found"] and reply["icon"], reply
    colour = icon_colour(uiwindow.screenshot(prefix), reply["icon"])
    assert box(prefix, 5)["text"] == reply["text"]
    return {"caption": reply["caption"], "text": reply["text"], "icon": colour}


@pytest.mark.parametrize("env, background, title, product, path, startup", [
    ({}, "Image/BkViewInit.png", "Vela壁纸", "Vela壁纸", INSTALL, (1, 1)),
    ({"PYM_TEST_MERCHANT_ID": "7001"}, "Image/BkViewInitLY.png", "Vela壁纸（Orla版）", "Vela壁纸（Orla版）",
     INSTALL, (1, 1)),
    ({"PYM_TEST_INSTALL_PATH": "D:\\Games\\VelaWallpaper", "PYM_TEST_STARTUP_VISIBLE": "false"},
     "Image/BkViewInit.png", "Vela壁纸", "Vela壁纸", "D:\\Games\\VelaWallpaper", (0, 1)),
    ({"PYM_TEST_INSTALL_PATH": "D:\\Games"}, "Image/BkViewInit.png", "Vela壁纸", "Vela壁纸",
     "D:\\Games\\VelaWallpaper", (1, 1)),
    ({"PYM_TEST_INSTALL_PATH": "", "PYM_TEST_STARTUP_CHECK": "false"},
     "Image/BkViewInit.png", "Vela壁纸", "Vela壁纸", "$global_install_path$", (1, 0)),
], ids=["product", "partner", "ends-in-the-name", "gets-the-name", "empty-folder"])
def test_first_view_is_filled_from_the_globals(prefix, env, background, title, product, path, startup):
    w = Window(prefix, VIEW, env)
    assert w.window["title"] == product + "安装"
    assert w.control("VertInitView")["bkimage"] == background
    assert w.control("LabelTitleComplete")["text"] == title
    # The script's folder ends in "VelaWallPaper": the same name to Windows, so the window appends none.
    assert w.path_text() == path
    startup_box = w.control("CheckAutoStartup")
    assert (startup_box["shown"], startup_box["selected"]) == startup
    trace = w.close().trace
    assert "xm $global_install_path$" in trace and "xm global_install_path" in trace
    if path != "$global_install_path$":
        rule = "xm -----------------------------"
        at = trace.index(rule)
        assert trace[at:at + 3] == [rule, "xm " + path, rule]


def test_licence_box_enables_the_install_button(prefix):
    w = Window(prefix, VIEW)
    assert (w.control("CheckLicence")["selected"], w.control("BtnInstall")["enabled"]) == (1, 1)
    w.click("CheckLicence")
    wait_for(lambda: w.control("BtnInstall")["enabled"] == 0, "the install button disabled")
    w.click("BtnInstall")
    assert box(prefix, 3) == {"found": False}, "a disabled install button answered"
    assert w.choices() == []
    w.click("CheckLicence")
    wait_for(lambda: w.control("BtnInstall")["enabled"] == 1, "the install button enabled again")
    assert "hook=BeforeInstall" not in w.choices()
    assert w.close().code == 0


@pytest.mark.parametrize("env, make, typed, message", [
    ({}, None, "Apps\\Vela", INVALID_PATH),                     # no drive letter
    ({}, None, "Q:\\Apps\\Vela", INVALID_PATH),                 # a drive the machine does not have
    ({"PYM_TEST_INSTALL_PATH": ""}, None, None, INVALID_PATH),  # the layout's placeholder kept
    ({}, None, "C:", INVALID_PATH),                            # the current folder of drive C:
    ({}, None, "C:\\", INVALID_PATH),                          # files loose in the root
    ({}, None, "C:\\Apps\\Vela.", INVALID_PATH),               # Windows drops the dot: another folder
    ({}, None, "C:\\Apps\\Vela ", INVALID_PATH),
    ({}, blocker_file, "C:\\blocker", INVALID_PATH),           # a file, not a folder
    ({}, None, "C:\\" + "b" * 256, TOO_LONG_PATH),              # 259 units
    ({}, None, TOO_LONG_FOR_THE_PAYLOAD, TOO_LONG_PATH),
], ids=["no-drive-letter", "missing-drive", "empty-global", "drive-without-separator", "drive-root",
        "trailing-dot", "trailing-space", "a-file", "259-characters", "too-long-for-the-payload"])
def test_install_refuses_an_invalid_folder(prefix, env, make, typed, message):
    if make:
        make(prefix)
    before = {p.name for p in (prefix.path / "drive_c").iterdir()}
    w = Window(prefix, VIEW, env)
    if typed:
        w.type_path(typed)
    w.click("BtnInstall")
    assert answer(prefix) == message
    # Nothing was handed to the scripts or written; the first view stays for a correction.
    assert w.choices() == []
    assert w.control("VertInitView")["shown"] == 1
    assert "hook=BeforeInstall" not in w.choices()
    run = w.close()
    assert run.code == 0
    assert {p.name for p in (prefix.path / "drive_c").iterdir()} - before <= {"view-globals.txt", "hooks.txt"}
    assert any(line.startswith("xm invalid install path: ") for line in run.trace)


def test_install_refuses_a_volume_without_the_space_and_leaves_the_choices_set(prefix):
    # Drive P: is the proc file system: its folders exist and it has no free space at all.
    os.symlink("/proc", prefix.path / "dosdevices" / "p:")
    w = Window(prefix, VIEW)
    w.click("CheckDesktopLaunch")
    wait_for(lambda: w.control("CheckDesktopLaunch")["selected"] == 0, "desktop option cleared")
    w.type_path("P:\\sys\\")
    w.click("BtnInstall")
    assert answer(prefix) == NO_SPACE
    assert sorted(w.choices()) == sorted(["InstallPath=P:\\sys", "StartMenuShortcutChk=true",
                                          "DesktopShortcutChk=false", "ShouldStartWithWindowsChk=true",
                                          "LicenceChk=true"])
    assert w.path_text() == "P:\\sys\\"
    assert "hook=BeforeInstall" not in w.choices()
    assert w.close().code == 0


@pytest.mark.parametrize("backup", ["Backup\\Vela", "Q:\\Backup"], ids=["no-drive-letter", "missing-drive"])
def test_install_refuses_an_invalid_backup_folder_after_setting_the_choices(prefix, backup):
    w = Window(prefix, VIEW, {"PYM_TEST_BACKUP_PATH": backup})
    w.click("BtnInstall")
    assert answer(prefix) == INVALID_BACKUP
    assert sorted(w.choices()) == sorted([f"InstallPath={INSTALL}"] + [f"{name}=true" for name in CHOICES])
    # The install folder passed its check, which does not make it: the install does.
    assert not prefix.unix_path(INSTALL).exists()
    run = w.close()
    assert f"xm backpath = {backup}" in run.trace


def test_install_leaves_a_valid_folder_unmade_at_the_space_check(prefix):
    w = Window(prefix, VIEW, {"PYM_TEST_NEED_DISK_SPACE": "1000000000000000"})
    w.type_path("C:\\Chosen\\Deep\\Folder")
    w.click("BtnInstall")
    reply = answer(prefix)
    # 10^15 bytes in single precision: 953674304.00, not the 953674316.41 of double precision.
    assert reply == dict(NO_SPACE, text="磁盘剩余可用空间不足,安装程序需要953674304.00MB的空间来完成安装！")
    assert not (prefix.path / "drive_c" / "Chosen").exists()
    assert "InstallPath=C:\\Chosen\\Deep\\Folder" in w.choices()
    assert "hook=BeforeInstall" not in w.choices()
    assert w.close().code == 0


def test_install_that_passes_the_checks_hands_the_choices_to_the_install_hook(prefix):
    w = Window(prefix, VIEW, {"PYM_TEST_END_IN_BEFORE_INSTALL": "1"})
    w.click("CheckAutoStartup")
    wait_for(lambda: w.control("CheckAutoStartup")["selected"] == 0, "start-up option cleared")
    w.type_path("C:\\Games\\Vela\\")
    w.click("BtnInstall")
    assert w.finish().code == 0  # the test script ends the run inside the hook
    choices = w.choices()
    assert choices[-1] == "hook=BeforeInstall"
    assert sorted(choices[:-1]) == sorted(["InstallPath=C:\\Games\\Vela", "StartMenuShortcutChk=true",
                                           "DesktopShortcutChk=true", "ShouldStartWithWindowsChk=false",
                                           "LicenceChk=true"])
    # The hook ended the run before the install made the folder.
    assert not (prefix.path / "drive_c" / "Games").exists()


@pytest.mark.parametrize("folder, expected", [
    ("C:\\Picked", "C:\\Picked\\" + BASE),
    ("C:\\", "C:\\" + BASE),                                            # a root: no second backslash
    ("C:\\Apps\\" + BASE, "C:\\Apps\\" + BASE),                          # already ends in the base
    ("C:\\Apps\\VelaWallPaper", "C:\\Apps\\VelaWallPaper\\" + BASE),     # only its last level
], ids=["folder", "drive-root", "ends-in-the-base", "ends-in-its-last-level"])
def test_folder_picker_choice_gets_the_base_folder(prefix, folder, expected):
    prefix.unix_path(folder).mkdir(parents=True, exist_ok=True)
    w = Window(prefix)
    w.click("BtnSelectPath")
    picker = box(prefix, 30, "--set", "1152", folder, "--press", "1")
    assert picker["caption"] == "选择文件夹"
    wait_for(lambda: w.path_text() == expected, f"{expected!r} in the path box (now {w.path_text()!r})")
    # Neither the box's folder nor its parent exist yet: the picker opened in the Program Files folder.
    trace = w.close().trace
    assert "xm C:\\Program Files (x86)" in trace
    assert f"xm CheckDir {folder}, {BASE}" in trace


def test_folder_picker_cancelled_keeps_the_box(prefix):
    w = Window(prefix)
    before = w.path_text()
    w.click("BtnSelectPath")
    assert box(prefix, 30, "--press", "2")["caption"] == "选择文件夹"
    assert box(prefix, 2) == {"found": False}
    assert w.path_text() == before
    w.close()


def test_licence_link_opens_the_licence_url(prefix):
    # The machine's handler of http URLs writes what it was given.
    prefix.wine(["reg", "add", "HKCR\\http\\shell\\open\\command", "/ve", "/f", "/d",
                 "C:\\windows\\system32\\cmd.exe /c echo %1> C:\\licence-url.txt"])
    w = Window(prefix)
    w.click("BtnLicenceLink")
    opened = prefix.path / "drive_c" / "licence-url.txt"
    wait_for(lambda: opened.exists() and opened.read_text().strip(), "the licence URL handler")
    assert opened.read_text().strip() == EDITION["PYM_WEB_URL"] + "/license.html"
    w.close()


def accessible_children(prefix):
    """The install window's children as a screen reader reads them through the accessibility interface."""
    result = prefix.wine([TOOLS / "wintool.exe", "acc", CLASS], timeout=60)
    assert result.returncode == 0, result.stderr.decode(errors="replace")
    return [dict(field.split("=", 1) for field in line.split("\t"))
            for line in result.stdout.decode("utf-8").splitlines()]


def test_folder_button_has_a_name_for_a_screen_reader(prefix):
    w = Window(prefix)
    button = w.control("BtnSelectPath")
    at = tuple(button[k] for k in ("left", "top", "right", "bottom"))
    (child,) = [c for c in accessible_children(prefix)
                if tuple(int(c[k]) for k in ("left", "top", "right", "bottom")) == at]
    assert int(child["role"]) == 43  # ROLE_SYSTEM_PUSHBUTTON
    assert child["name"] == "选择安装路径"
    w.close()
