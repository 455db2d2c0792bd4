"""The install window from "快速安装" to its end, driven as a person would: the progress view while the install
thread runs the hooks, the completion view and "立即体验", the listener's notice, the statistics actions and the
install number fetched from a local service."""
import re
import time

import pytest

from conftest import BOTH_ARCHES, STALL, TOOLS, Helper, answer_box, installer, wait_for
from machinestate import INSTALL, app_log, install_folder, install_log, script_notes
from product import STAGES, assert_product_installed
from helpers import install_library
import uiwindow
from installwindow import CLASS, WINDOW, InstallWindow

PRODUCT = installer("e2e_product")
FALLBACK = 1342395
GREEN = (0x1F, 0xC8, 0x80)  # the install number's frame and text
STARTED = "PymStarted"  # the window class of the program e2e_window starts


def started_program_env(prefix, **extra):
    """e2e_window starts wintool's logging window (class PymStarted) as its application."""
    log = prefix.path / "drive_c" / "started.txt"
    # The folder as a reference to an environment variable: the window expands it.
    env = {"PYM_TEST_TOOLS": prefix.win_path(TOOLS), "PYM_TEST_APP_DIR": "%PYM_TEST_TOOLS%",
           "PYM_TEST_APP_NAME": "wintool.exe",
           "PYM_TEST_APP_ARGS": f"window --class {STARTED} --log C:\\started.txt --timeout 60", **extra}
    return env, log


def close_started(prefix):
    prefix.wine([TOOLS / "wintool.exe", "close", "--class", STARTED])


@BOTH_ARCHES
def test_a_users_window_install_ends_in_the_running_application(prefix, servers, number_service):
    listener = Helper(prefix, "PymListener")
    install = InstallWindow(prefix, PRODUCT, ["/InstallListenWnd", str(listener.hwnd)])
    assert install.control("CheckLicence")["selected"] == 1
    assert install.shown("BtnClose")
    install.click("BtnInstall")
    wait_for(lambda: install.shown("VertInstallView"), "the progress view")
    assert not install.shown("BtnClose") and not install.shown("minbtn"), "no caption buttons while installing"
    install.wait_completion()
    # The bar reached its end: the text shows 100 with the full-width percent sign.
    assert install.control("LabelInstallValue")["text"] == "安装中...  (100％)"
    assert install.control("ProgressInstall")["value"] == 100
    assert install.shown("BtnClose")
    assert install.control("BtnStart")["focused"] == 1
    assert "message 3014 0 0" in listener.close()
    assert app_log(prefix) == "", "nothing starts before the user asks"

    install.click("BtnStart")
    wait_for(lambda: "started" in app_log(prefix), "the installed application")
    run = install.finish(60)
    assert run.code == 0
    # Started through the user's shell, with the settings' empty parameters.
    assert "xm ProcessLauncherExplorerLevel~!\r\n" in run.trace

    # The machine as a silent install of the same options leaves it, in the folder the window shows (the script's
    # folder, which ends in the fixed folder name to Windows), the install steps the same.
    assert_product_installed(prefix, install_folder(prefix))
    notes = script_notes(install_log(prefix))
    assert [n.removeprefix("PYMSE_OnInstall_") for n in notes if n.startswith("PYMSE_OnInstall_")] == STAGES
    # Every option was ticked: desktop shortcut 25103, start with Windows 25105.
    wait_for(lambda: [r.json()["ids"] for r in servers.dispatch.requests
                      if r.json().get("event") == "action"] == [[25103], [25105]], "the two option actions")
    assert [r.path for r in number_service.requests] == ["/api/veladesktop.php"]


def test_hooks_run_on_the_install_thread_and_the_window_stays_alive_meanwhile(prefix, number_service):
    env, log = started_program_env(prefix, PYM_TEST_INSTALL_MS="20000")
    install = InstallWindow(prefix, WINDOW, env=env)
    install.click("BtnInstall")
    wait_for(lambda: "OnInstall" in install.hook_names(), "the install hook", 20)
    view = install.control("VertInstallView")
    before = uiwindow.screenshot(prefix)
    images, values, shots, closes = [], [], 0, []
    while True:
        # The window answers and repaints while the hook sleeps on the other thread; what it showed counts only
        # when the hook was still running afterwards.
        image = install.control("VertInstallView")["bkimage"]
        value = install.control("ProgressInstall")["value"]
        closes.append(install.shown("BtnClose"))
        if "OnInstallDone" in install.hook_names():
            break
        values.append(value)
        if not images or images[-1] != image:
            images.append(image)
            shot = uiwindow.screenshot(prefix)
            spot = (view["left"] + 100, view["top"] + 100)
            shots += uiwindow.sample(shot, *spot) != uiwindow.sample(before, *spot)
            before = shot
        if len(values) == 5:
            # Closing from outside is refused while the install runs.
            prefix.wine([TOOLS / "wintool.exe", "close", "--class", CLASS])
        time.sleep(0.3)
    assert not any(closes[:-1]), "no caption buttons while installing"
    assert uiwindow.query(prefix, CLASS, "window") is not None, "the window refused the close"
    assert max(values) == 99 and values == sorted(values), values
    assert images[:3] == ["Image/InstallBk1.png", "Image/InstallBk0.png", "Image/InstallBk1.png"], images
    assert shots >= 3, "each background change reaches the screen"

    install.wait_completion()
    install.click("BtnStart")
    wait_for(lambda: "shown" in (log.read_text() if log.exists() else ""), "the started program")
    close_started(prefix)
    assert install.finish(60).code == 0
    records = install.records()
    assert [r[0] for r in records] == ["BeforeInit", "BeforeInstall", "OnInstall", "OnInstallDone", "BeforeComplete",
                                       "AfterComplete"]
    threads = {name: thread for name, thread, *_ in records}
    window_thread = threads["BeforeInit"]
    assert threads["BeforeInstall"] == threads["AfterComplete"] == window_thread
    assert threads["OnInstall"] == threads["BeforeComplete"] != window_thread
    # The payload-less edition's elapse is 0; the bar's position reached the script state while the hook slept.
    assert records[2][2] == "0"
    assert records[5][3] == "100"
    assert 0 < int(records[4][3]) <= 100, records[4]


