"""The product installation when things go wrong: a payload that cannot be written, an installed file another
process holds (temp folder on the install drive or on another one), a missing statistics library, and system
libraries planted beside the installer."""
import os
import re
import shutil
import struct
import subprocess
import time
from pathlib import Path

import pytest

from conftest import BUILD, TOOLS, Holder, answer_box, installer, run, start
import uiwindow
from machinestate import INSTALL, UNINSTALL_KEY, install_log, pending_deletions, reg_values, script_notes
from product import PRODUCT, STAGES, install
from uninstallstate import InstalledProduct
from winemachine import WINE_OVERRIDES
from helpers import PAYLOAD_FAILED, UNSUPPORTED_OS, corrupt_payload, set_windows_version

CAPTION = "Vela壁纸 - 安装"


SCRIPT_ERROR = 3
EXTRACT_FAILED = "释放文件时出现错误，安装程序将终止！"


def files_below(folder):
    """Every file below the folder with its bytes (folders themselves do not count)."""
    return {str(p.relative_to(folder)): p.read_bytes() for p in folder.rglob("*") if p.is_file()} \
        if folder.is_dir() else {}


def unattended_notes(log):
    """The boxes an unattended run answered itself, as logged: (caption, text)."""
    return re.findall(r"\] unattended box \[(.*?)\] (.*?) -> \d+\r?$", log, re.M | re.S)


@pytest.fixture
def mounts():
    """Mounts made for one test (tmpfs folders standing in for small or read-only disks), undone afterwards."""
    made = []

    def mount(folder, options):
        folder.mkdir(parents=True, exist_ok=True)
        subprocess.run(["mount", "-t", "tmpfs", "-o", options, "tmpfs", str(folder)], check=True)
        made.append(folder)
    yield mount
    for folder in reversed(made):
        subprocess.run(["umount", "-l", str(folder)], check=False)


def held_file(prefix):
    """An earlier installation with changed files; one file is held so that it can be neither rewritten nor
    moved aside: the install stops after it replaced the files before it in the archive."""
    install(prefix)
    folder = prefix.unix_path(INSTALL)
    for name in ("Uninstall.exe", "VelaWallPaper.exe", "cef3_89.0.15/32/libcef.dll"):
        if (folder / name).exists():
            (folder / name).write_bytes(b"earlier " + name.encode())
    prefix.holder = Holder(prefix, folder / "func_helper.dll")
    return PRODUCT, []


def unwritable_folder(prefix, mount):
    mount(prefix.unix_path(INSTALL), "ro,size=1m")
    return PRODUCT, []


def full_disk(prefix, mount):
    # Room for the first files, not for all: VelaWallPaper.exe is cut short.
    mount(prefix.unix_path(INSTALL), "size=2150k")
    return PRODUCT, []


FAILURES = {
    "corrupt-payload": corrupt_payload,
    "held-file": held_file,
    "quote-in-path": lambda prefix: (PRODUCT, ["/InstallPath", 'C:\\Apps"x']),
    "unwritable-folder": unwritable_folder,
    "full-disk": full_disk,
}


@pytest.mark.parametrize("situation", FAILURES, ids=list(FAILURES))
def test_failed_silent_install_ends_by_itself_with_its_code_and_damages_nothing(prefix, mounts, situation):
    make = FAILURES[situation]
    exe, args = make(prefix, mounts) if make.__code__.co_argcount == 2 else make(prefix)
    folder = prefix.unix_path(INSTALL)
    before = files_below(folder)
    blocker = folder.read_text() if folder.is_file() else None
    try:
        # A box waiting for an answer would hold the run past its time.
        result = run(prefix, exe, ["/InstallSlience", "true", *args], timeout=90)
    finally:
        if hasattr(prefix, "holder"):
            prefix.holder.release()
    assert result.code == PAYLOAD_FAILED
    log = install_log(prefix)
    assert (CAPTION, EXTRACT_FAILED) in unattended_notes(log), log
    assert any(EXTRACT_FAILED in line for line in result.trace)
    assert files_below(folder) == before, "what the run wrote is gone, what it replaced is back"
    if blocker is not None:
        assert folder.read_text() == blocker
    if not before:
        assert reg_values(prefix, "HKLM\\" + UNINSTALL_KEY) is None, "the installation stopped before the registry"


LONG_FOLDER = "C:\\" + "\\".join(["a" * 30] * 11) + "\\" + "b" * 5  # 349 characters: more than a path holds
INVALID_FOLDER = 6


@pytest.mark.parametrize("args", [["/InstallPath", LONG_FOLDER], ["/path:"], ["/path:Apps"],
                                  ["/path:\\\\127.0.0.1\\share\\Apps"]],
                         ids=["too-long", "empty", "relative", "unc"])
