"""The skinned uninstall window, driven by real clicks and keys: confirmation, progress, feedback and done views,
its feedback report, a cancel, closing refused while the removal runs, and the machine it leaves."""
import hashlib
import re
import shutil
import subprocess

import pytest

from conftest import BUILD, TOOLS, wait_for
from peresources import read_resources
from machinestate import PRODUCT_KEY
import uiwindow
from uninstallstate import (CONFIRMED, FEEDBACK_BODY, FEEDBACK_CONTACT, FEEDBACK_REASONS, FEEDBACK_SUGGEST, GO,
                            SLOW_REMOVAL, STARTED, USER_DATA, UNINSTALL_CLASS as CLASS, InstalledProduct,
                            UninstallWindow, box, feedback_report, key_exists, machine_state)
RESTOOL = BUILD.parent / "native" / "pymbuild_restool"
DONE = "Vela壁纸 已从您的电脑中卸载。"


def test_window_uninstall_sends_the_feedback_as_the_dialog_does(prefix, servers):
    product = InstalledProduct(prefix, settings=CONFIRMED)
    w = UninstallWindow(product, "/Wait")
    w.wait_view("VertUninstConfirmView")
    assert w.control("LabelUninstQuestion")["text"] == "确定要完全卸载 Vela壁纸 及其所有组件吗？"
    assert w.control("BtnUninstall")["focused"] == 1
    # By keys alone: back to the check box, Space, on to the Uninstall button, Enter.
    uiwindow.key(prefix, "shift+Tab", "shift+Tab", "space")
    wait_for(lambda: w.control("CheckRemoveUserData")["selected"] == 1, "the user data choice")
    uiwindow.key(prefix, "Tab", "Tab")
    wait_for(lambda: w.control("BtnUninstall")["focused"] == 1, "the focus on the Uninstall button")
    uiwindow.key(prefix, "Return")

    w.wait_view("VertUninstFeedbackView")
    assert w.control("ProgressUninst")["value"] == 100
    for reason in FEEDBACK_REASONS:
        w.click(f"CheckReason{reason}")
    w.type_into("EditSuggest", "\n".join(FEEDBACK_SUGGEST))
    uiwindow.key(prefix, "Tab")  # into the contact box
    wait_for(lambda: w.control("EditContact")["focused"] == 1, "the focus in the contact box")
    w.type_into("EditContact", FEEDBACK_CONTACT)
    w.click("BtnSubmit")

    w.wait_view("VertUninstDoneView")
    assert w.control("LabelUninstDone")["text"] == DONE
    uiwindow.key(prefix, "Return")  # the focused Finish button
    assert w.finish() == 0
    assert feedback_report(servers) == FEEDBACK_BODY
    assert [e["kind"] for e in servers.install_events()] == [2, 2]  # the uninstall report, then the feedback's
    assert not product.folder.exists()
    assert not any(product.path("LOCALAPPDATA", folder).exists() for folder in USER_DATA)


def press_cancel(w):
    w.click("BtnCancel")


def press_escape(w):
    uiwindow.key(w.prefix, "Escape")


def close_caption(w):
    w.click("BtnClose")


def close_from_outside(w):
    w.prefix.wine([TOOLS / "wintool.exe", "close", "--class", CLASS])


@pytest.mark.parametrize("cancel", [press_cancel, press_escape, close_caption, close_from_outside],
                         ids=["cancel-button", "escape", "close-button", "close-message"])
def test_cancel_at_the_confirmation_removes_nothing(prefix, servers, cancel):
    product = InstalledProduct(prefix, settings=CONFIRMED)
    files = sorted(p.relative_to(product.folder) for p in product.folder.rglob("*"))
    w = UninstallWindow(product, "/Wait")
    w.wait_view("VertUninstConfirmView")
    cancel(w)
    assert w.finish() == 3  # as Cancel at the confirmation box
    assert sorted(p.relative_to(product.folder) for p in product.folder.rglob("*")) == files
    assert key_exists(prefix, "HKLM", PRODUCT_KEY)
    assert all(product.path("LOCALAPPDATA", folder).exists() for folder in USER_DATA)
    assert servers.feedback.requests == [] and servers.install_events() == []


