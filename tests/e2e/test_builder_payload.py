"""An archive the builder's 7z writer made unpacks with the engine to the tree it was made from: carried as an
installer's payload (its first two bytes exchanged, read in place from the resource) and read from a file."""
import subprocess

from conftest import BUILD, TOOLS, installer, start
from helpers import ARCHIVES, extract
from test_payload import tree_state
import uiwindow

WRITER = BUILD.parent / "native" / "pymbuild_7ztool"
RESTOOL = BUILD.parent / "native" / "pymbuild_restool"
TREE = ARCHIVES / "tree"  # nested and empty folders, an empty file, a read-only one, non-ASCII names, set times


def pack(archive, *options):
    result = subprocess.run([WRITER, *options, TREE, archive], capture_output=True, text=True)
    assert result.returncode == 0, result.stderr
    return archive.read_bytes()


def with_payload(exe, payload, out, work):
    """A copy of the installer whose payload resource holds `payload`, set by the builder's resource writer."""
    (work / "payload.bin").write_bytes(payload)
    result = subprocess.run([RESTOOL, exe, out, "--set", "_7Z", "APP.7Z", work / "payload.bin"], capture_output=True,
                            text=True)
    assert result.returncode == 0, result.stderr


def test_an_installer_payload_from_the_builder_unpacks_to_its_tree(prefix, tmp_path):
    payload = pack(tmp_path / "payload.7z", "--exchanged")
    assert payload[:2] == b"z7", "carried with the first two bytes exchanged"
    exe = prefix.path / "drive_c" / "builder_payload.exe"
    with_payload(installer("e2e_payload"), payload, exe, tmp_path)
    out = prefix.path / "drive_c" / "out"
    (out / "byname").mkdir(parents=True)

    # The test edition's script unpacks APP.7Z in its first hook; then the install window opens and is closed.
    finish = start(prefix, exe)
    assert uiwindow.query(prefix, "CDlgInstall", "window"), "no install window"
    prefix.wine([TOOLS / "wintool.exe", "close", "--class", "CDlgInstall"])
    assert finish().code == 0
    results = dict(line.split("|") for line in (out / "results.txt").read_text().splitlines())
    expected = tree_state(TREE)
    assert results["by-name"] == "true"
    assert results["by-name-files"] == str(sum(v is not None for v in expected.values()))
    assert tree_state(out / "byname") == expected
    copied = bytearray((out / "app.7z").read_bytes())
    assert copied[:2] == b"7z" and copied[2:] == payload[2:], "the resource is the archive as written"


def test_an_archive_file_from_the_builder_unpacks_to_its_tree(prefix, tmp_path):
    # Blocks of 1 MiB: the engine decodes the block of the large log in parts on several threads.
    archive = tmp_path / "plain.7z"
    pack(archive, "--plain-header", "--block", str(1 << 20))
    dest = prefix.path / "drive_c" / "out"
    dest.mkdir()
    ok, calls = extract(prefix, archive, dest)
    assert ok
    expected = tree_state(TREE)
    assert tree_state(dest) == expected
    files = [rel for rel, value in expected.items() if value is not None]
    assert sorted(calls) == sorted("file=C:\\out\\" + rel.replace("/", "\\") for rel in files)
