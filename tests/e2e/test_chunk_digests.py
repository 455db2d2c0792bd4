"""Damaged compiled scripts and a damaged edition are refused before they are read: by the installer before
anything of the product is written, and by the uninstaller before anything is removed; neither program crashes."""

import pytest

from conftest import installer, run
from machinestate import INSTALL, PRODUCT_KEY, UNINSTALL_KEY
from uninstallstate import InstalledProduct, key_exists

from peresources import resource_span

PRODUCT = installer("e2e_product")
DAMAGED = "chunk damaged, its SHA-256 differs from the recorded digest"


def flip_byte(data, at):
    data[at] ^= 0x5A


@pytest.mark.parametrize("chunk", ["GLOBAL_VAR.LUAC", "INSTSCRIPT.LUAC", "UNINSTSCRIPT.LUAC"])
def test_installer_refuses_a_damaged_chunk_and_installs_nothing(prefix, chunk):
    data = bytearray(PRODUCT.read_bytes())
    at, size = resource_span(PRODUCT, "LUA", chunk)
    flip_byte(data, at + size // 2)
    damaged = prefix.path / "drive_c" / "damaged_setup.exe"
    damaged.write_bytes(data)

    result = run(prefix, damaged, ["/InstallSlience", "true"], timeout=120)
    assert result.code == 5  # ended on its own with the damaged installer's code (README), no fault
    at = result.trace.index(f"xm {chunk}: {DAMAGED}\r\n")
    assert result.trace[at + 1] == "xm luaL_loadbuffer failed!\r\n"
    assert not prefix.unix_path(INSTALL).exists()
    for root, key in (("HKLM", PRODUCT_KEY), ("HKCU", PRODUCT_KEY), ("HKLM", UNINSTALL_KEY)):
        assert not key_exists(prefix, root, key), (root, key)


def test_installer_refuses_a_damaged_edition_and_installs_nothing(prefix):
    data = bytearray(PRODUCT.read_bytes())
    at, size = resource_span(PRODUCT, "EDITION", "EDITION")
    flip_byte(data, at + size // 2)
    damaged = prefix.path / "drive_c" / "damaged_setup.exe"
    damaged.write_bytes(data)

    result = run(prefix, damaged, ["/InstallSlience", "true"], timeout=120)
    assert result.code == 5
    at = result.trace.index(f"xm EDITION: {DAMAGED}\r\n")
    assert result.trace[at + 1] == "xm edition resource missing or damaged\r\n"
    assert not prefix.unix_path(INSTALL).exists()
    assert not key_exists(prefix, "HKLM", PRODUCT_KEY)


def test_uninstaller_with_a_damaged_edition_removes_nothing(prefix):
    product = InstalledProduct(prefix)
    program = product.folder / "Uninstall.exe"
    data = bytearray(program.read_bytes())
    at, size = resource_span(program, "EDITION", "EDITION")
    flip_byte(data, at + size // 2)
    program.write_bytes(data)
    files = sorted(p.relative_to(product.folder) for p in product.folder.rglob("*"))

    assert product.uninstall("/S", timeout=90).returncode == 1
    assert sorted(p.relative_to(product.folder) for p in product.folder.rglob("*")) == files
    assert key_exists(prefix, "HKLM", PRODUCT_KEY) and key_exists(prefix, "HKLM", UNINSTALL_KEY)


@pytest.mark.parametrize("damage", ["Uninst.dar0", "Uninst.dar1", "Uninst.dar1.sha256"])
def test_uninstaller_refuses_a_damaged_script_copy_and_removes_nothing(prefix, damage):
    product = InstalledProduct(prefix)
    path = product.folder / damage
    data = bytearray(path.read_bytes())
    flip_byte(data, len(data) // 2)
    path.write_bytes(data)
    files = sorted(p.relative_to(product.folder) for p in product.folder.rglob("*"))

    assert product.uninstall("/S", timeout=90).returncode == 4
    assert sorted(p.relative_to(product.folder) for p in product.folder.rglob("*")) == files
    assert key_exists(prefix, "HKLM", PRODUCT_KEY) and key_exists(prefix, "HKLM", UNINSTALL_KEY)
    chunk = damage.removesuffix(".sha256")
    log = product.log()
    assert "卸载数据已损坏，无法读取" in log and f"\\{chunk}\r\n" in log
