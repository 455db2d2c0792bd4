"""The statistics start of an installation: the install folder's library reports the installer's identity to the
dispatch server (127.0.0.1:18700 in the test edition), the log line, and the close of the silent run."""
import shutil

import pytest

from conftest import BOTH_ARCHES, EDITION, Helper, installer, run
from edition import port
from machinestate import install_log
from statservers import HttpServer

STATS = installer("e2e_stats")
DISPATCH_PORT = port(EDITION, "PYM_STAT_DISPATCH_HOST")


@pytest.fixture
def dispatch():
    s = HttpServer(port=DISPATCH_PORT)
    yield s
    s.close()


@BOTH_ARCHES
@pytest.mark.parametrize("stored, reported", [(None, 4603), (4710, 4710)], ids=["no-key", "stored"])
def test_silent_install_starts_and_closes_the_statistics(prefix, dispatch, stored, reported):
    if stored is not None:
        prefix.wine(["reg", "add", "HKCU\\SOFTWARE\\VelaWallpaper", "/v", "UnionId", "/t", "REG_DWORD",
                     "/d", str(stored), "/f"])
    listener = Helper(prefix, "PymListener")
    result = run(prefix, STATS, ["/InstallSlience", "true", "/InstallListenWnd", str(listener.hwnd)])
    assert result.code == 0
    assert (prefix.unix_path(prefix.program_files + "\\VelaWallpaper") / "udp_qn.dll").is_file()
    assert "] StatModule Init:true" in install_log(prefix)
    assert "[installmgr.cpp InstallExecute: " in install_log(prefix)
    # The silent run's close delivered the offline report before the process ended.
    init, offline = dispatch.requests
    assert "message 3014 0 0" in listener.close()
    report = init.json()
    assert report["event"] == "init"
    assert (report["appid"], report["unionid"], report["version"]) == (125, reported, "5.0.1.28")
    assert report["dispatch"] == f"127.0.0.1:{DISPATCH_PORT}"
    assert offline.json()["event"] == "offline"


def test_without_the_library_init_is_false(prefix, dispatch):
    result = run(prefix, STATS, ["/InstallSlience", "true"], env={"PYM_TEST_NO_PAYLOAD": "1"})
    assert result.code == 0
    assert "] StatModule Init:false" in install_log(prefix)
    assert dispatch.requests == []


def test_library_beside_the_installer_is_not_loaded(prefix, dispatch):
    # Only the install folder counts: a rederi.dll in the download folder is never loaded.
    folder = prefix.path / "drive_c" / "Downloads"
    folder.mkdir()
    shutil.copy(STATS, folder / "setup.exe")
    library = STATS.parent / "stats_payload"
    for name in ("rederi.dll", "udp_qn.dll"):
        shutil.copy(library / name, folder / name)
    result = run(prefix, folder / "setup.exe", ["/InstallSlience", "true"], env={"PYM_TEST_NO_PAYLOAD": "1"})
    assert result.code == 0
    assert "] StatModule Init:false" in install_log(prefix)
    assert dispatch.requests == []
