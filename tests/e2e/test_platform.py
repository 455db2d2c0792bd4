"""What the programs ask of the platform and promise it: the oldest Windows the installer admits, the manifest's
DPI awareness, the DLL search without the search flags, and the uninstaller's boxes in front of other windows."""
import pytest

from conftest import TOOLS, answer_box, installer, start
import uiwindow

PRODUCT = installer("e2e_product")
UNSUPPORTED_OS = 4  # the installer's exit code for a refused system (README)
REFUSED = "Vela壁纸 目前只支持WIN7和更新的Windows操作系统！"


def set_windows_version(prefix, version):
    prefix.wine(["reg", "add", "HKCU\\Software\\Wine", "/v", "Version", "/t", "REG_SZ", "/d", version, "/f"])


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
