"""Running the builder in the tests: the native pymbuild with a fixed SOURCE_DATE_EPOCH, and editions to build."""
import os
import re
import shutil
import subprocess
from pathlib import Path

from conftest import BUILD

ROOT = Path(__file__).resolve().parents[2]
NATIVE = BUILD.parent / "native"
PYMBUILD = NATIVE / "pymbuild"
KIT = BUILD / "kit"
SAMPLE = ROOT / "tests" / "e2e" / "editions" / "wallpaper"
# A diagnostic: "FILE:LINE: message" or "FILE: message"; the last line counts them.
DIAGNOSTIC = re.compile(r"^[^\s:][^:]*(:\d+)?: \S.*$")


EPOCH = "1767225600"


def pymbuild(*args, cwd=None, epoch=EPOCH, env=None):
    """The builder's run; `epoch` None: without SOURCE_DATE_EPOCH; `env`: more of the environment."""
    full = {key: value for key, value in os.environ.items() if key != "SOURCE_DATE_EPOCH"}
    if epoch is not None:
        full["SOURCE_DATE_EPOCH"] = epoch
    return subprocess.run([str(PYMBUILD), *map(str, args)], capture_output=True, text=True, timeout=300, cwd=cwd,
                          env={**full, **(env or {})})


def windows_pymbuild_matches(prefix, folder, linux):
    """Builds the edition in `folder` (inside the prefix) with the kit's pymbuild.exe, its stubs beside it as a
    Windows user unpacks them, with the tests' SOURCE_DATE_EPOCH; true when it wrote the bytes of `linux`."""
    windows = prefix.path / "drive_c" / linux.name  # one name: the version information names the file
    result = prefix.wine([KIT / "pymbuild.exe", "build", prefix.win_path(folder), "-q", "-o",
                          prefix.win_path(windows)], env={"SOURCE_DATE_EPOCH": EPOCH}, timeout=300)
    assert result.returncode == 0, result
    return windows.read_bytes() == linux.read_bytes()


def edition(folder, payload=True):
    """A copy of the example edition (its skin and icon as the build drew them) with a program added to its payload,
    or without a payload."""
    shutil.copytree(SAMPLE, folder, ignore=shutil.ignore_patterns("__pycache__"))
    manifest = folder / "edition.lua"
    assert 'payload = "payload"\n' in manifest.read_text()
    if payload:
        shutil.copy(KIT / "PymInstallerStub.exe", folder / "payload" / "tool.exe")  # a program: the x86 filter
        (folder / "payload" / "docs" / "guide.txt").write_text("A guide.\r\n" * 200)
    else:
        shutil.rmtree(folder / "payload")
        manifest.write_text(manifest.read_text().replace('payload = "payload"\n', ""))
    return folder
