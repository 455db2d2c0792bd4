"""pymbuild as an edition's author runs it: the README's command on the example edition, the Windows builder under
Wine writing the same bytes as the Linux one, and every kind of bad input a clear one-line error with nothing
written."""
import os
import re
import shutil
import time

import pytest

from builder import DIAGNOSTIC, KIT, ROOT, edition, pymbuild, windows_pymbuild_matches
from helpers import probe_resources
from peresources import read_resources, version_string

RT_GROUP_ICON, RT_VERSION = 14, 16


def test_the_readme_command_builds_the_example_edition(tmp_path):
    result = pymbuild("build", "tests/e2e/editions/wallpaper", "-o", tmp_path / "SampleSetup.exe", cwd=ROOT)
    assert result.returncode == 0, result.stderr
    lines = result.stdout.splitlines()
    assert lines[0] == "pymbuild: reading tests/e2e/editions/wallpaper/edition.lua"
    assert "pymbuild: compiling the scripts" in lines and "pymbuild: checking the skin " in " ".join(lines)
    assert re.fullmatch(r"pymbuild: wrote .*SampleSetup\.exe \(\d+\.\d (KiB|MiB)\) in \d+\.\d s", lines[-1])
    resources = read_resources(tmp_path / "SampleSetup.exe")
    for kind, name in [("EDITION", "EDITION"), ("SHA256", "EDITION"), ("ZIP", 249), ("LUA", "INSTSCRIPT.LUAC"),
                       (RT_GROUP_ICON, 128)]:
        assert (kind, name) in resources
    assert not [key for key in resources if key[0] == "PYMSTUB"], "the stub's marker stays in the stub"
    version = resources[(RT_VERSION, 1)]
    assert version_string(version, "ProductName") == "SampleWallpaper"
    assert version_string(version, "OriginalFilename") == "SampleSetup.exe"
    # Quiet: the summary line only.
    quiet = pymbuild("build", "tests/e2e/editions/wallpaper", "-q", "-o", tmp_path / "Quiet.exe", cwd=ROOT)
    assert quiet.returncode == 0 and len(quiet.stdout.splitlines()) == 1, quiet.stdout


def test_the_system_reads_the_version_and_icon_the_builder_wrote(prefix):
    setup = prefix.path / "drive_c" / "SampleSetup.exe"
    assert pymbuild("build", "tests/e2e/editions/wallpaper", "-q", "-o", setup, cwd=ROOT).returncode == 0
    lines = probe_resources(prefix, setup, "ver", "ProductName", "ver", "CompanyName", "fixed", "icons")
    assert lines[:3] == ["ver ProductName SampleWallpaper", "ver CompanyName Quorvex Technology Co., Ltd.",
                         "fixed 1.2.0.7 1.2.0.7"]
    count, size = lines[3].split()[1:]
    assert count == "1" and size not in ("none", "no-info") and not size.startswith("0x"), "an icon the shell shows"


def test_a_large_payload_shows_its_packing_percentage(tmp_path):
    folder = edition(tmp_path / "edition")
    (folder / "payload" / "data.bin").write_bytes(os.urandom(6 << 20))
    result = pymbuild("build", folder, "-o", tmp_path / "Setup.exe")
    assert result.returncode == 0, result.stderr
    percents = [int(m) for m in re.findall(r"^pymbuild:   (\d+)%$", result.stdout, re.M)]
    assert percents and percents == sorted(percents) and percents[-1] == 100, result.stdout


def test_the_windows_builder_writes_the_same_bytes(prefix, tmp_path):
    folder = edition(prefix.path / "drive_c" / "edition")
    (tmp_path / "linux").mkdir()
    linux = tmp_path / "linux" / "Setup.exe"  # one name: the version information names the file
    assert pymbuild("build", folder, "-q", "-o", linux).returncode == 0
    assert windows_pymbuild_matches(prefix, folder, linux)


def test_the_same_edition_builds_to_the_same_bytes_wherever_and_whenever(prefix, tmp_path):
    """Built twice, in two folders and a second apart, by the Linux and the Windows builder, without
    SOURCE_DATE_EPOCH: the same bytes. The times the build itself writes then come from the inputs."""
    first = edition(tmp_path / "one" / "edition")
    assert pymbuild("build", first, "-q", "-o", tmp_path / "one" / "Setup.exe", epoch=None).returncode == 0
    time.sleep(1.1)
    second = shutil.copytree(first, prefix.path / "drive_c" / "elsewhere" / "my edition")  # times kept
    out = prefix.path / "drive_c" / "Setup.exe"
    result = prefix.wine([KIT / "pymbuild.exe", "build", prefix.win_path(second), "-q", "-o", prefix.win_path(out)],
                         timeout=300)
    assert result.returncode == 0, result
    assert out.read_bytes() == (tmp_path / "one" / "Setup.exe").read_bytes()
    # One file name in each: the version information names it.
    (tmp_path / "two").mkdir()
    assert pymbuild("build", second, "-q", "-o", tmp_path / "two" / "Setup.exe", epoch=None).returncode == 0
    assert (tmp_path / "two" / "Setup.exe").read_bytes() == out.read_bytes()
    # SOURCE_DATE_EPOCH is honoured: the skin zip's entry times and the uninstaller's time follow it.
    (tmp_path / "dated").mkdir()
    assert pymbuild("build", second, "-q", "-o", tmp_path / "dated" / "Setup.exe", epoch="1700000000").returncode == 0
    dated = read_resources(tmp_path / "dated" / "Setup.exe")
    plain = read_resources(out)
    assert dated[("ZIP", 249)] != plain[("ZIP", 249)] and dated[("_7Z", "APP.7Z")] != plain[("_7Z", "APP.7Z")]