def test_closing_is_refused_while_the_removal_runs(prefix, servers):
    product = InstalledProduct(prefix, script=SLOW_REMOVAL)
    w = UninstallWindow(product, "/Wait")  # no confirmation: the removal starts at once
    started = prefix.unix_path(STARTED)
    wait_for(started.exists, "the removal", 60)
    assert w.shown("VertUninstProgressView")
    assert w.control("BtnClose")["enabled"] == 0
    w.click("BtnClose")
    uiwindow.key(prefix, "alt+F4")
    prefix.wine([TOOLS / "wintool.exe", "close", "--class", CLASS])
    # Each of them has been handled by now: the window answers its query after the close message.
    assert w.control("VertUninstProgressView")["shown"] == 1
    assert w.run.process.poll() is None
    prefix.unix_path(GO).write_text("go")

    w.wait_view("VertUninstFeedbackView")
    assert w.control("BtnClose")["enabled"] == 1
    assert w.skip_to_the_end() == 0
    assert servers.feedback.requests == []
    assert not product.folder.exists()


GUID = re.compile(r"[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}", re.I)
# Wine's display driver rewrites its device classes when a program opens a window.
DISPLAY_CLASSES = re.compile(r"system:System\\\\CurrentControlSet\\\\Control\\\\Class\\\\\{4D36E96[8E]-.*")


def changes(before, after):
    """What a run changed on a machine, each private folder's GUID alike."""
    def same(entries):
        return {GUID.sub("GUID", e) for e in entries if not DISPLAY_CLASSES.fullmatch(e)}
    return same(after - before), same(before - after)


def test_window_uninstall_leaves_the_machine_as_the_silent_one(prefix, machine, servers):
    product = InstalledProduct(prefix, settings=CONFIRMED)
    before = machine_state(prefix)
    w = UninstallWindow(product, "/Wait")
    w.wait_view("VertUninstConfirmView")
    w.click("CheckRemoveUserData")
    w.click("BtnUninstall")
    assert w.skip_to_the_end() == 0
    windowed = changes(before, machine_state(prefix))

    silent = machine.fresh(prefix.path.name[:70] + "-silent")
    try:
        same = InstalledProduct(silent, settings=CONFIRMED)
        before = machine_state(silent)
        assert same.uninstall("/S", "/ClearUserData").returncode == 0
        assert changes(before, machine_state(silent)) == windowed
    finally:
        silent.stop()
        shutil.rmtree(silent.path, ignore_errors=True)


IDCANCEL, IDOK = 2, 1


def sample_skin(product, work):
    """The example edition's skin (no uninstall views) in the uninstaller, with its digest."""
    skin = work / "skin.zip"
    skin.write_bytes(read_resources(BUILD / "tests" / "e2e" / "wallpaper" / "WallpaperEditionSetup.exe")[("ZIP", 249)])
    digest = work / "skin.sha256"
    digest.write_bytes(hashlib.sha256(skin.read_bytes()).digest())
    return ["--set", "ZIP", "249", skin, "--set", "SHA256", "249", digest]