def test_close_on_the_completion_view_starts_nothing(prefix, number_service):
    env, log = started_program_env(prefix)
    install = InstallWindow(prefix, WINDOW, env=env)
    install.click("BtnInstall")
    install.wait_completion()
    install.click("BtnClose")
    assert install.finish(60).code == 0
    assert "AfterComplete" not in install.hook_names()
    assert not log.exists(), "the application was not started"


def test_without_the_completion_view_the_application_starts_after_100(prefix, number_service):
    env, log = started_program_env(prefix, PYM_TEST_NO_COMPLETION="1")
    install = InstallWindow(prefix, WINDOW, env=env)
    install.click("BtnInstall")
    seen, deadline = set(), time.time() + 60
    while not log.exists() and time.time() < deadline:
        reply = uiwindow.query(prefix, CLASS, "control VertCompleteView")
        if reply is None:
            break
        seen.add(reply["shown"])
        time.sleep(0.3)
    wait_for(lambda: "shown" in (log.read_text() if log.exists() else ""), "the started program", 60)
    close_started(prefix)
    assert install.finish(60).code == 0
    assert seen == {0}, "the completion view never shows"
    assert install.hook_names()[-1] == "AfterComplete"


def test_actions_queued_as_the_window_closes_at_once_still_reach_the_server(prefix, servers, number_service):
    # Without the completion view the window closes right after it queues the option actions: the close sends them.
    install_library(prefix, "WindowInstall\\VelaWallpaper")  # the folder the window shows
    env, log = started_program_env(prefix, PYM_TEST_NO_COMPLETION="1")
    install = InstallWindow(prefix, WINDOW, env=env)
    desktop = [25104, 25103][install.control("CheckDesktopLaunch")["selected"]]
    startup = [25106, 25105][install.control("CheckAutoStartup")["selected"]]
    install.click("BtnInstall")
    wait_for(lambda: "shown" in (log.read_text() if log.exists() else ""), "the started program", 60)
    close_started(prefix)
    assert install.finish(60).code == 0
    reports = [r.json() for r in servers.dispatch.requests]
    assert [(r["event"], r.get("ids")) for r in reports] == [
        ("init", None), ("action", [desktop]), ("action", [startup]), ("offline", None)]


def test_a_script_box_during_the_install_belongs_to_the_window(prefix, number_service):
    install = InstallWindow(prefix, WINDOW, env={"PYM_TEST_BOX": "1"})
    install.click("BtnInstall")
    shown = answer_box(prefix)
    assert (shown["caption"], shown["text"], shown["owner"]) == ("脚本", "安装中的提示", CLASS)
    install.wait_completion()
    install.click("BtnClose")
    assert install.finish(60).code == 0


@pytest.mark.parametrize("reply, number, logged", [
    (("12345", 200), 12345, None),
    (("987abc", 200), 987, None),
    (("abc", 200), FALLBACK, None),
    (("0", 200), FALLBACK, None),
    (("", 500), FALLBACK, None),
    (None, FALLBACK, r"operator\(\): \d+\] querynumber 7-Couldn't connect to server$"),
    # A service that never answers is given up after a few seconds, not the half hour a transfer may take.
    (STALL, FALLBACK, r"operator\(\): \d+\] querynumber 28-Timeout was reached$"),
], ids=["number", "leading-number", "no-number", "zero", "http-error", "refused", "never-answers"])
def test_the_install_number_shows_digit_by_digit(prefix, number_service, reply, number, logged):
    number_service.answer["reply"] = reply
    if reply is None:
        number_service.close()
    install = InstallWindow(prefix, WINDOW)
    install.click("BtnInstall")
    install.wait_completion()
    row = install.control("HorizNumber")
    assert row["count"] == len(str(number))
    labels = uiwindow.query(prefix, CLASS, "labels HorizNumber")
    assert labels["text"] == ",".join(str(number))
    # Each digit in its green frame, in green.
    shot = uiwindow.screenshot(prefix)
    green = sum(1 for y in range(row["top"], row["bottom"]) for x in range(row["left"], row["right"])
                if uiwindow.close_to(uiwindow.sample(shot, x, y), GREEN, 40))
    assert green >= 60 * len(str(number)), green
    install.click("BtnClose")
    assert install.finish(60).code == 0
    if reply is not None:
        assert [r.path for r in number_service.requests] == ["/api/veladesktop.php"]
    lines = [line for line in install_log(prefix).splitlines() if "querynumber" in line]
    if logged:
        assert len(lines) == 1 and re.search(logged, lines[0]) and "[error]" in lines[0], lines
    else:
        assert lines == []
