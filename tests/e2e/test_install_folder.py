"""The install folder of both run modes: the folder rules checked before anything is written, the folder made by
the install itself and said so in its record, an install over the installed product's folder (the window shows it
as it is), and a failed install that takes away what it made."""
import pytest

from conftest import answer_box, installer, run, start, wait_for
from machinestate import INSTALL, UNINSTALL_KEY, install_log, reg_values
from helpers import PAYLOAD_FAILED, TOO_LONG_FOR_THE_PAYLOAD, blocker_file, corrupt_payload
from product import install
from uninstallstate import record
import uiwindow

PRODUCT = installer("e2e_product")
INVALID_FOLDER = 6  # the exit codes (README)
TOO_LONG = "C:\\" + "b" * 247  # 250 units


def install_folder_is_a_file(prefix):
    folder = prefix.unix_path(INSTALL)
    folder.parent.mkdir(parents=True)
    folder.write_text("in the way")


REFUSED = {
    # name: (what the machine has first, the installer's arguments, the reason logged)
    "drive-root": (None, ["/path:C:\\"], "a drive root"),
    "drive-root-without-separator": (None, ["/path:C:"], "no full path with a drive letter"),
    "trailing-dot": (None, ["/path:C:\\Apps\\Vela."], "a name ending in a dot or a space"),
    "trailing-space": (None, ["/path:C:\\Apps\\Vela "], "a name ending in a dot or a space"),
    "dot-dot": (None, ["/path:C:\\Apps\\..\\Vela"], "a name ending in a dot or a space"),
    "a-file": (blocker_file, ["/path:C:\\blocker"], "a file, not a folder"),
    "below-a-file": (blocker_file, ["/path:C:\\blocker\\Vela"], "a file, not a folder"),
    "install-folder-is-a-file": (install_folder_is_a_file, [], "a file, not a folder"),
    "missing-drive": (None, ["/InstallPath", "Q:\\Apps"], "a drive the machine does not have"),
    "too-long-for-the-payload": (None, ["/path:" + TOO_LONG_FOR_THE_PAYLOAD], "too long for the payload's paths"),
    "too-long": (None, ["/path:" + TOO_LONG], "too long for the payload's paths"),
}


def product_places(prefix):
    """What lies where an installation writes: the root of C:, the program folders, the user's application data
    and desktop, the Start menu (the machine's own files there included)."""
    root = prefix.path / "drive_c"
    user = root / "users" / prefix.user
    places = [root / "Program Files (x86)", root / "ProgramData" / "Microsoft" / "Windows" / "Start Menu",
              user / "AppData" / "Roaming", user / "Desktop"]
    found = {p.name for p in root.iterdir()}
    for place in places:
        found |= {str(p.relative_to(root)) for p in place.rglob("*")}
    return found


@pytest.mark.parametrize("situation", REFUSED, ids=list(REFUSED))
def test_silent_install_refuses_a_folder_that_cannot_take_the_payload(prefix, situation):
    make, args, reason = REFUSED[situation]
    if make:
        make(prefix)
    before = product_places(prefix)
    # The silent option last: the engine cuts its options at every '/', and a quoted value before it ends in '"'.
    result = run(prefix, PRODUCT, [*args, "/InstallSlience", "true"], timeout=120)
    assert result.code == INVALID_FOLDER
    refusals = [line for line in result.trace if line.startswith("xm invalid install path: ")]
    assert len(refusals) == 1 and refusals[0].endswith(f" ({reason})"), result.trace
    assert any(line.endswith(f" ({reason})") for line in install_log(prefix).splitlines()
               if "invalid install path: " in line)
    # Nothing of the product anywhere: no folder, no file, no runtime, no shortcut, no entry.
    assert product_places(prefix) - before == set()
    assert reg_values(prefix, "HKLM\\" + UNINSTALL_KEY) is None


@pytest.mark.parametrize("silent", [True, False], ids=["silent", "window"])
def test_failed_install_takes_away_the_folder_it_made(prefix, silent):
    # The payload's second block is damaged: the unpack fails after the install made its folder.
    exe, _ = corrupt_payload(prefix)
    finish = start(prefix, exe, ["/InstallSlience", "true"] if silent else [])
    if not silent:
        window = uiwindow.Window(prefix, "CDlgInstall")
        window.click("BtnInstall")
        assert answer_box(prefix, timeout=120)["text"] == "释放文件时出现错误，安装程序将终止！"
    assert finish(120).code == PAYLOAD_FAILED
    assert not prefix.unix_path(INSTALL).exists(), "the folder the install made is gone"
    assert prefix.unix_path(INSTALL).parent.is_dir(), "the maker's folder above it stays"
    assert reg_values(prefix, "HKLM\\" + UNINSTALL_KEY) is None


@pytest.mark.parametrize("earlier, shown", [
    (None, INSTALL),
    (["/InstallSlience", "true"], INSTALL),
    (["/InstallSlience", "true", "/path:C:\\Games\\Vela"], "C:\\Games\\Vela"),
], ids=["first-install", "over-a-silent-install", "over-an-install-without-the-name"])
def test_window_install_goes_over_the_installed_product_and_its_uninstall_leaves_no_folder(prefix, earlier, shown):
    if earlier:
        install(prefix, earlier)
    finish = start(prefix, PRODUCT)
    window = uiwindow.Window(prefix, "CDlgInstall")
    # The folder the install goes into: the installed product's, as it is, or the default one, without a second
    # folder name below it.
    assert window.control("EditInstallPath")["text"] == shown
    window.click("BtnInstall")
    wait_for(lambda: window.shown("VertCompleteView"), "the completion view", 120)
    window.click("BtnClose")
    assert finish(60).code == 0

    folder = prefix.unix_path(shown)
    assert reg_values(prefix, "HKLM\\" + UNINSTALL_KEY)["InstallLocation"] == shown
    assert not (folder / "VelaWallpaper").exists()
    # The install that made the folder says so, whichever mode it ran in: the uninstall removes the folder.
    assert record(folder)[0] == "created=1"
    assert prefix.wine([folder / "Uninstall.exe", "/S"], timeout=180).returncode == 0
    wait_for(lambda: not folder.exists(), f"{shown} removed by the uninstall", 60)


@pytest.mark.parametrize("args", [["/InstallSlience", "true"], ["/InstallSlience", "true", "/InstallPath", "C:\\Games\\Vela"]],
                         ids=["its-own-folder", "named-by-the-option"])
def test_silent_install_goes_over_the_installed_product(prefix, args):
    install(prefix, ["/InstallSlience", "true", "/path:C:\\Games\\Vela"])
    install(prefix, args)
    assert reg_values(prefix, "HKLM\\" + UNINSTALL_KEY)["InstallLocation"] == "C:\\Games\\Vela"
    assert not (prefix.unix_path("C:\\Games\\Vela") / "VelaWallpaper").exists()
