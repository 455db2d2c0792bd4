"""The release archives as a user downloads them: the same bytes from each making, and, unpacked into an empty
folder away from the build tree, their builder (the Linux one natively, pymbuild.exe in a fresh Wine prefix) makes
the example edition's installer, which installs and uninstalls under Wine."""
import subprocess
import tarfile
import zipfile
from pathlib import Path

import pytest

from conftest import BUILD
from sampleedition import install_and_uninstall

ROOT = Path(__file__).resolve().parents[2]
VERSION = "9.8.7.6"


def make(out):
    result = subprocess.run(["/usr/bin/python3", ROOT / "cmake" / "make_dist.py", BUILD.parent / "native",
                             BUILD / "kit", out, VERSION], capture_output=True, text=True, timeout=120)
    assert result.returncode == 0, result.stderr
    return {kind: out / f"pyminstaller-{VERSION}-{kind}" for kind in ("linux-x86_64.tar.gz", "windows.zip")}


@pytest.fixture(scope="module")
def archives(tmp_path_factory):
    return make(tmp_path_factory.mktemp("dist"))


def test_making_them_again_gives_the_same_bytes(archives, tmp_path):
    again = make(tmp_path)
    assert {kind: path.read_bytes() for kind, path in again.items()} == \
        {kind: path.read_bytes() for kind, path in archives.items()}


def test_the_linux_archive_builds_an_installer_that_installs_and_uninstalls(archives, prefix, tmp_path):
    with tarfile.open(archives["linux-x86_64.tar.gz"]) as tar:
        tar.extractall(tmp_path)  # our own archive, just made
    kit = tmp_path / f"pyminstaller-{VERSION}"
    assert {"pymbuild", "PymInstallerStub.exe", "UninstallStub.exe", "README.md"} <= {p.name for p in kit.iterdir()}
    setup = prefix.path / "drive_c" / "SampleSetup.exe"
    result = subprocess.run(["./pymbuild", "build", "examples/sample-edition", "-o", str(setup)], cwd=kit,
                            capture_output=True, text=True, timeout=300)
    assert result.returncode == 0, result.stderr
    install_and_uninstall(prefix, setup)


def test_the_windows_archive_builds_an_installer_that_installs_and_uninstalls(archives, prefix):
    with zipfile.ZipFile(archives["windows.zip"]) as z:
        z.extractall(prefix.path / "drive_c")
    kit = prefix.path / "drive_c" / f"pyminstaller-{VERSION}"
    setup = prefix.path / "drive_c" / "SampleSetup.exe"
    result = prefix.wine([kit / "pymbuild.exe", "build", prefix.win_path(kit / "examples" / "sample-edition"), "-o",
                          prefix.win_path(setup)], timeout=300)
    assert result.returncode == 0, result
    install_and_uninstall(prefix, setup)
