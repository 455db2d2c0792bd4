"""System query and message natives on a Wine machine: the Windows version, the Program Files folder of a second
fixed drive, message boxes answered by automation, and notes in the install log written by an installer."""
import json
import os
import re
import shutil
from pathlib import Path

import pytest

from conftest import BOTH_ARCHES, PYMSCRIPT, TOOLS, installer, run

SCRIPTS = Path(__file__).parent / "scripts"
SOURCE = Path(__file__).resolve().parents[2] / "setup" / "pymsetup" / "utility" / "pymscriptengine" / "native_system.cpp"
DEFAULT = "C:\\Program Files (x86)\\"


def script(prefix, name, args=(), wait=True):
    command = [PYMSCRIPT, "--report=stderr", SCRIPTS / name, *args]
    return prefix.wine(command) if wait else prefix.popen(command)


def values(result):
    assert result.returncode == 0, result.stderr.decode("utf-8", errors="replace")
    return dict(line.split("=", 1) for line in result.stdout.decode("utf-8").splitlines() if "=" in line)


@pytest.mark.parametrize("version, major", [("winxp", 5), ("win7", 6), ("win81", 6), ("win10", 10)])
def test_major_version_and_wow64_follow_the_system(prefix, version, major):
    prefix.wine(["reg", "add", "HKCU\\Software\\Wine", "/v", "Version", "/d", version, "/f"])
    probe = values(script(prefix, "system_probe.lua"))
    assert probe["os"] == str(major)
    assert probe["wow64"] == "true"


@BOTH_ARCHES
def test_wow64_and_the_program_files_folder_follow_the_windows(prefix, arch):
    # A 32-bit Windows: no WOW64, so the scripts skip their 64-bit branches, and its only Program Files folder.
    probe = values(script(prefix, "system_probe.lua"))
    assert (probe["wow64"], probe["programfiles"]) == \
        ({"win64": "true", "win32": "false"}[arch], prefix.program_files + "\\")


# Drives besides C: -- letter: (Wine's drive type, has the Program Files folder); z: is removed with "no-z".
DRIVES = [
    ({"no-z": None}, DEFAULT),
    ({}, DEFAULT),                                                   # Z: is fixed but has no such folder
    ({"d": ("hd", True)}, "D:\\Program Files (x86)\\"),
    ({"d": ("hd", False)}, DEFAULT),
    ({"d": ("hd", False), "e": ("hd", True)}, "E:\\Program Files (x86)\\"),
    ({"d": ("hd", True), "e": ("hd", True)}, "D:\\Program Files (x86)\\"),   # ascending letters, first wins
    ({"d": ("cdrom", True)}, DEFAULT),                               # only fixed drives count
    ({"d": ("cdrom", True), "e": ("hd", True)}, "E:\\Program Files (x86)\\"),
]


@pytest.mark.parametrize("drives, expected", DRIVES, ids=[str(i) for i in range(len(DRIVES))])
def test_program_files_folder_of_another_fixed_drive(prefix, drives, expected):
    # The runner and the script live on C:, so that Z: can go.
    tools = prefix.path / "drive_c" / "t"
    tools.mkdir()
    shutil.copy(PYMSCRIPT, tools / "pymscript.exe")
    shutil.copy(SCRIPTS / "system_probe.lua", tools / "probe.lua")
    dosdevices = prefix.path / "dosdevices"
    for letter, layout in drives.items():
        if letter == "no-z":
            (dosdevices / "z:").unlink()
            continue
        kind, has_folder = layout
        root = prefix.path / f"drive_{letter}"
        root.mkdir()
        if has_folder:
            (root / "Program Files (x86)").mkdir()
        os.symlink(root, dosdevices / f"{letter}:")
        # Wine takes the type of a mapped folder from its drive list (64-bit view), read when its server starts.
        prefix.wine(["reg", "add", "HKLM\\Software\\Wine\\Drives", "/v", f"{letter}:", "/d", kind, "/f", "/reg:64"])
    prefix.stop()
    result = prefix.wine(["C:\\t\\pymscript.exe", "--report=stderr", "C:\\t\\probe.lua"])
    assert values(result)["programfiles"] == expected


