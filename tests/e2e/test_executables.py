"""The PE headers of the programs the build links: every one is large-address-aware (4 GiB under a 64-bit Windows),
declares Windows 7 (6.1) as its oldest system and is terminal-server aware; the libraries declare 6.1 too but are
never marked terminal-server aware (the flag means nothing for a DLL)."""
import struct
import subprocess

import pytest

from conftest import BUILD
from helpers import SHIPPED, linked_files, linked_programs

LARGE_ADDRESS_AWARE = 0x0020  # IMAGE_FILE_LARGE_ADDRESS_AWARE in the COFF characteristics
TERMINAL_SERVER_AWARE = 0x8000  # IMAGE_DLLCHARACTERISTICS_TERMINAL_SERVER_AWARE


def headers(path):
    """The COFF characteristics and the optional header's fields this test reads, by name."""
    with open(path, "rb") as f:
        image = f.read(4096)
    assert image[:2] == b"MZ", path
    pe = struct.unpack_from("<I", image, 0x3C)[0]
    assert image[pe:pe + 4] == b"PE\0\0", path
    optional = pe + 24
    assert struct.unpack_from("<H", image, optional)[0] == 0x10B, path  # PE32
    return {"characteristics": struct.unpack_from("<H", image, pe + 4 + 18)[0],
            "os": struct.unpack_from("<HH", image, optional + 40),
            "subsystem_version": struct.unpack_from("<HH", image, optional + 48),
            "dll_characteristics": struct.unpack_from("<H", image, optional + 70)[0]}


def test_the_build_has_the_shipped_programs():
    assert set(SHIPPED) <= set(linked_programs())


@pytest.mark.parametrize("rel", linked_programs())
def test_every_linked_program_is_large_address_aware(rel):
    assert headers(BUILD / rel)["characteristics"] & LARGE_ADDRESS_AWARE, rel


@pytest.mark.parametrize("rel", linked_programs())
def test_every_linked_program_declares_windows_7_and_terminal_server_awareness(rel):
    found = headers(BUILD / rel)
    assert (found["subsystem_version"], found["os"]) == ((6, 1), (6, 1)), rel
    assert found["dll_characteristics"] & TERMINAL_SERVER_AWARE, rel


@pytest.mark.parametrize("rel", linked_files(".dll"))
def test_every_linked_library_declares_windows_7_but_no_terminal_server_awareness(rel):
    found = headers(BUILD / rel)
    assert (found["subsystem_version"], found["os"]) == ((6, 1), (6, 1)), rel
    assert not found["dll_characteristics"] & TERMINAL_SERVER_AWARE, rel


@pytest.mark.parametrize("rel", SHIPPED)
def test_objdump_reads_the_same(rel):
    dump = subprocess.run(["i686-w64-mingw32-objdump", "-p", str(BUILD / rel)], capture_output=True, text=True,
                          check=True).stdout
    assert "large address aware" in dump
    fields = dict(line.split(None, 1) for line in dump.splitlines()
                  if line.startswith(("MajorSubsystemVersion", "MinorSubsystemVersion", "DllCharacteristics")))
    assert (fields["MajorSubsystemVersion"].strip(), fields["MinorSubsystemVersion"].strip()) == ("6", "1")
    assert int(fields["DllCharacteristics"], 16) & TERMINAL_SERVER_AWARE
