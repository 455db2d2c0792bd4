"""What a plain install and a plain uninstall leave for the next restart (PendingFileRenameOperations): deployment
tools and other installers demand a restart while anything is listed there."""
import re

from conftest import BOTH_ARCHES
from machinestate import install_folder, pending_deletions
from product import install
from uninstallstate import uninstall


@BOTH_ARCHES
def test_a_plain_install_leaves_nothing_for_the_restart(prefix, servers):
    install(prefix)
    assert pending_deletions(prefix) == []


@BOTH_ARCHES
def test_a_plain_uninstall_leaves_only_its_running_program_for_the_restart(prefix, servers):
    install(prefix)
    assert uninstall(prefix) == 0
    assert not prefix.unix_path(install_folder(prefix)).exists()
    # The silent uninstaller waits for its copy and removes the copy's folder once the copy has ended; only its own
    # program, still running then (moved there by the copy), and that folder wait for the restart.
    pending = pending_deletions(prefix)
    temp = re.escape(prefix.win_path(prefix.temp))
    assert len(pending) == 2, pending
    folder = re.fullmatch(temp + r"\\VelaUninst-[0-9A-F-]{36}", pending[1], re.I)
    assert folder, pending
    assert pending[0] == pending[1] + "\\Uninstall.first"
    assert [p.name for p in prefix.unix_path(pending[1]).iterdir()] == ["Uninstall.first"]
    prefix.wine(["wineboot", "-r"], timeout=120)
    prefix.server("-w")
    assert not prefix.unix_path(pending[1]).exists()