MB_OKCANCEL, MB_ABORTRETRYIGNORE, MB_YESNOCANCEL, MB_YESNO, MB_RETRYCANCEL = 1, 2, 3, 4, 5
MB_ICONQUESTION = 0x20

# (argument count, text, caption, type, type form, button pressed) -> (caption, text, visible buttons)
BOXES = [
    ((0, "t", "c", "4", "number", 1), ("", "", [1])),
    ((1, "只有正文", "c", "4", "number", 1), ("", "只有正文", [1])),
    ((2, "正文", "提示", "4", "number", 1), ("提示", "正文", [1])),
    ((3, "text", "cap", MB_OKCANCEL, "number", 2), ("cap", "text", [1, 2])),
    ((3, "text", "cap", MB_ABORTRETRYIGNORE, "number", 3), ("cap", "text", [3, 4, 5])),
    ((3, "text", "cap", MB_ABORTRETRYIGNORE, "number", 5), ("cap", "text", [3, 4, 5])),
    ((3, "text", "cap", MB_YESNOCANCEL, "number", 6), ("cap", "text", [2, 6, 7])),
    ((3, "text", "cap", MB_YESNO | MB_ICONQUESTION, "number", 7), ("cap", "text", [6, 7])),
    ((3, "text", "cap", MB_RETRYCANCEL, "number", 4), ("cap", "text", [2, 4])),
    ((3, "text", "cap", "4", "string", 6), ("cap", "text", [6, 7])),     # a numeric string is a number
    ((4, "text", "cap", MB_YESNO, "number", 1), ("", "", [1])),           # any other count: an empty OK box
]


@pytest.mark.parametrize("call, shown", BOXES, ids=[str(i) for i in range(len(BOXES))])
def test_message_box_arguments_and_answer(prefix, call, shown):
    count, text, caption, kind, form, press = call
    process = script(prefix, "msgbox.lua", [count, text, caption, kind, form], wait=False)
    answer = prefix.wine([TOOLS / "wintool.exe", "box", "--timeout", "30", "--press", press], timeout=60)
    box = json.loads(answer.stdout.decode("utf-8"))
    result = process.finish(60)
    assert box["found"]
    assert (box["caption"], box["text"], box["buttons"]) == shown
    assert values(result)["answer"] == f"number:{press}"


def logout_line_number():
    lines = SOURCE.read_text(encoding="utf-8").splitlines()
    return next(i for i, line in enumerate(lines, 1) if 'PYM_LOG_INFO("log:{}"' in line)


def test_logout_notes_reach_the_install_log_and_the_debugger(prefix):
    folder = prefix.path / "drive_c" / "下载 目录"
    folder.mkdir()
    exe = folder / "安装 程序.exe"
    shutil.copy(installer("e2e_system"), exe)
    result = run(prefix, exe, ["/InstallSlience", "true"], env={"PYM_OUT": "C:\\results.txt"})
    assert result.code == 0

    notes = ["安装开始 {} 100% {0}", "", "42"]
    logs = list(prefix.temp.glob("VelaWallPaperInstall_*.log"))
    assert len(logs) == 1 and re.fullmatch(r"VelaWallPaperInstall_\d{4}-\d\d-\d\d\.log", logs[0].name)
    text = logs[0].read_bytes().decode("gbk")        # the thread's ANSI code page
    written = [line for line in text.splitlines() if "Lua_Logout" in line]
    prefix_form = (r"\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\] \[info\] \[\d+\] "
                   rf"\[native_system\.cpp Lua_Logout: {logout_line_number()}\] log:")
    assert len(written) == len(notes)
    for line, note in zip(written, notes):
        assert re.fullmatch(prefix_form + re.escape(note), line), line

    traced = [line for line in result.trace if line.startswith("xm ") and line[3:] in notes]
    assert [line[3:] for line in traced] == notes

    own = prefix.win_path(exe)
    assert (prefix.path / "drive_c" / "results.txt").read_text(encoding="utf-8").splitlines() == [
        f"module|{own}", "version|5.0.1.28", f"argv1|{own}", "argv2|/InstallSlience", "argv3|true"]

