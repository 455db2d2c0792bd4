"""The install record as the uninstall finds it: saved again by an editor in another encoding, damaged, held open
or gone. A record that cannot be read, and no record at all, never remove a folder holding anything else."""
import pytest

from conftest import Holder
from machinestate import UNINSTALL_KEY, install_log
from product import PAYLOAD, install
from uninstallstate import (RECORD, InstalledProduct, assert_user_files_kept, documents, key_exists, put_user_files,
                            record, tree, write_record)

MEANS = {"Uninstall.exe", "Uninst.dar0", "Uninst.dar1", "Uninst.dar0.sha256", "Uninst.dar1.sha256", RECORD}


def resave(encoding, mark):
    """The record written again by an editor: the same lines in another encoding, after a byte-order mark."""
    def change(folder):
        write_record(folder, record(folder), encoding, mark)
    return change


def damaged(folder):
    (folder / RECORD).write_bytes(b"\xff\x00\x13garbage without its first line")


def removed(folder):
    (folder / RECORD).unlink()


# (change of the record, whether it can still be read, a note in the log when it cannot)
CHANGES = [
    (resave("utf-16-le", b"\xff\xfe"), True, None),  # Notepad's "Unicode"
    (resave("utf-16-be", b"\xfe\xff"), True, None),
    (resave("utf-8", b"\xef\xbb\xbf"), True, None),
    (resave("utf-8", b""), True, None),
    (damaged, False, "log:install record unreadable: only the product's own files are removed"),
    (removed, False, "log:install record missing: only the product's own files are removed"),
]
IDS = ["utf16le-bom", "utf16be-bom", "utf8-bom", "utf8", "damaged", "missing"]


@pytest.mark.parametrize("change, readable, note", CHANGES, ids=IDS)
def test_an_edited_or_lost_record_never_costs_the_users_files(prefix, servers, change, readable, note):
    target = documents(prefix) + "\\Shared"
    folder = prefix.unix_path(target)
    put_user_files(folder)
    before = tree(folder)
    install(prefix, ["/InstallSlience", "true", f"/path:{target}"])
    assert record(folder)[0] == "created=0"
    change(folder)

    result = prefix.wine([folder / "Uninstall.exe", "/S"], timeout=180)
    assert result.returncode == 0
    assert_user_files_kept(folder, before)
    for name in PAYLOAD | MEANS:
        assert not (folder / name).exists(), name
    assert not key_exists(prefix, "HKLM", UNINSTALL_KEY)
    log = install_log(prefix, "VelaWallPaperUninstall")
    assert "log:kept: " + target + "\\letter.txt" in log
    if note:
        assert note in log


@pytest.mark.parametrize("mark, encoding, whole", [
    (b"", "utf-16-le", True),           # as the install writes it
    (b"\xff\xfe", "utf-16-le", True),   # saved by Notepad: read all the same
    (None, None, False),                # held open by another program: it cannot be read
], ids=["as-written", "bom", "held"])
def test_a_folder_the_install_made_goes_only_by_its_readable_record(prefix, servers, mark, encoding, whole):
    product = InstalledProduct(prefix)
    holder = None
    if mark is None:
        holder = Holder(prefix, product.folder / RECORD)
    else:
        write_record(product.folder, product.record_lines, encoding, mark)
    (product.folder / "data" / "mine.txt").write_text("not the product's")
    try:
        assert product.uninstall("/S").returncode == 0
    finally:
        if holder:
            holder.release()
    # Readable, it says the install made the folder: all of it goes. Unreadable: only the files the product is
    # known to put there; what else is there stays.
    assert product.folder.exists() != whole
    if not whole:
        assert (product.folder / "data" / "mine.txt").read_text() == "not the product's"
        assert (product.folder / "data" / "skin.zip").exists()
        assert not (product.folder / "VelaWallPaper.exe").exists()
        assert "log:install record unreadable: only the product's own files are removed" in product.log()
