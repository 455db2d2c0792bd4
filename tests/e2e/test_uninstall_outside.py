"""What lies outside the install folder stays: nothing is removed through a link (a unix symbolic link in the
prefix is a link to Windows programs), and the runtime folder goes only from the place the install puts it."""
import os
import shutil

import pytest

from luacall import call
from machinestate import PUBLIC_KEY
from uninstallstate import InstalledProduct, reg_value, write_record

THESIS = "the user's thesis"


def documents(product):
    folder = product.prefix.path / "drive_c" / "users" / product.prefix.user / "Documents"
    (folder / "thesis.docx").write_text(THESIS)
    (folder / "notes.txt").write_text(THESIS)
    return folder


@pytest.mark.parametrize("created", [False, True], ids=["listed-files", "whole-folder"])
def test_no_removal_follows_a_link_out_of_the_install_folder(prefix, servers, created):
    product = InstalledProduct(prefix, created=created)
    docs = documents(product)
    os.symlink(docs, product.folder / "sub")                          # a folder link
    os.symlink(docs / "notes.txt", product.folder / "notes.txt")      # a file link
    write_record(product.folder, product.record_lines + ["sub\\thesis.docx", "notes.txt"])

    assert product.uninstall("/S").returncode == 0
    assert (docs / "thesis.docx").read_text() == THESIS
    assert (docs / "notes.txt").read_text() == THESIS
    assert not (product.folder / "VelaWallPaper.exe").exists()
    assert not (product.folder / "Uninstall.exe").exists()


@pytest.mark.parametrize("native, extra", [
    ("Lua_DelFileRecursive", ""),
    ("Lua_DelFileRecursiveEx", ", function(path, code) print('failed ' .. path) end"),
])
def test_recursive_deletes_never_walk_through_links(prefix, native, extra):
    root = prefix.path / "drive_c" / "tree"
    target = prefix.path / "drive_c" / "elsewhere"
    (root / "real").mkdir(parents=True)
    (root / "real" / "own.txt").write_text("own")
    target.mkdir()
    (target / "kept.txt").write_text("kept")
    os.symlink(target, root / "real" / "folder-link")
    os.symlink(target / "kept.txt", root / "real" / "file-link.txt")
    os.symlink(target, root / "via")
    code = f"""
        -- Reached through a link below the folder named: refused.
        {native}("C:\\\\tree\\\\via\\\\kept.txt"{extra}, "C:\\\\tree")
        print(tostring(Lua_PathFileExists("C:\\\\elsewhere\\\\kept.txt")))
        -- A tree holding links: its own files go, the links' targets stay.
        {native}("C:\\\\tree\\\\real"{extra})
        print(tostring(Lua_PathFileExists("C:\\\\tree\\\\real\\\\own.txt")))
        print(tostring(Lua_PathFileExists("C:\\\\elsewhere\\\\kept.txt")))
        -- A link given itself: never followed.
        {native}("C:\\\\tree\\\\via"{extra})
        {native}("C:\\\\tree\\\\real\\\\file-link.txt"{extra})
        print(tostring(Lua_PathFileExists("C:\\\\elsewhere\\\\kept.txt")))
    """
    lines, _ = call(prefix, code)
    assert [line for line in lines if not line.startswith("failed")] == ["true", "false", "true", "true"]
    assert (target / "kept.txt").read_text() == "kept"


def projects(prefix):
    folder = prefix.path / "drive_c" / "Data" / "Projects"
    (folder / "src").mkdir(parents=True)
    (folder / "src" / "main.c").write_text("int main;")
    return folder


def runtime_link(product):
    shutil.rmtree(product.cef)
    target = projects(product.prefix)
    os.symlink(target, product.cef)
    return "%APPDATA%\\Quorvex\\cef3_89.0.15", target / "src" / "main.c", True


def other_folder(product):
    return "C:\\Data\\Projects", projects(product.prefix) / "src" / "main.c", True


def other_version(product):
    folder = product.path("APPDATA", "Quorvex\\cef3_90.1.2")
    (folder / "32").mkdir(parents=True)
    (folder / "32" / "libcef.dll").write_bytes(b"runtime")
    return "%APPDATA%\\Quorvex\\cef3_90.1.2", folder, False


@pytest.mark.parametrize("place", [other_folder, runtime_link, other_version],
                         ids=["other-folder", "link-in-its-place", "another-version"])
def test_the_runtime_goes_only_from_its_own_place(prefix, servers, place):
    product = InstalledProduct(prefix)
    value, probe, stays = place(product)
    prefix.wine(["reg", "add", f"HKCU\\{PUBLIC_KEY}", "/v", "CefPath", "/d", value, "/f"])

    assert product.uninstall("/S").returncode == 0
    assert probe.exists() == stays
    assert reg_value(prefix, "HKCU", PUBLIC_KEY, "CefPath") is None
