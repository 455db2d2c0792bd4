"""Links another program of the user put into the temp folder (unix symbolic links, which Wine follows as Windows
follows a junction with an object link): the installer and the uninstaller never write, truncate or delete through
them, and never schedule them for the next restart."""
import datetime
import shutil
import uuid

import pytest

from conftest import HOOKS, Holder, installer, run
from machinestate import INSTALL, pending_deletions
from product import install
from uninstallstate import InstalledProduct

RECORD = installer("e2e_record")


def victims(prefix):
    folder = prefix.path / "drive_c" / "victim"
    folder.mkdir(exist_ok=True)
    return folder


def plant(prefix, folder, names):
    """Links at the names: each to a file of its own with known text, the last to a file that does not exist."""
    targets = {}
    for index, name in enumerate(names):
        target = victims(prefix) / f"target{index}.dat"
        if index < len(names) - 1:
            target.write_bytes(b"not the program's " + name.encode())
        (folder / name).symlink_to(target)
        targets[name] = target
    return targets


def assert_untouched(targets, folder):
    *kept, missing = targets.items()
    for name, target in kept:
        assert target.read_bytes() == b"not the program's " + name.encode(), name
        assert (folder / name).is_symlink(), f"{name}: the link itself stays"
    assert not missing[1].exists(), f"{missing[0]}: nothing is created through a link"


def log_names(base):
    today, yesterday = datetime.date.today(), datetime.date.today() - datetime.timedelta(days=1)
    # The undated base path, today's log, another day's (pruned when it is a file) and a link to nothing at today's.
    return [f"{base}.log", f"{base}_{yesterday:%Y-%m-%d}.log", f"{base}_old", f"{base}_{today:%Y-%m-%d}.log"]


def test_install_log_links_are_never_followed(prefix):
    temp = prefix.temp
    temp.mkdir(parents=True, exist_ok=True)
    targets = plant(prefix, temp, log_names("VelaWallPaperInstall"))
    result = run(prefix, RECORD, ["/InstallSlience", "true"])
    assert result.code == 0 and result.hook_names == HOOKS  # the install runs on, without a log
    assert_untouched(targets, temp)
    assert not [p for p in pending_deletions(prefix) if "VelaWallPaperInstall" in p]
    assert any(line.startswith("cannot open the log ") for line in result.trace)


def test_uninstall_log_links_are_never_followed(prefix):
    product = InstalledProduct(prefix)
    temp = prefix.temp
    temp.mkdir(parents=True, exist_ok=True)
    targets = plant(prefix, temp, log_names("VelaWallPaperUninstall"))
    assert product.uninstall("/S").returncode == 0
    assert not product.folder.exists(), "the uninstall went on without a log"
    assert_untouched(targets, temp)
    assert not [p for p in pending_deletions(prefix) if "VelaWallPaperUninstall" in p]


def test_links_in_the_private_folder_are_never_followed(prefix):
    # The copy's folder, prepared as the first process makes it, with links where the copy writes its library copies
    # and among what it removes at its end.
    product = InstalledProduct(prefix)
    (product.folder / "rederi.dll").write_bytes(b"statistics library")
    private = prefix.temp / f"VelaUninst-{str(uuid.uuid4()).upper()}"
    private.mkdir(parents=True)
    for name in ("Uninstall.exe", "Uninst.dar0", "Uninst.dar0.sha256", "Uninst.dar1", "Uninst.dar1.sha256"):
        shutil.copy(product.folder / name, private / name)
    targets = plant(prefix, private, ["rederi.dll", "stray.txt", "udp_qn.dll"])
    code = prefix.wine([private / "Uninstall.exe", "/InstallDir", INSTALL, "/S"], timeout=180).returncode
    assert code == 0
    assert_untouched(targets, private)
    assert not [p for p in pending_deletions(prefix) if p.endswith(("rederi.dll", "stray.txt", "udp_qn.dll"))]


def test_names_left_for_the_restart_are_in_a_private_folder(prefix):
    # A held product file is moved aside and deleted at the restart, with the empty file that reserved its name.
    install(prefix)
    holder = Holder(prefix, prefix.unix_path(INSTALL) / "func_helper.dll", share_delete=True)
    try:
        install(prefix)
    finally:
        holder.release()
    temp = prefix.temp
    scratch = [path for path in pending_deletions(prefix) if "\\JsZ" in path]
    assert scratch, "the held file was moved aside"
    # Until then another program of the user could put a link at every name it can write: here none of them.
    targets = {}
    for path in scratch:
        name = prefix.unix_path(path)
        if name.parent == temp:
            name.unlink()
            targets[name.name] = victims(prefix) / name.name
            targets[name.name].write_bytes(b"not the program's " + name.name.encode())
            name.symlink_to(targets[name.name])
    prefix.wine(["wineboot", "-r"], timeout=120)
    prefix.server("-w")
    for name, target in targets.items():
        assert target.exists() and target.read_bytes() == b"not the program's " + name.encode(), name
    assert all(prefix.unix_path(path).parent.name.startswith("PymScratch-") for path in scratch), scratch
    assert not list(temp.glob("PymScratch-*")), "the private folder goes at the restart with what it held"