def test_install_folder_that_is_no_full_path_is_refused_before_anything_is_written(prefix, args):
    assert len(LONG_FOLDER) == 349
    root = prefix.path / "drive_c" / "del_reboot"
    host_root = Path("/del_reboot")  # the root of the drive the installer runs from (Z:)
    host_before = host_root.exists()
    result = run(prefix, PRODUCT, ["/InstallSlience", "true", *args], timeout=90)
    assert result.code == INVALID_FOLDER
    assert any(line.startswith("xm invalid install path: ") for line in result.trace), result.trace
    assert result.hook_names == []
    assert not root.exists() and host_root.exists() == host_before
    assert not prefix.unix_path(INSTALL).exists()
    assert reg_values(prefix, "HKLM\\" + UNINSTALL_KEY) is None


@pytest.mark.parametrize("silent", [False, True], ids=["window", "silent"])
def test_refused_windows_version_ends_with_its_code_asking_only_in_window_mode(prefix, silent):
    set_windows_version(prefix, "winxp")
    text = "Vela壁纸 目前只支持WIN7和更新的Windows操作系统！"
    finish = start(prefix, PRODUCT, ["/InstallSlience", "true"] if silent else [])
    if silent:
        assert finish(60).code == UNSUPPORTED_OS
        assert ("", text) in unattended_notes(install_log(prefix))
    else:
        box = answer_box(prefix, timeout=60)
        assert (box["caption"], box["text"]) == ("", text)
        assert finish(60).code == UNSUPPORTED_OS


def test_silent_uninstall_does_not_wait_on_a_file_it_cannot_delete(prefix):
    product = InstalledProduct(prefix)
    link = product.path("DESKTOP") / "Vela壁纸.lnk"
    link.parent.mkdir(parents=True, exist_ok=True)
    link.write_bytes(b"a link another program holds")
    holder = Holder(prefix, link, seconds=120)
    try:
        result = product.uninstall("/S", timeout=120)
    finally:
        holder.release()
    assert result.returncode == 0
    question = "无法删除\"%s\"，可能是被占用，请关闭占用程序后点击重试或者点击忽略在卸载完成之后手动删除！"
    assert ("提示", question % (product.folders["DESKTOP"] + "\\Vela壁纸.lnk")) in unattended_notes(product.log())
    assert not (product.folder / "VelaWallPaper.exe").exists(), "the uninstall went on"


def other_drive_temp(prefix):
    """Makes D: a drive of its own and the user's temp folder D:\\tmp; returns that folder."""
    drive = prefix.path / "drive_d"
    (drive / "tmp").mkdir(parents=True)
    os.symlink("../drive_d", prefix.path / "dosdevices" / "d:")
    for name in ("TMP", "TEMP"):
        prefix.wine(["reg", "add", "HKCU\\Environment", "/v", name, "/t", "REG_SZ", "/d", "D:\\tmp", "/f"])
    return drive / "tmp"


@pytest.mark.parametrize("temp_elsewhere", [False, True], ids=["temp-on-install-drive", "temp-on-other-drive"])
def test_held_installed_file_is_moved_aside_and_deleted_at_restart(prefix, temp_elsewhere):
    log_folder = other_drive_temp(prefix) if temp_elsewhere else None
    install(prefix)
    held = prefix.unix_path(INSTALL) / "func_helper.dll"
    # Held the way a loaded library is: it can be renamed, not rewritten.
    holder = Holder(prefix, held, share_delete=True)
    try:
        install(prefix)
    finally:
        holder.release()
    notes = script_notes(install_log(prefix, folder=log_folder))
    assert [n for n in notes if n.startswith("PYMSE_OnInstall_")][-len(STAGES):] == \
        [f"PYMSE_OnInstall_{s}" for s in STAGES], "the second installation completed"
    failure = f"{INSTALL}\\func_helper.dll  创建文件出错:32"  # ERROR_SHARING_VIOLATION
    assert notes.count(failure) == 1
    moved = notes[notes.index(failure) + 1]
    # In the temp folder, the program's own private folder there: no other program can put a link at its names.
    aside = "C:\\Program Files (x86)\\Quorvex\\del_reboot" if temp_elsewhere else \
        re.match(r"C:\\users\\[^\\]+\\Temp\\PymScratch-[0-9A-F-]{36}", moved).group(0)
    assert moved.lower().startswith(aside.lower() + "\\jsz"), moved  # the prefix keeps 3 characters
    assert held.is_file(), "the new copy was written"
    pending = [p.lower() for p in pending_deletions(prefix)]
    assert moved.lower() in pending
    if temp_elsewhere:
        assert aside.lower() in pending, "the move-aside folder goes at the restart"
    prefix.wine(["wineboot", "-r"], timeout=120)
    prefix.server("-w")
    assert not prefix.unix_path(moved).exists()
    if temp_elsewhere:
        assert not prefix.unix_path(aside).exists()
    else:  # nor the empty file that reserved the name, nor the private folder
        assert not prefix.unix_path(aside).exists(), "nothing of the move-aside stays in the temp folder"


