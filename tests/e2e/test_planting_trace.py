"""What the installer and the uninstaller's copy look for in the folders another program of the user can fill (the
download folder, the private folder), seen by Wine's own file trace: no library is looked for there, and no file but
the ones the program names itself is opened there."""
import re

import pytest

from uninstallstate import InstalledProduct
from helpers import TRACE, looked_for, run_from_downloads, unexpected


@pytest.mark.parametrize("mode", ["silent", "window"])
def test_installer_looks_for_nothing_in_the_download_folder(prefix, servers, monkeypatch, mode):
    setup, result = run_from_downloads(prefix, monkeypatch, mode)
    assert result.returncode == 0
    start_up, probes = looked_for(result.stderr.decode("utf-8", errors="replace"), setup.name,
                                  prefix.win_path(setup.parent))
    assert ("kernel32.dll", "load") in start_up, "the trace shows the loader looking in the folder"
    assert unexpected(probes, {setup.name.lower()}) == []


def test_uninstaller_copy_opens_only_its_own_files_in_the_private_folder(prefix, servers):
    product = InstalledProduct(prefix)  # with the statistics libraries, which the copy loads from its folder
    result = prefix.wine([product.folder / "Uninstall.exe", "/S", "/Wait"], env=TRACE, timeout=240)
    assert result.returncode == 0
    trace = result.stderr.decode("utf-8", errors="replace")
    private = re.search(r'(C:\\\\users\\\\[^"]*\\\\VelaUninst-[0-9A-F-]{36})\\\\', trace).group(1).replace("\\\\", "\\")
    _, probes = looked_for(trace, private + "\\Uninstall.exe", private)
    assert ("uninst.dar1", "open") in probes, "the trace shows the copy reading its script"
    libraries = {"rederi.dll", "udp_qn.dll"}  # copied there by the copy itself and loaded by their full paths
    # uninstall.first: the waiting first process's program, which the copy moves there and copies back.
    names = {"uninstall.exe", "uninstall.exe.old", "uninstall.first", "uninst.dar0", "uninst.dar0.sha256",
             "uninst.dar1", "uninst.dar1.sha256", *libraries}
    assert unexpected(probes, names, libraries) == []
