"""What the programs ask of the platform and promise it: the oldest Windows the installer admits, the manifest's
DPI awareness, the DLL search without the search flags, and the uninstaller's boxes in front of other windows."""
import json
import re
import xml.etree.ElementTree as ElementTree

import pytest

from conftest import BUILD, TOOLS, answer_box, installer, run, start
from helpers import (SHIPPED, TRACE, UNSUPPORTED_OS, linked_programs, looked_for, run_from_downloads,
                     set_windows_version, unexpected)
from uninstallstate import BOXES, InstalledProduct
import uiwindow

from peresources import read_resources

PRODUCT = installer("e2e_product")
REFUSED = "Vela壁纸 目前只支持WIN7和更新的Windows操作系统！"


@pytest.mark.parametrize("version, admitted", [("vista", False), ("win2008", False), ("win7", True), ("win8", True)])
def test_windows_older_than_7_is_refused(prefix, version, admitted):
    """Vista and Server 2008 (6.0) share the major version 6 with Windows 7 (6.1): the minor one decides."""
    set_windows_version(prefix, version)
    finish = start(prefix, PRODUCT)
    if admitted:
        window = uiwindow.query(prefix, "CDlgInstall", "window")
        assert window and window["visible"] == 1, "no install window"
        prefix.wine([TOOLS / "wintool.exe", "close", "--class", "CDlgInstall"])
        assert finish(60).code != UNSUPPORTED_OS
    else:
        box = answer_box(prefix, timeout=60)
        assert (box["caption"], box["text"]) == ("", REFUSED)
        assert finish(60).code == UNSUPPORTED_OS


RT_MANIFEST, CREATEPROCESS_MANIFEST = 24, 1
SETTINGS_2005 = "{http://schemas.microsoft.com/SMI/2005/WindowsSettings}"
SETTINGS_2016 = "{http://schemas.microsoft.com/SMI/2016/WindowsSettings}"
ASM_V3 = "{urn:schemas-microsoft-com:asm.v3}"


def manifest(rel):
    return ElementTree.fromstring(read_resources(BUILD / rel)[(RT_MANIFEST, CREATEPROCESS_MANIFEST)])


@pytest.mark.parametrize("rel", linked_programs())
def test_every_program_declares_its_dpi_awareness_in_its_manifest(rel):
    """Read by the loader before any code runs: per monitor (V2 where the system has it), and system awareness on
    Windows 7, which reads only dpiAware."""
    settings = manifest(rel).findall(f"{ASM_V3}application/{ASM_V3}windowsSettings")
    assert len(settings) == 1, rel
    assert [e.text for e in settings[0].iter(SETTINGS_2005 + "dpiAware")] == ["true/pm"], rel
    assert [e.text for e in settings[0].iter(SETTINGS_2016 + "dpiAwareness")] == ["PerMonitorV2, PerMonitor"], rel


@pytest.mark.parametrize("rel, level", [(rel, "requireAdministrator") for rel in SHIPPED] +
                         [("payload/product/VelaWallPaper.exe", "asInvoker")])
def test_the_manifest_keeps_its_elevation_request(rel, level):
    levels = [e.get("level") for e in manifest(rel).iter(ASM_V3 + "requestedExecutionLevel")]
    assert levels == [level], rel


WS_EX_TOPMOST = 0x00000008
DS_SETFOREGROUND = 0x0200  # kept in the dialog window's style
IDOK, IDCANCEL, IDYES = 1, 2, 6


def uninstall_box(prefix, press):
    """The next box or dialog of the uninstaller as another process sees it; presses a button."""
    result = prefix.wine([TOOLS / "wintool.exe", "box", "--timeout", "60", "--press", str(press)], timeout=90)
    shown = json.loads(result.stdout.decode("utf-8"))
    assert shown["found"]
    return shown


def test_uninstaller_boxes_come_to_the_front_above_other_windows(prefix, servers):
    """The boxes have no owner window: each is topmost (and asked to the foreground, which Wine does not show); the
    feedback dialog asks for the foreground too."""
    product = InstalledProduct(prefix, settings=BOXES)
    run = prefix.popen([product.folder / "Uninstall.exe", "/Wait"])
    answers = [(IDOK, "box"), (IDYES, "box"), (IDCANCEL, "feedback"), (IDOK, "box")]  # the confirmation ... done
    for press, kind in answers:
        shown = uninstall_box(prefix, press)
        if kind == "box":
            assert shown["exstyle"] & WS_EX_TOPMOST, shown["text"]
        else:
            assert shown["style"] & DS_SETFOREGROUND, shown["caption"]
    assert run.finish(60).returncode == 0


def test_uninstaller_failure_box_is_topmost(prefix):
    product = InstalledProduct(prefix)
    (product.folder / "Uninst.dar1").unlink()
    run = prefix.popen([product.folder / "Uninstall.exe"])
    shown = uninstall_box(prefix, IDOK)
    assert shown["text"].startswith("找不到卸载所需的文件") and shown["exstyle"] & WS_EX_TOPMOST
    assert run.finish(60).returncode == 1


NO_SEARCH_FLAGS = {"PYM_TEST_NO_SEARCH_FLAGS": "1"}  # test editions: as on a Windows 7 without KB2533623


def test_only_test_editions_know_the_search_flags_switch():
    name = "PYM_TEST_NO_SEARCH_FLAGS".encode("utf-16-le")
    assert name in PRODUCT.read_bytes()
    for rel in SHIPPED:
        assert name not in (BUILD / rel).read_bytes(), rel


@pytest.mark.parametrize("mode", ["silent", "window"])
def test_installer_without_search_flags_runs_from_a_private_folder(prefix, servers, monkeypatch, mode):
    """Without SetDefaultDllDirectories the program's folder stays first for every library loaded by name, the
    system's own loads included: the installer leaves the download folder before it loads anything, runs its copy
    from a private folder and ends with the copy's code; the folder goes afterwards."""
    setup, result = run_from_downloads(prefix, monkeypatch, mode, dict(TRACE, **NO_SEARCH_FLAGS))
    assert result.returncode == 0
    trace = result.stderr.decode("utf-8", errors="replace")
    copies = set(re.findall(r'got main exe [^"]*"([^"]*PymRun-[0-9A-Fa-f-]{36}\\\\VelaWallPaper_125_x\.exe)"',
                            trace))
    assert len(copies) == 1, "the installer ran from one private copy"
    _, probes = looked_for(trace, setup.name, prefix.win_path(setup.parent))
    assert unexpected(probes, {setup.name.lower()}) == []
    assert not list(prefix.temp.glob("PymRun-*")), "the private folder is left behind"


def test_installer_without_search_flags_and_no_private_folder_is_refused(prefix):
    """No copy can be made (the temp folder does not exist): the program ends before it loads anything, with the
    code of a refused system and a debugger line naming the update, and shows no box (it would load libraries)."""
    for name in ("TMP", "TEMP"):
        prefix.wine(["reg", "add", "HKCU\\Environment", "/v", name, "/t", "REG_SZ", "/d", "C:\\missing", "/f"])
    result = run(prefix, PRODUCT, ["/InstallSlience", "true"], env=NO_SEARCH_FLAGS)
    assert result.code == UNSUPPORTED_OS
    assert any("KB2533623" in line for line in result.trace), result.trace
    assert result.hook_names == []
