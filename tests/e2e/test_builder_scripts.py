"""The builder compiles scripts to the very bytes the engine's i686 luac writes: every chunk the build's installers
carry, and a few sources that probe number folding, first-line handling, the text mode's end of file and the combining of
several files."""

import hashlib
import os
import re
import subprocess
from pathlib import Path

import pytest

from conftest import BUILD
from peresources import read_resources

NATIVE = Path(os.environ.get("PYM_NATIVE_DIR", BUILD.parent / "native"))
PYMBUILD_LUAC = NATIVE / "pymbuild_luac"
FIXTURES = Path(__file__).resolve().parent / "fixtures"
SCRIPTS = Path(__file__).resolve().parent / "scripts"


def edition_chunks():
    """(installer, resource name, sources) of every script the build's installers carry from Lua sources, as the
    manifests pym_add_installer writes name them (the script chunk's resource names in the settings, install,
    uninstall order)."""
    found = []
    for manifest in sorted(BUILD.rglob("*.edition/edition.lua")):
        text = manifest.read_text(encoding="utf-8")
        installer = Path(re.search(r"^-- installer: (.*)$", text, re.M).group(1))
        for key, name in zip(("settings", "install", "uninstall"), CHUNK_NAMES):
            listed = re.search(rf"^  {key} = \{{(.*)\}},$", text, re.M).group(1)
            sources = tuple(re.findall(r"\[==\[(.*?)\]==\]", listed))
            if all(source.endswith(".lua") for source in sources):
                found.append((installer, name, sources))
    # The example edition's own manifest names its scripts beside it.
    sample = Path(__file__).resolve().parent / "editions" / "wallpaper"
    for file, name in zip(("global_var.lua", "instscript.lua", "uninstscript.lua"), CHUNK_NAMES):
        found.append((BUILD / "tests" / "e2e" / "wallpaper" / "WallpaperEditionSetup.exe", name, (str(sample / file),)))
    return found


def builder_compile(tmp_path, sources):
    chunk, digest = tmp_path / "chunk.luac", tmp_path / "chunk.sha256"
    result = subprocess.run([str(PYMBUILD_LUAC), "-o", str(chunk), "-d", str(digest), *map(str, sources)],
                            capture_output=True, text=True, timeout=60)
    assert result.returncode == 0, result.stderr
    return chunk.read_bytes(), digest.read_bytes()


def engine_compile(prefix, sources):
    """The engine's own i686 luac under Wine, as the cross build runs it."""
    luac = next(line.split("=", 1)[1] for line in (BUILD / "CMakeCache.txt").read_text().splitlines()
                if line.startswith("PYM_LUAC:"))
    expected = prefix.path / "drive_c" / "expected.luac"
    expected.unlink(missing_ok=True)
    # A persistent server: a run that starts while the last one's server is going away loses its connection.
    prefix.server("-p")
    result = prefix.wine([luac, "-s", "-o", prefix.win_path(expected), *map(prefix.win_path, sources)])
    assert result.returncode == 0 and expected.exists(), result
    return expected.read_bytes()


CHUNK_NAMES = ("GLOBAL_VAR.LUAC", "INSTSCRIPT.LUAC", "UNINSTSCRIPT.LUAC")
EDITION_CHUNKS = edition_chunks()
# Each list of sources once: many test editions share their scripts.
UNIQUE_SOURCES = sorted({sources for _, _, sources in EDITION_CHUNKS})


def test_the_build_carries_every_kind_of_script():
    assert len(UNIQUE_SOURCES) >= 10 and [s for s in UNIQUE_SOURCES if len(s) > 1], UNIQUE_SOURCES


@pytest.mark.parametrize("sources", UNIQUE_SOURCES, ids=["+".join(Path(s).stem for s in u) for u in UNIQUE_SOURCES])
def test_installers_carry_the_chunks_the_engines_luac_writes(prefix, sources):
    expected = engine_compile(prefix, [Path(s) for s in sources])
    for installer, name, listed in EDITION_CHUNKS:
        if listed != sources:
            continue
        resources = read_resources(installer)
        assert resources[("LUA", name)] == expected, (installer.name, name)
        assert resources[("SHA256", name)] == hashlib.sha256(expected).digest(), (installer.name, name)


@pytest.mark.parametrize("sources", [
    ["luac_numbers.lua"],
    ["luac_prefix.lua"],
    ["luac_ctrlz.lua"],
    ["luac_prefix.lua", "luac_numbers.lua", SCRIPTS / "record_instscript.lua"],
], ids=["numbers", "prefix", "ctrlz", "combined"])
def test_builder_chunk_equals_the_engine_luac(prefix, tmp_path, sources):
    sources = [FIXTURES / s for s in sources]
    assert builder_compile(tmp_path, sources)[0] == engine_compile(prefix, sources)


def test_every_lua_file_of_the_tree_compiles_as_the_engine_luac_does(prefix, tmp_path):
    """Each Lua file alone, the test scripts too (the build compiles only some of them)."""
    top = Path(__file__).resolve().parents[2]
    files = sorted(f for folder in ("tests/e2e/scripts", "tests/e2e/editions", "tests/lua", "setup/pymsetup/scripts",
                                     "setup/pymsetup/tools/pymbuild/template", "examples")
                   for f in (top / folder).rglob("*.lua"))
    assert len(files) > 40
    differ = [f for f in files if builder_compile(tmp_path, [f])[0] != engine_compile(prefix, [f])]
    assert differ == []
