"""An archive the builder's 7z writer made unpacks with the engine to the tree it was made from: carried as an
installer's payload (its first two bytes exchanged, read in place from the resource) and read from a file."""
import struct
import subprocess

from conftest import BUILD, TOOLS, installer, start
from helpers import ARCHIVES, extract
from peresources import _Tree
from test_payload import tree_state
import uiwindow

WRITER = BUILD.parent / "native" / "pymbuild_7ztool"
TREE = ARCHIVES / "tree"  # nested and empty folders, an empty file, a read-only one, non-ASCII names, set times


def pack(archive, *options):
    result = subprocess.run([WRITER, *options, TREE, archive], capture_output=True, text=True)
    assert result.returncode == 0, result.stderr
    return archive.read_bytes()


def align(value, unit):
    return (value + unit - 1) // unit * unit


def with_payload(exe, payload, out):
    """A copy of the installer whose payload resource holds `payload`: the bytes in a section added at the end of
    the image, the resource's data entry pointed there."""
    data = bytearray(exe.read_bytes())
    tree = _Tree(data)
    [leaf] = [language for _, kind, names in tree.entries(0) if kind == "_7Z"
              for _, name, languages in tree.entries(names & 0x7FFFFFFF) if name == "APP.7Z"
              for _, _, language in tree.entries(languages & 0x7FFFFFFF)]
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    count, optional_size = struct.unpack_from("<H", data, pe + 6)[0], struct.unpack_from("<H", data, pe + 20)[0]
    optional = pe + 24
    section_unit, file_unit = struct.unpack_from("<II", data, optional + 32)
    headers_size = struct.unpack_from("<I", data, optional + 60)[0]
    table = optional + optional_size + 40 * count
    assert table + 40 <= min([headers_size] + [raw for _, _, raw in tree.sections if raw]), "no room for a section"
    va = align(max(va + size for va, size, _ in tree.sections), section_unit)
    raw = align(len(data), file_unit)
    data += bytes(raw - len(data)) + payload + bytes(align(len(payload), file_unit) - len(payload))
    data[table:table + 40] = struct.pack("<8sIIIIIIHHI", b".payload", len(payload), va,
                                         align(len(payload), file_unit), raw, 0, 0, 0, 0, 0x40000040)  # read, data
    struct.pack_into("<H", data, pe + 6, count + 1)
    struct.pack_into("<I", data, optional + 56, align(va + len(payload), section_unit))  # SizeOfImage
    struct.pack_into("<II", data, tree.base + leaf, va, len(payload))
    out.write_bytes(data)


def test_an_installer_payload_from_the_builder_unpacks_to_its_tree(prefix, tmp_path):
    payload = pack(tmp_path / "payload.7z", "--exchanged")
    assert payload[:2] == b"z7", "carried with the first two bytes exchanged"
    exe = prefix.path / "drive_c" / "builder_payload.exe"
    with_payload(installer("e2e_payload"), payload, exe)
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
