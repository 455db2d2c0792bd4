"""What an installer made by pym_add_installer carries: stripped script chunks and their digests, icon 128, version,
manifest."""
import hashlib
from pathlib import Path

from conftest import BUILD, installer

from peresources import read_resources, version_string

RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 14, 16, 24


def test_installer_resources():
    resources = read_resources(BUILD / "tests" / "e2e" / "wallpaper" / "WallpaperEditionSetup.exe")
    for name in ("GLOBAL_VAR.LUAC", "INSTSCRIPT.LUAC", "UNINSTSCRIPT.LUAC"):
        chunk = resources[("LUA", name)]
        # Lua 5.2 bytecode for 32-bit x86: int 4, size_t 4, instruction 4, number 8 bytes.
        assert chunk[:12] == b"\x1bLuaR\x00\x01\x04\x04\x04\x08\x00", name
        assert b"instscript.lua" not in chunk and b"global_var.lua" not in chunk, "debug information stripped"
        assert resources[("SHA256", name)] == hashlib.sha256(chunk).digest(), name
    assert (RT_GROUP_ICON, 128) in resources
    version = resources[(RT_VERSION, 1)]
    assert version_string(version, "ProductVersion") == "1.2.0.7"
    assert version_string(version, "FileVersion") == "1.2.0.7"
    manifest = resources[(RT_MANIFEST, 1)].decode()
    assert 'level="requireAdministrator"' in manifest
    assert "Microsoft.Windows.Common-Controls" in manifest


def test_named_entries_are_in_the_loaders_order():
    # "_7Z" sorts after "EDITION", "LUA", "SHA256" and "ZIP" in upper case; the loader's binary search depends on it.
    kinds = [kind for kind, _ in read_resources(installer("e2e_payload"))]
    named = list(dict.fromkeys(k for k in kinds if isinstance(k, str)))
    assert named == ["EDITION", "LUA", "SHA256", "ZIP", "_7Z"]


def test_resource_taken_as_it_is_when_it_is_no_lua_source():
    resources = read_resources(installer("e2e_badchunk"))
    fixture = Path(__file__).parent / "fixtures" / "lua51_chunk.luac"
    assert resources[("LUA", "GLOBAL_VAR.LUAC")] == fixture.read_bytes()
