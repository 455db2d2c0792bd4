"""Uninstall.exe as a user and automation meet it: the questions, the feedback dialog and its report (settings
without the uninstall window: BOXES), the hand-over to the private copy, a second instance, and bad input that ends
with a clear message instead of a crash."""
import json

import pytest

from conftest import TOOLS, Helper, wait_for
from machinestate import INSTALL, PRODUCT_KEY, pending_deletions
from uninstallstate import (BOXES, FEEDBACK_BODY, FEEDBACK_CONTACT, FEEDBACK_REASONS, FEEDBACK_SUGGEST, USER_DATA,
                            InstalledProduct, box, feedback_report, key_exists)

IDOK, IDCANCEL, IDYES, IDNO = 1, 2, 6, 7
CONFIRM = "确定要完全卸载 Vela壁纸 及其所有组件吗？"
USER_DATA_QUESTION = "是否同时删除 Vela壁纸 的用户数据（设置、缓存和下载的内容）？"
FEEDBACK_PROMPT = "感谢您使用Vela壁纸！请告诉我们您卸载的原因，帮助我们改进："
DONE = "Vela壁纸 已从您的电脑中卸载。"
MUTEX = "Global\\{A043B702-166A-4FB8-9733-E2BC4713F36F}Uninstall"


def test_interactive_uninstall_asks_and_sends_the_feedback(prefix, servers):
    product = InstalledProduct(prefix, settings=BOXES)
    run = prefix.popen([product.folder / "Uninstall.exe", "/Wait"])
    assert box(prefix, IDOK)["text"] == CONFIRM
    assert box(prefix, IDYES)["text"] == USER_DATA_QUESTION
    checks = [arg for reason in FEEDBACK_REASONS for arg in ("--check", str(100 + reason))]
    shown = box(prefix, IDOK, *checks, "--set", "301", "\r\n".join(FEEDBACK_SUGGEST), "--set", "302", FEEDBACK_CONTACT)
    assert (shown["caption"], shown["text"], shown["buttons"]) == ("Vela壁纸 卸载反馈", FEEDBACK_PROMPT, [IDOK, IDCANCEL])
    assert box(prefix, IDOK)["text"] == DONE
    assert run.finish(60).returncode == 0

    body = feedback_report(servers)
    assert body == FEEDBACK_BODY
    assert json.loads(body) == {"come_from": 32772, "content_ids": "1,3", "uninstsuggest": '好用"但"\\慢第二行',
                                "contact": "qq12345"}
    assert [e["kind"] for e in servers.install_events()] == [2, 2]  # the uninstall report, then the feedback's
    assert not product.folder.exists()
    assert not any(product.path("LOCALAPPDATA", folder).exists() for folder in USER_DATA)


@pytest.mark.parametrize("answers, code, removed", [
    ([(IDCANCEL, CONFIRM)], 3, False),                                           # cancelled: nothing changes
    ([(IDOK, CONFIRM), (IDNO, USER_DATA_QUESTION), (IDCANCEL, FEEDBACK_PROMPT), (IDOK, DONE)], 0, True),  # skip
], ids=["cancel", "skip-feedback"])
def test_interactive_answers(prefix, servers, answers, code, removed):
    product = InstalledProduct(prefix, settings=BOXES)
    run = prefix.popen([product.folder / "Uninstall.exe", "/Wait"])
    for press, text in answers:
        assert box(prefix, press)["text"] == text
    assert run.finish(60).returncode == code
    assert key_exists(prefix, "HKLM", PRODUCT_KEY) != removed
    assert product.folder.exists() != removed
    assert all(product.path("LOCALAPPDATA", folder).exists() for folder in USER_DATA)
    assert servers.feedback.requests == []


def test_silent_feedback_from_the_command_line_is_valid_json(prefix, servers):
    product = InstalledProduct(prefix)
    suggest = 'a "quoted" C:\\path\\ and\r\nnew line\x01'
    assert product.uninstall("/S", "/ReasonID", "2,5", "/Suggest", suggest, "/Contact", "me@example").returncode == 0
    body = feedback_report(servers)
    assert body == ('{"come_from":32772, "content_ids":"2,5", "uninstsuggest":"a\\"quoted\\"C:\\\\path\\\\andnewline'
                    '\\u0001","contact":"me@example"}')
    assert json.loads(body)["uninstsuggest"] == 'a"quoted"C:\\path\\andnewline\x01'
    assert "log:-----PYMSE_FeedBack----" in product.log()


