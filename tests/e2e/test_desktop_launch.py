"""The install window's own starts as the desktop's user: the application (settings without the shell-process
launch) and the licence page are handed to the desktop's shell, or, when none answers, started by the installer as
before; the install log says whether the desktop's user is the installing account."""
import shutil

import pytest

from conftest import EDITION, TOOLS, wait_for
from machinestate import install_log
from installwindow import WINDOW, InstallWindow, Window
from product import PRODUCT
from helpers import FALLBACK, NO_DESKTOP_SHELL

DESKTOP = "xm started as the desktop user\r\n"
# Wine's desktop shell names its window, so its account is known; without the shell, Wine has no shell window.
SAME_USER = "desktop user is the installing account S-1-5-"
UNKNOWN_USER = "desktop user unknown"

CASES = pytest.mark.parametrize("env, by_desktop", [({}, True), (NO_DESKTOP_SHELL, False)],
                                ids=["desktop-shell", "no-desktop-shell"])


def fields(path):
    return dict(line.split("=", 1) for line in path.read_text(encoding="utf-8").splitlines())


@CASES
def test_the_application_is_started_as_the_desktop_user(prefix, number_service, env, by_desktop):
    marker = prefix.path / "drive_c" / "started.txt"
    install = InstallWindow(prefix, WINDOW, env=dict(env, PYM_TEST_NO_COMPLETION="1",
                                                     PYM_TEST_APP_DIR=prefix.win_path(TOOLS),
                                                     PYM_TEST_APP_NAME="proctool.exe",
                                                     PYM_TEST_APP_ARGS="marker --file C:\\started.txt /menu"))
    install.click("BtnInstall")
    wait_for(marker.exists, "the application", 90)
    run = install.finish(60)
    assert run.code == 0
    started = fields(marker)
    assert started["cmd"] == f'"{prefix.win_path(TOOLS / "proctool.exe")}" marker --file C:\\started.txt /menu'
    # Started by the installer, which may have ended by then.
    assert (started["parent"] == "explorer.exe") == by_desktop
    assert (DESKTOP in run.trace, FALLBACK in run.trace) == (by_desktop, not by_desktop)
    assert (SAME_USER if by_desktop else UNKNOWN_USER) in install_log(prefix)


@CASES
def test_the_licence_page_is_opened_as_the_desktop_user(prefix, env, by_desktop):
    # The machine's handler of http URLs writes down how it was started.
    shutil.copy(TOOLS / "proctool.exe", prefix.path / "drive_c" / "proctool.exe")
    prefix.wine(["reg", "add", "HKCR\\http\\shell\\open\\command", "/ve", "/f", "/d",
                 "C:\\proctool.exe marker --file C:\\licence.txt %1"])
    w = Window(prefix, env=env)
    w.click("BtnLicenceLink")
    marker = prefix.path / "drive_c" / "licence.txt"
    wait_for(marker.exists, "the licence URL handler")
    opened = fields(marker)
    assert opened["cmd"].endswith(" " + EDITION["PYM_WEB_URL"] + "/license.html")
    assert opened["parent"] == ("explorer.exe" if by_desktop else PRODUCT.name)
    # The URL handler the installer started itself may have taken the activation: a second click if need be.
    run = w.close(clicks=3)
    assert (DESKTOP in run.trace, FALLBACK in run.trace) == (by_desktop, not by_desktop)
