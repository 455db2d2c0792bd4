"""An uninstall ended half-way (both of its processes killed while it removes the files) is finished by running
the registered uninstall entry again: the means to uninstall go last."""
import os
import time

from machinestate import INSTALL, UNINSTALL_KEY
from uninstallstate import InstalledProduct, key_exists, reg_value

FILES = [f"data\\{n // 100:02d}\\file{n:04d}.bin" for n in range(4000)]


def count_files(folder):
    """The files below the folder, counted while they are being removed."""
    return sum(len(files) for _, _, files in os.walk(folder))


def test_a_second_run_finishes_an_interrupted_uninstall(prefix, servers):
    product = InstalledProduct(prefix, files=FILES)
    total = count_files(product.folder)
    running = prefix.popen([product.folder / "Uninstall.exe", "/S"])
    deadline = time.time() + 120
    while count_files(product.folder / "data") > len(FILES) * 3 // 4:
        assert running.process.poll() is None, "the uninstall ended before it could be interrupted"
        assert time.time() < deadline, "the uninstall removed nothing"
        time.sleep(0.05)
    prefix.server("-k")  # every process of the machine ends at once, the uninstaller and its copy among them
    running.finish(60)
    prefix.server("-w")

    left = count_files(product.folder)
    assert 0 < left < total, "ended during the removal of the files"
    command = reg_value(prefix, "HKLM", UNINSTALL_KEY, "UninstallString")
    assert command == f'"{INSTALL}\\Uninstall.exe"'
    for name in ("Uninstall.exe", "Uninst.dar0", "Uninst.dar1", "Uninst.lst"):
        assert (product.folder / name).is_file(), name

    assert prefix.wine([command.strip('"'), "/S"], timeout=180).returncode == 0
    assert not product.folder.exists()
    assert not key_exists(prefix, "HKLM", UNINSTALL_KEY)
