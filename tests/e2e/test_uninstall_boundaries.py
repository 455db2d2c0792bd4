"""What an uninstall may remove: only what the product put there, only from an install of the product."""
import shutil

import pytest

from luacall import call
from machinestate import INSTALL, PRODUCT_KEY, UNINSTALL_KEY
from product import PAYLOAD, install
from uninstallstate import (RECORD, InstalledProduct, assert_user_files_kept, documents, key_exists, put_user_files,
                            record, tree)


@pytest.mark.parametrize("where", [documents, lambda prefix: "C:\\windows"], ids=["documents", "windows"])
def test_uninstall_from_a_folder_the_install_did_not_create(prefix, servers, where):
    target = where(prefix)
    folder = prefix.unix_path(target)
    put_user_files(folder)
    before = tree(folder)

    install(prefix, ["/InstallSlience", "true", f"/path:{target}"])
    lines = record(folder) if (folder / RECORD).exists() else []

    result = prefix.wine([folder / "Uninstall.exe", "/S"], timeout=180)
    assert result.returncode == 0
    assert_user_files_kept(folder, before)
    assert lines[0] == "created=0"
    assert set(lines[1:]) >= PAYLOAD
    for name in PAYLOAD | {"Uninst.dar0", "Uninst.dar1", "Uninst.dar0.sha256", "Uninst.dar1.sha256", RECORD}:
        assert not (folder / name).exists(), name
    assert not key_exists(prefix, "HKLM", UNINSTALL_KEY)


def test_record_of_an_install_and_of_an_install_over_it(prefix, servers):
    folder = prefix.unix_path(INSTALL)
    install(prefix)
    first = record(folder)
    assert first[0] == "created=1"
    assert set(first[1:]) == PAYLOAD
    # The folder exists at the second install: the earlier record's fact that the install made it stays.
    install(prefix)
    assert record(folder) == first
    assert prefix.wine([folder / "Uninstall.exe", "/S"], timeout=180).returncode == 0
    assert not folder.exists()


def scripts_copied(product, folder):
    for name in ("Uninst.dar0", "Uninst.dar1"):
        shutil.copy(product.folder / name, folder / name)


def helper_beside(product, folder):
    shutil.copy(product.folder / "func_helper.dll", folder / "func_helper.dll")


@pytest.mark.parametrize("target, fill", [
    ("C:\\users\\Public\\Kept", helper_beside),    # user files and a helper library, but no install
    ("C:\\users\\Public\\Kept", scripts_copied),   # a copy of the scripts: still no uninstall entry names it
    ("C:\\windows", None),
], ids=["user-folder", "scripts-copy", "windows"])
def test_uninstall_of_a_folder_that_is_no_install_removes_nothing(prefix, target, fill):
    product = InstalledProduct(prefix)
    folder = prefix.unix_path(target)
    folder.mkdir(parents=True, exist_ok=True)
    put_user_files(folder)
    if fill:
        fill(product, folder)
    before, installed = tree(folder), tree(product.folder)
    desktop = product.path("DESKTOP")
    links = sorted(desktop.glob("*.lnk"))

    result = product.uninstall("/S", "/InstallDir", target)
    assert result.returncode == 1
    assert_user_files_kept(folder, before)
    assert tree(product.folder) == installed
    assert key_exists(prefix, "HKLM", UNINSTALL_KEY) and key_exists(prefix, "HKLM", PRODUCT_KEY)
    assert sorted(desktop.glob("*.lnk")) == links and links


def test_a_copied_uninstaller_keeps_the_folder_it_runs_from(prefix, servers):
    product = InstalledProduct(prefix)
    tools = prefix.unix_path(documents(prefix)) / "tools"
    tools.mkdir(parents=True)
    put_user_files(tools)
    shutil.copy(product.folder / "Uninstall.exe", tools / "Uninstall.exe")
    (tools / "rederi.dll").write_bytes(b"the user's own file of that name")
    before = tree(tools)

    result = prefix.wine([tools / "Uninstall.exe", "/S", "/InstallDir", INSTALL], timeout=180)
    assert result.returncode == 0
    assert not product.folder.exists() and not key_exists(prefix, "HKLM", UNINSTALL_KEY)
    assert_user_files_kept(tools, before)
    assert tree(tools) == before, "the statistics libraries are not copied into the folder it runs from"
    assert (tools / "rederi.dll").read_bytes() == b"the user's own file of that name"
    assert (tools / "Uninstall.exe").is_file()


@pytest.mark.parametrize("target, marker", [
    ("%USERPROFILE%\\Documents", "%USERPROFILE%\\Documents\\letter.txt"),
    ("C:\\users", "%USERPROFILE%\\Documents\\letter.txt"),  # holds the user profile
    ("%ProgramFiles%", "%ProgramFiles%\\letter.txt"),
    ("%SystemRoot%", "%SystemRoot%\\letter.txt"),
    ("C:\\", "C:\\letter.txt"),
], ids=["documents", "users", "program-files", "windows", "drive-root"])
@pytest.mark.parametrize("native", ["Lua_DelFileRecursive", "Lua_DelFileRecursiveEx"])
def test_recursive_deletes_refuse_shell_folders(prefix, native, target, marker):
    code = f"""
        local target, marker, below = ...
        marker, below = Lua_ExpandEnv(marker), Lua_ExpandEnv(below)
        local file = assert(io.open(marker, "w"))
        file:write("kept")
        file:close()
        assert(Lua_CreateDirectory(below .. "\\\\sub"))
        {native}(target)
        print(tostring(Lua_PathFileExists(marker)))
        print(tostring(Lua_PathFileExists(below)))
        {native}(below)
        print(tostring(Lua_PathFileExists(below)))
    """
    lines, _ = call(prefix, code, target, marker, "%USERPROFILE%\\Documents\\mine")
    # The marker and an ordinary folder below stay; the ordinary folder itself can still be deleted.
    assert lines == ["true", "true", "false"]
