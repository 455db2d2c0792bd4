"""The product installation when things go wrong: a payload that cannot be written, an installed file another
process holds (temp folder on the install drive or on another one), a missing statistics library, and system
libraries planted beside the installer."""
import os
import shutil
import struct

import pytest

from conftest import BUILD, TOOLS, Holder, answer_box, installer, run, start
from machinestate import INSTALL, UNINSTALL_KEY, install_log, pending_deletions, reg_values, script_notes
from test_product_install import STAGES, install
from winemachine import WINE_OVERRIDES

PRODUCT = installer("e2e_product")
CAPTION = "Vela壁纸 - 安装"


def test_payload_that_cannot_be_extracted_ends_with_the_message(prefix):
    # A file where the install folder should be: nothing of the payload can be created.
    blocker = prefix.unix_path(INSTALL)
    blocker.parent.mkdir(parents=True)
    blocker.write_text("in the way")
    finish = start(prefix, PRODUCT, ["/InstallSlience", "true"])
    box = answer_box(prefix, timeout=60)
    assert (box["caption"], box["text"]) == (CAPTION, "释放文件时出现错误，安装程序将终止！")
    assert finish(60).code == 0
    assert blocker.read_text() == "in the way"
    assert reg_values(prefix, "HKLM\\" + UNINSTALL_KEY) is None, "the installation stopped before the registry"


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
    aside = "C:\\Program Files (x86)\\Quorvex\\del_reboot" if temp_elsewhere else f"C:\\users\\{prefix.user}\\Temp"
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
    else:  # nor the empty file that reserved the name
        assert not list(prefix.unix_path(aside).glob("JsZ*")), "nothing of the move-aside stays in the temp folder"


def test_missing_statistics_library_is_reported_after_the_installation(prefix):
    finish = start(prefix, installer("e2e_product_nostats"), ["/InstallSlience", "true"])
    box = answer_box(prefix, timeout=90)
    assert box["caption"] == ":-( 杯具，脚本执行时发生错误"
    assert f"LoadLibrary {INSTALL}\\rederi.dll failed" in box["text"]
    assert finish(60).code == 0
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
                  "netapi32", "wtsapi32", "profapi", "dbghelp", "msctf"}
WINE_LOADS_FIRST = {"version", "shlwapi", "imm32"}


def planted_names():
    """Every library the product's libraries import, and those loaded by name, less the installer's own static
    imports (KnownDLLs on Windows; Wine resolves them before the program runs)."""
    libraries = [p for p in (BUILD / "payload" / "product").rglob("*.dll") if p.read_bytes()[:2] == b"MZ"]
    assert {p.name for p in libraries} >= {"rederi.dll", "udp_qn.dll"}
    imported = set().union(*(pe_imports(p) for p in libraries))
    return sorted((imported | LOADED_BY_NAME) - pe_imports(PRODUCT) - WINE_LOADS_FIRST)


def test_system_libraries_planted_beside_the_installer_are_not_loaded(prefix):
    folder = prefix.path / "drive_c" / "Downloads"
    folder.mkdir()
    shutil.copy(PRODUCT, folder / "setup.exe")
    planted = planted_names()
    assert "ws2_32" in planted, planted
    for name in planted:
        shutil.copy(TOOLS / "planted.dll", folder / f"{name}.dll")
    overrides = f"{WINE_OVERRIDES};{','.join(planted)}=n,b"
    result = run(prefix, folder / "setup.exe", ["/InstallSlience", "true"], env={"WINEDLLOVERRIDES": overrides},
                 timeout=120)
    assert result.code == 0
    assert (prefix.unix_path(INSTALL) / "VelaWallPaper.exe").is_file()
    marker = prefix.path / "drive_c" / "planted.txt"
    assert not marker.exists(), marker.read_text("utf-16-le") if marker.exists() else ""
