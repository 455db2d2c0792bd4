"""The builder's resource writer on real stubs of the cross build, read by the system's own readers under Wine:
FindResource/LoadResource/SizeofResource, the version API, the shell's icon extraction; the rewritten programs
still run (a script in pymscript.exe, an installer's hooks, which find their chunks through the new tree)."""
import subprocess
import sys
from pathlib import Path

import pefile
import pytest

from conftest import BUILD, HOOKS, PYMSCRIPT, TOOLS, installer, run
from helpers import probe_resources as probe
from peresources import read_resources

REPO = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(REPO / "setup" / "pymsetup" / "tools" / "pymbuild" / "tests"))
from check_resources import RT_GROUP_ICON, RT_ICON, RT_VERSION, check_image  # noqa: E402  (beside the builder)

RESTOOL = BUILD.parent / "native" / "pymbuild_restool"
ICON = BUILD / "res" / "app.ico"
SCRIPT = Path(__file__).parent / "scripts" / "system_probe.lua"
STRINGS = {"CompanyName": "Quorvex 科技", "FileDescription": "Vela Wallpaper Installer", "FileVersion": "3.1.4.1",
           "InternalName": "VelaSetup", "LegalCopyright": "© Quorvex", "OriginalFilename": "VelaSetup.exe",
           "ProductName": "Vela Wallpaper", "ProductVersion": "3.1.4.1"}
# Names whose upper-case and lower-case orders differ: the loader's binary search finds each only in the first.
RESOURCES = {("_7Z", "APP.7Z"): bytes(range(256)) * 3, ("LUA", "A_B"): b"under A_B", ("LUA", "AB"): b"under AB",
             ("LUA", "ABC"): b"under ABC", ("LUA", "_X"): b"under _X", ("LUA", "Z"): b"under Z",
             ("ZIP", 249): b"PK\x05\x06" + bytes(18), (300, "NAMED.BIN"): b"a name under a number"}


def icon_images():
    data = ICON.read_bytes()
    count = int.from_bytes(data[4:6], "little")
    entries = [data[6 + 16 * i:22 + 16 * i] for i in range(count)]
    return [data[int.from_bytes(e[12:16], "little"):][:int.from_bytes(e[8:12], "little")] for e in entries]


def rewrite(source, target, work, resources=RESOURCES):
    """Sets `resources`, the version and the icon group 128 in a copy of `source` with the builder's writer."""
    args = [RESTOOL, source, target, "--icon", ICON, "128", "1", "--version", "3.1.4.1"]
    for number, ((kind, name), data) in enumerate(resources.items()):
        path = work / f"resource{number}.bin"
        path.write_bytes(data)
        args += ["--set", str(kind), str(name), path]
    for key, value in STRINGS.items():
        args += ["--string", f"{key}={value}"]
    result = subprocess.run(list(map(str, args)), capture_output=True, text=True)
    assert result.returncode == 0, result.stderr


def id_text(key):
    """A type or name as FindResource takes it from a command line: "#N" for a number."""
    return f"#{key}" if isinstance(key, int) else key


@pytest.mark.parametrize("layout", ["appended", "in-place"])
def test_the_system_reads_what_the_writer_set_and_the_program_still_runs(prefix, layout):
    work = prefix.path / "drive_c" / "work"
    work.mkdir()
    exe = work / "pymscript.exe"
    resources = dict(RESOURCES)
    if layout == "appended":
        rewrite(PYMSCRIPT, exe, work)  # the stub's .rsrc lies before .reloc: a new last section
    else:
        # Its own output has the resources last: written again, the section is replaced where it is.
        first = work / "first.exe"
        rewrite(PYMSCRIPT, first, work)
        resources[("LUA", "Z")] = b"changed on the second pass"
        rewrite(first, exe, work, resources)
        assert len(pefile.PE(str(exe)).sections) == len(pefile.PE(str(first)).sections)
    manifest = read_resources(PYMSCRIPT)[(24, 1)]
    expected = {(kind, name, 0): data for (kind, name), data in resources.items()}
    check_image(exe, {**expected, (24, 1, 1033): manifest}, (3, 1, 4, 1), STRINGS, icon_images())

    queries = [q for kind, name in resources for q in ("res", id_text(kind), id_text(name))] + ["res", "#24", "#1"]
    queries += [q for key in STRINGS for q in ("ver", key)] + ["fixed", "icons"]
    lines = iter(probe(prefix, exe, *queries))
    for (kind, name), data in resources.items():
        assert next(lines) == f"res {id_text(kind)} {id_text(name)} {len(data)} {data.hex()}"
    assert next(lines) == f"res #24 #1 {len(manifest)} {manifest.hex()}"
    for key, value in STRINGS.items():
        assert next(lines) == f"ver {key} {value}"
    assert next(lines) == "fixed 3.1.4.1 3.1.4.1"
    count, size = next(lines).split()[1:]
    assert count == "1" and size not in ("none", "no-info") and not size.startswith("0x"), "an icon the shell shows"

    # The rewritten program is still the same program: it runs a script.
    result = prefix.wine([exe, "--report=stderr", SCRIPT])
    assert result.returncode == 0, result.stderr.decode("utf-8", errors="replace")
    assert "wow64=true" in result.stdout.decode("utf-8").splitlines()


def test_an_installer_finds_its_own_resources_in_the_new_tree(prefix):
    # Every resource of the stub is laid out anew: the engine still finds its chunks, their digests and its skin.
    work = prefix.path / "drive_c" / "work"
    work.mkdir()
    exe = work / "setup.exe"
    rewrite(installer("e2e_record"), exe, work, {key: v for key, v in RESOURCES.items() if key != ("ZIP", 249)})
    check_image(exe, {}, (3, 1, 4, 1), STRINGS, icon_images())
    before, after = read_resources(installer("e2e_record")), read_resources(exe)
    kept = {key: data for key, data in before.items() if key[0] not in (RT_ICON, RT_GROUP_ICON, RT_VERSION)}
    assert kept and {key: after.get(key) for key in kept} == kept
    result = run(prefix, exe, ["/InstallSlience", "true"])
    assert result.code == 0
    assert result.hook_names == HOOKS