def test_first_process_ends_at_once_and_the_copy_removes_the_whole_folder(prefix, servers):
    product = InstalledProduct(prefix, settings=BOXES)
    # Without /Wait the first process only hands over; the copy waits for it to end, so even the program file in
    # the install folder is deleted at once rather than moved aside.
    assert product.uninstall().returncode == 0
    assert box(prefix, IDOK)["text"] == CONFIRM
    box(prefix, IDNO)
    box(prefix, IDCANCEL)
    assert box(prefix, IDOK)["text"] == DONE
    assert not product.folder.exists()
    assert not [p for p in pending_deletions(prefix) if "JsZ" in p]


def test_second_instance_is_refused(prefix, servers):
    product = InstalledProduct(prefix)
    holder = Helper(prefix, "PymUninstallHolder", mutex=MUTEX)
    try:
        assert product.uninstall("/S").returncode == 2
    finally:
        holder.close()
    assert key_exists(prefix, "HKLM", PRODUCT_KEY) and product.folder.is_dir()


def corrupt_settings(product):
    (product.folder / "Uninst.dar0").write_bytes(b"\x1bLua\x52\x00 not a chunk")


def missing_script(product):
    (product.folder / "Uninst.dar1").unlink()


def missing_helper(product):
    (product.folder / "func_helper.dll").unlink()


@pytest.mark.parametrize("damage, args, code, text", [
    (missing_script, [], 1, f"找不到卸载所需的文件：\r\n{INSTALL}\\Uninst.dar1\r\n\r\n卸载程序无法继续。"),
    (corrupt_settings, ["/Wait"], 4, "卸载数据已损坏，无法读取：\r\n"),  # refused before it is loaded
    (None, ["/InstallDir", "C:\\nowhere"], 1, "找不到安装目录：\r\nC:\\nowhere\r\n\r\n卸载程序无法继续。"),
    (None, ["/Quiet"], 1, "无法识别的参数：/Quiet"),
], ids=["missing-script", "corrupt-chunk", "no-install-folder", "unknown-option"])
def test_bad_input_ends_with_a_message(prefix, damage, args, code, text):
    product = InstalledProduct(prefix)
    if damage:
        damage(product)
    run = prefix.popen([product.folder / "Uninstall.exe", *args])
    shown = box(prefix, IDOK)
    assert shown["caption"] == "卸载程序" and shown["text"].startswith(text)
    assert run.finish(60).returncode == code
    assert key_exists(prefix, "HKLM", PRODUCT_KEY)


@pytest.mark.parametrize("damage, code", [(missing_script, 1), (missing_helper, 4)], ids=["missing", "script-error"])
def test_silent_failures_end_with_their_code(prefix, damage, code):
    product = InstalledProduct(prefix)
    damage(product)
    assert product.uninstall("/S").returncode == code
    # However the copy ends, its private folder is gone or goes at the next restart.
    pending = pending_deletions(prefix)
    for folder in prefix.temp.glob("VelaUninst-*"):
        assert prefix.win_path(folder) in pending, folder


def test_statistics_library_swapped_in_the_private_folder_is_not_loaded(prefix, servers):
    product = InstalledProduct(prefix)
    # Another program of the same user replaces every rederi.dll that appears in a private folder, as fast as it can.
    log = prefix.path / "drive_c" / "swap.txt"
    watcher = prefix.popen([TOOLS / "wintool.exe", "swap", "--folder", f"C:\\users\\{prefix.user}\\Temp",
                            "--name", "rederi.dll", "--with", prefix.win_path(TOOLS / "planted.dll"),
                            "--log", prefix.win_path(log), "--timeout", "120"])
    try:
        wait_for(lambda: log.exists() and log.read_text().startswith("watching"), "the watcher")
        assert product.uninstall("/S").returncode == 0
    finally:
        watcher.process.kill()
        watcher.finish(30)
    marker = prefix.path / "drive_c" / "planted.txt"
    assert not marker.exists(), marker.read_text("utf-16-le") if marker.exists() else ""
    assert not product.folder.exists(), "the uninstall went on"
    assert not key_exists(prefix, "HKLM", PRODUCT_KEY)
