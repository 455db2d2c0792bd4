"""The PE headers of the programs the build links: every one is large-address-aware (4 GiB under a 64-bit Windows)."""
import os
import struct
import subprocess
from pathlib import Path

import pytest

from conftest import BUILD

LARGE_ADDRESS_AWARE = 0x0020  # IMAGE_FILE_LARGE_ADDRESS_AWARE in the COFF characteristics
SHIPPED = ["PymInstaller.exe", "payload/uninstall/Uninstall.exe", "payload/product/Uninstall.exe"]


def linked_programs():
    """Every executable of the build tree, without the Wine machines, CMake's compiler probes and the fixture tree
    of the extraction tests (it holds a copy of a test tool)."""
    found = []
    for folder, subfolders, files in os.walk(BUILD):
        subfolders[:] = [d for d in subfolders if d not in ("wine", "CMakeFiles", "tree")]
        found += [(Path(folder) / f).relative_to(BUILD).as_posix() for f in files if f.endswith(".exe")]
    return sorted(found)


def characteristics(path):
    with open(path, "rb") as f:
        image = f.read(4096)
    assert image[:2] == b"MZ", path
    pe = struct.unpack_from("<I", image, 0x3C)[0]
    assert image[pe:pe + 4] == b"PE\0\0", path
    return struct.unpack_from("<H", image, pe + 4 + 18)[0]  # after Machine, sections, time, symbols, optional size


def test_the_build_has_the_shipped_programs():
    assert set(SHIPPED) <= set(linked_programs())


@pytest.mark.parametrize("rel", linked_programs())
def test_every_linked_program_is_large_address_aware(rel):
    assert characteristics(BUILD / rel) & LARGE_ADDRESS_AWARE, rel


@pytest.mark.parametrize("rel", SHIPPED)
def test_objdump_reads_the_same(rel):
    dump = subprocess.run(["i686-w64-mingw32-objdump", "-p", str(BUILD / rel)], capture_output=True, text=True,
                          check=True).stdout
    assert "large address aware" in dump