def damaged_skin(product, work):
    skin = work / "skin.zip"
    data = bytearray(read_resources(product.folder / "Uninstall.exe")[("ZIP", 249)])
    data[len(data) // 2] ^= 0xFF
    skin.write_bytes(data)
    return ["--set", "ZIP", "249", skin]  # the digest stays the builder's


def no_skin(product, work):
    return ["--remove", "ZIP", "249"]


@pytest.mark.parametrize("settings, change", [
    ({"global_uninstall_useui": False}, None),
    ({}, sample_skin),
    ({}, damaged_skin),
    ({}, no_skin),
], ids=["window-off", "no-uninstall-views", "damaged-skin", "no-skin"])
def test_without_the_window_the_boxes_stay(prefix, servers, tmp_path, settings, change):
    product = InstalledProduct(prefix, settings=settings)
    if change:
        program = product.folder / "Uninstall.exe"
        subprocess.run([RESTOOL, program, program, *change(product, tmp_path)], check=True, timeout=60)
    run = prefix.popen([product.folder / "Uninstall.exe", "/Wait"])
    # No confirmation (the product's settings start the removal at once): the feedback dialog comes first.
    assert box(prefix, IDCANCEL)["caption"] == "Vela壁纸 卸载反馈"
    assert box(prefix, IDOK)["text"] == DONE
    assert run.finish(60).returncode == 0
    assert not product.folder.exists()


ROLE_CHECKBUTTON, ROLE_PUSHBUTTON = 44, 43


def test_confirmation_reads_to_a_screen_reader(prefix, servers):
    w = UninstallWindow(InstalledProduct(prefix, settings=CONFIRMED), "/Wait")
    w.wait_view("VertUninstConfirmView")
    result = prefix.wine([TOOLS / "wintool.exe", "acc", CLASS], timeout=60)
    assert result.returncode == 0, result.stderr.decode(errors="replace")
    children = [dict(field.split("=", 1) for field in line.split("\t"))
                for line in result.stdout.decode("utf-8").splitlines()]
    shown = {(c["name"], int(c["role"])) for c in children if int(c["right"]) > int(c["left"])}
    assert {("卸载", ROLE_PUSHBUTTON), ("取消", ROLE_PUSHBUTTON),
            ("同时删除我的用户数据（设置、缓存和下载的内容）", ROLE_CHECKBUTTON)} <= shown
    uiwindow.key(prefix, "Escape")
    assert w.finish() == 3


@pytest.mark.parametrize("dpi", [120, 144])
def test_window_scales_with_the_screen(prefix, servers, dpi):
    prefix.wine(["reg", "add", r"HKCU\Control Panel\Desktop", "/v", "LogPixels", "/t", "REG_DWORD", "/d", str(dpi),
                 "/f"])
    w = UninstallWindow(InstalledProduct(prefix, settings=CONFIRMED), "/Wait")
    w.wait_view("VertUninstConfirmView")
    window = w.window
    assert (window["dpi"], window["right"] - window["left"], window["bottom"] - window["top"]) == \
        (dpi, round(600 * dpi / 96), round(460 * dpi / 96))
    # Each length is scaled on its own: a pixel of rounding either way.
    button = w.control("BtnUninstall")
    assert abs(button["left"] - window["left"] - 310 * dpi / 96) <= 1
    assert abs(button["right"] - button["left"] - 150 * dpi / 96) <= 1
    w.click("BtnCancel")
    assert w.finish() == 3


@pytest.mark.parametrize("settings, args, data_goes", [
    (CONFIRMED, ["/ClearUserData"], True),  # the option decides: the confirmation hides its check box
    ({}, ["/ClearUserData"], True),         # no confirmation: the option still counts
    ({}, [], False),                        # no confirmation, no choice seen: the user data stays
], ids=["confirmed-option", "option", "no-choice"])
def test_user_data_goes_only_when_asked(prefix, servers, settings, args, data_goes):
    product = InstalledProduct(prefix, settings=settings)
    w = UninstallWindow(product, "/Wait", *args)
    if settings:
        w.wait_view("VertUninstConfirmView")
        assert w.control("CheckRemoveUserData")["shown"] == 0
        w.click("BtnUninstall")
    assert w.skip_to_the_end() == 0
    assert not product.folder.exists()
    assert [product.path("LOCALAPPDATA", folder).exists() for folder in USER_DATA] == [not data_goes] * len(USER_DATA)