def _edit(path, old, new):
    path.write_text(path.read_text().replace(old, new, 1))


# (id, change to the edition folder, the file the first error names, a piece of its message)
BAD_INPUT = [
    ("manifest syntax", lambda f: _edit(f / "edition.lua", "product = {", "product = {{"), "edition.lua:", "expected"),
    ("unknown key", lambda f: _edit(f / "edition.lua", "skin =", "skni ="), "edition.lua:", "did you mean"),
    ("missing key", lambda f: _edit(f / "edition.lua", "names = {", "_names = {"), "edition.lua:", "names"),
    ("empty payload", lambda f: [p.unlink() for p in (f / "payload").rglob("*") if p.is_file()] and
     shutil.rmtree(f / "payload" / "docs"), "edition.lua:", "empty"),
    ("missing payload", lambda f: shutil.rmtree(f / "payload"), "edition.lua:", "no such folder"),
    ("device name", lambda f: (f / "payload" / "CON").write_text("x"), "payload/CON", "Windows cannot store"),
    ("trailing dot", lambda f: (f / "payload" / "notes.").write_text("x"), "payload/notes.", "Windows cannot store"),
    ("backslash", lambda f: (f / "payload" / "a\\b.txt").write_text("x"), "payload", "backslash"),
    ("long name", lambda f: (f / "payload" / "docs" / ("n" * 255)).write_text("x"), "payload/docs/nnn",
     "longer than Windows stores"),
    ("skin without layout", lambda f: (f / "skin" / "Layout" / "Layout.xml").unlink(), "skin", "no Layout/Layout.xml"),
    # One the builder does not draw (a missing caption button, say, it draws in the manifest's look).
    ("skin image missing", lambda f: (f / "skin" / "Image" / "Complete1.png").unlink(), "skin/Layout/Layout.xml:",
     "is not in the skin (nor one the builder draws)"),
    ("script syntax", lambda f: _edit(f / "instscript.lua", "function", "function function"), "instscript.lua:",
     "expected"),
    ("icon no icon", lambda f: (f / "app.ico").write_text("not an icon"), "app.ico", "not an icon"),
    ("uninstaller in payload", lambda f: (f / "payload" / "uninstall.EXE").write_text("x"), "payload/uninstall.EXE",
     "puts the edition's uninstaller there itself"),
]


@pytest.mark.parametrize("change, names, message", [c[1:] for c in BAD_INPUT], ids=[c[0] for c in BAD_INPUT])
def test_bad_input_is_a_clear_error_and_nothing_is_written(tmp_path, change, names, message):
    folder = edition(tmp_path / "edition")
    change(folder)
    out = tmp_path / "Setup.exe"
    out.write_bytes(b"the last good build")
    result = pymbuild("build", folder, "-o", out)
    assert result.returncode == 1
    errors = result.stderr.splitlines()
    assert errors[-1].startswith("pymbuild: ") and errors[-1].endswith(", nothing written"), errors
    assert errors[:-1] and all(DIAGNOSTIC.match(line) for line in errors[:-1]), errors
    assert any(names in line and message in line for line in errors[:-1]), errors
    assert out.read_bytes() == b"the last good build"
    assert [p.name for p in tmp_path.iterdir() if p.name.startswith(".Setup.exe")] == [], "no temporary file left"


@pytest.mark.parametrize("stub, message", [
    ("text", "not a stub of this engine"),
    ("builder", "not this engine's installer stub"),  # a PE, but not the engine's
    ("uninstaller", "not this engine's installer stub"),  # the other stub
], ids=["no PE", "not ours", "the other stub"])
def test_a_stub_that_is_not_the_engines_is_refused(tmp_path, stub, message):
    folder = edition(tmp_path / "edition", payload=False)
    files = {"text": tmp_path / "stub.exe", "builder": KIT / "pymbuild.exe", "uninstaller": KIT / "UninstallStub.exe"}
    files["text"].write_text("MZ but nothing more")
    out = tmp_path / "Setup.exe"
    result = pymbuild("build", folder, "-o", out, "--stub", files[stub])
    assert result.returncode == 1 and message in result.stderr, result.stderr
    assert not out.exists()


@pytest.mark.parametrize("output", ["missing/Setup.exe", "file.txt/Setup.exe"], ids=["no folder", "a file"])
def test_an_output_folder_that_cannot_take_the_file_is_an_error(tmp_path, output):
    folder = edition(tmp_path / "edition", payload=False)
    (tmp_path / "file.txt").write_text("a file, not a folder")
    result = pymbuild("build", folder, "-o", tmp_path / output)
    assert result.returncode == 1
    assert f"{tmp_path / output}: cannot write" in result.stderr, result.stderr


@pytest.mark.parametrize("args, message", [
    ([], "usage: pymbuild build"),
    (["pack", "x"], 'unknown command "pack"'),
    (["build"], "no edition folder given"),
    (["build", "a", "b"], "one edition folder only"),
    (["build", "a", "-o"], "-o needs a value"),
    (["build", "a", "--fast"], 'unknown option "--fast"'),
])
def test_a_wrong_command_line_says_what_is_wrong(args, message):
    result = pymbuild(*args)
    assert result.returncode == 2 and message in result.stderr, result.stderr