def test_missing_statistics_library_is_reported_after_the_installation(prefix):
    # Silent: the script error's report goes to the log instead of a box, and the run ends with its code.
    result = run(prefix, installer("e2e_product_nostats"), ["/InstallSlience", "true"], timeout=120)
    assert result.code == SCRIPT_ERROR
    reports = [text for caption, text in unattended_notes(install_log(prefix))
               if caption == ":-( 杯具，脚本执行时发生错误"]
    assert len(reports) == 1 and f"LoadLibrary {INSTALL}\\rederi.dll failed" in reports[0]
    assert reg_values(prefix, "HKLM\\" + UNINSTALL_KEY)["InstallLocation"] == INSTALL
    notes = script_notes(install_log(prefix))
    assert [n for n in notes if n.startswith("PYMSE_OnInstall_")] == [f"PYMSE_OnInstall_{s}" for s in STAGES]


def pe_imports(path):
    """The names of the libraries a PE file imports, lower-case without ".dll"."""
    data = path.read_bytes()
    u16 = lambda at: struct.unpack_from("<H", data, at)[0]
    u32 = lambda at: struct.unpack_from("<I", data, at)[0]
    pe = u32(0x3C)
    optional = pe + 24
    directories = optional + (96 if u16(optional) == 0x10B else 112)
    sections = [struct.unpack_from("<8xIIII", data, optional + u16(pe + 20) + 40 * i)
                for i in range(u16(pe + 6))]

    def offset(rva):
        for size, address, raw_size, raw in sections:
            if address <= rva < address + max(size, raw_size):
                return rva - address + raw
        raise ValueError(f"{path.name}: RVA {rva:#x} outside the sections")

    names, entry = set(), offset(u32(directories + 8))
    while u32(entry + 12):
        name = data[offset(u32(entry + 12)):].split(b"\0", 1)[0].decode("ascii").lower()
        names.add(name.removesuffix(".dll"))
        entry += 20
    return names


# Libraries the installer or what it uses may load by name. version.dll, shlwapi.dll and imm32.dll are left out:
# Wine has no KnownDLLs, and its own user32.dll and shell32.dll load them, so under a native override they come
# from beside any Windows program before the program's first instruction (on Windows they come from System32).
LOADED_BY_NAME = {"uxtheme", "dwmapi", "winhttp", "secur32", "userenv", "wininet", "propsys", "cryptbase", "crypt32",
                  "bcrypt", "iphlpapi", "dnsapi", "winmm", "msimg32", "comctl32", "gdiplus", "oleaut32", "mpr",
                  "netapi32", "wtsapi32", "profapi", "dbghelp", "msctf", "msftedit", "oleacc"}
WINE_LOADS_FIRST = {"version", "shlwapi", "imm32"}


def planted_names():
    """Every library the product's libraries import, and those loaded by name, less the installer's own static
    imports (KnownDLLs on Windows; Wine resolves them before the program runs)."""
    libraries = [p for p in (BUILD / "payload" / "product").rglob("*.dll") if p.read_bytes()[:2] == b"MZ"]
    assert {p.name for p in libraries} >= {"rederi.dll", "udp_qn.dll"}
    imported = set().union(*(pe_imports(p) for p in libraries))
    return sorted((imported | LOADED_BY_NAME) - pe_imports(PRODUCT) - WINE_LOADS_FIRST)


@pytest.mark.parametrize("silent", [True, False], ids=["silent", "window"])
def test_system_libraries_planted_beside_the_installer_are_not_loaded(prefix, silent):
    folder = prefix.path / "drive_c" / "Downloads"
    folder.mkdir()
    shutil.copy(PRODUCT, folder / "setup.exe")
    planted = planted_names()
    assert {"crypt32", "bcrypt", "gdiplus", "msftedit", "oleacc"} <= set(planted), planted
    for name in planted:
        shutil.copy(TOOLS / "planted.dll", folder / f"{name}.dll")
    overrides = f"{WINE_OVERRIDES};{','.join(planted)}=n,b"
    env = {"WINEDLLOVERRIDES": overrides}
    if silent:
        result = run(prefix, folder / "setup.exe", ["/InstallSlience", "true"], env=env, timeout=120)
        assert result.code == 0
        assert (prefix.unix_path(INSTALL) / "VelaWallPaper.exe").is_file()
    else:
        # The window loads its drawing, rich edit, tool tip and accessibility libraries by name.
        finish = start(prefix, folder / "setup.exe", env=env)
        window = uiwindow.query(prefix, "CDlgInstall", "window")
        assert window, "no install window"
        close = uiwindow.query(prefix, "CDlgInstall", "control BtnClose")
        uiwindow.mouse_move(prefix, *uiwindow.centre(close))  # its tool tip
        time.sleep(1)
        prefix.wine([TOOLS / "wintool.exe", "close", "--class", "CDlgInstall"])
        assert finish(120).code == 0
    marker = prefix.path / "drive_c" / "planted.txt"
    assert not marker.exists(), marker.read_text("utf-16-le") if marker.exists() else ""
