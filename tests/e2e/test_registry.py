"""Registry natives seen from outside the process: stored types and the 32-bit view in the registry files and
reg.exe, COM registration in process and through regsvr32, and the debug trace of each failure."""
import re
import shutil
from pathlib import Path

import pytest

from conftest import PYMSCRIPT, TOOLS
from winemachine import read_trace

SCRIPT = Path(__file__).parent / "scripts" / "registry_calls.lua"
DLL = TOOLS / "testcom.dll"
CLASS = r"HKCR\CLSID\{6B1F5C3E-2A47-4D8B-9E10-5C7A3F2D8B41}"


def calls(prefix, *calls, trace=None):
    """Runs the calls in one pymscript; returns each call's printed results."""
    args = [prefix.win_path(PYMSCRIPT), "--report=stderr", prefix.win_path(SCRIPT)]
    for call in calls:
        args += [*call, ";"]
    if trace:
        args = [TOOLS / "tracecap.exe", prefix.win_path(trace), "--", *args]
    result = prefix.wine(args)
    assert result.returncode == 0, result.stderr.decode(errors="replace")
    return result.stdout.decode("utf-8").splitlines()


def reg_query(prefix, key):
    result = prefix.wine(["reg", "query", key])
    return result.returncode == 0, result.stdout.decode(errors="replace")


def reg_section(text, key):
    """Name -> data of the values of one key in a registry file's text (None when the key is absent)."""
    match = re.search(r"^\[" + re.escape(key.replace("\\", "\\\\")) + r"\][^\n]*\n(.*?)(?:\n\n|\Z)", text,
                      re.M | re.S | re.I)
    if not match:
        return None
    values = {}
    for line in match.group(1).splitlines():
        name, sep, data = line.partition("=")
        if sep and not line.startswith("#"):
            values[name] = data
    return values


@pytest.mark.parametrize("function, register, unregister", [
    ("Lua_RegSvr32", "true", "false"),
    ("Lua_RegistDll", "/s", "/u /s"),
])
# Thai has no form in the test machine's ANSI code page (936): the path must stay wide up to regsvr32.
@pytest.mark.parametrize("folder", [None, "组件 ไทย"], ids=["tools", "outside-ansi"])
def test_registration_really_changes_hkcr(prefix, function, register, unregister, folder):
    source = DLL
    if folder:
        source = prefix.path / "drive_c" / folder / DLL.name
        source.parent.mkdir()
        shutil.copy(DLL, source)
    dll = prefix.win_path(source)
    assert reg_query(prefix, CLASS)[0] is False
    assert calls(prefix, [function, dll, register]) == ["true"]
    prefix.server("-w")  # also waits for a regsvr32 that was started
    assert prefix.reg_values(CLASS + r"\InprocServer32")[""] == dll
    assert "PymInstaller test component" in reg_query(prefix, CLASS)[1]
    assert calls(prefix, [function, dll, unregister]) == ["true"]
    prefix.server("-w")
    assert reg_query(prefix, CLASS)[0] is False


def test_stored_types_and_the_32_bit_view(prefix):
    key = r"Software\PymRegTest"
    results = calls(prefix,
                    ["Lua_RegAdd", "HKCU", key, "Expand", "REG_EXPAND_SZ", "%APPDATA%\\x", "true"],
                    ["Lua_RegVarByCSIDL", "APPDATA", "26"],
                    ["Lua_RegAdd", "HKCU", key, "Sz", "REG_SZ", "%APPDATA%\\x", "true"],
                    ["Lua_RegAdd", "HKCU", key, "Binary", "REG_BINARY", "0A1", "true"],
                    ["Lua_RegAdd", "HKCU", key, "Bytes", "REG_BINARY", "ff10z", "true"],
                    ["Lua_RegAdd", "HKCU", key, "NoBytes", "REG_BINARY", "", "true"],
                    ["Lua_RegAdd", "HKCU", key, "Max", "REG_DWORD", "4294967295", "true"],
                    ["Lua_RegAdd", "HKCU", key, "Binary", "REG_BINARY", "FF", "false"],
                    ["Lua_RegAdd", "HKLM", "SOFTWARE\\PymRegTest", "Machine", "REG_SZ", "m", "true"])
    assert results == ["true"] * len(results)
    user = reg_section(prefix.reg_text("user"), key)
    appdata = f"C:\\\\users\\\\{prefix.user}\\\\AppData\\\\Roaming"
    assert user == {
        '"Expand"': '"%APPDATA%\\\\x"',   # plain REG_SZ, unexpanded
        '"Sz"': f'"{appdata}\\\\x"',
        '"Binary"': "hex:0a,01",          # kept: no overwrite
        '"Bytes"': "hex:ff,10,10",        # a pair that does not scan repeats the byte before
        '"NoBytes"': "hex:",
        '"Max"': "dword:ffffffff",
    }
    system = prefix.reg_text("system")
    assert reg_section(system, r"Software\Wow6432Node\PymRegTest") == {'"Machine"': '"m"'}
    assert reg_section(system, r"Software\PymRegTest") is None
    found, text = reg_query(prefix, r"HKLM\SOFTWARE\PymRegTest")
    assert found and "Machine" in text


def test_failure_messages(prefix):
    trace = prefix.path / "trace.txt"
    script = prefix.win_path(SCRIPT)
    key = r"Software\PymRegTest"
    results = calls(prefix,
                    ["Lua_RegDel", "HKXX", key],
                    ["Lua_RegDel", "HKCU", key + r"\Missing"],
                    ["Lua_RegAdd", "HKCU", key, "V", "REG_SZ", "x", "true"],
                    ["Lua_RegDel", "HKCU", key, "V"],
                    ["Lua_RegDel", "HKCU", key + r"\Missing", "W"],
                    ["Lua_RegVarByCSIDL", "PYMTEST", "9999"],
                    ["Lua_RegVarByCSIDL", "", "26"],
                    ["Lua_RegSvr32", r"C:\missing.dll", "true"],
                    ["Lua_RegSvr32", script, "true"],
                    ["Lua_RegistDll", r"C:\missing.dll", "/s"],
                    ["Lua_RegistDll", prefix.win_path(DLL) + '" /i "x', "/s"],
                    ["Lua_RegistDll", script, "/s"],  # started: true, whatever regsvr32 makes of it
                    trace=trace)
    assert results == ["false", "true", "true", "true", "true", "false", "false", "false", "false", "false",
                       "false", "true"]
    lines = [line for line in read_trace(trace) if line.startswith("xm ")]
    source = r"xm xm file:\S*native_registry\.cpp\r\n"
    position = [source, r"xm xm line:\d+\r\n", r"xm xm err:\d+\r\n"]
    expected = [
        "xm OpenKey HKXX failed, errcode: 6\r\n",
        r"xm DeleteSubKey Software\PymRegTest\Missing failed, errcode: 2",
        r"xm Delete Value HKCU, Software\PymRegTest, V",
        "xm SHGetSpecialFolderPathW csidl=9999 failed!\r\n", *position,
        *(p.replace("xm xm ", "xm SetEnvironmentVariableW failed!xm ") for p in position),
        "xm Fun:Lua_RegSvr32, Description:C:\\missing.dll it's not exists!\r\n",
        f"xm Fun:Lua_RegSvr32, Description: LoadLibrary {script} Failed!\r\n", *position,
        "xm Fun:Lua_RegistDll, Description:C:\\missing.dll it's not exists!\r\n",
        f"xm Fun:Lua_RegistDll, Description:{prefix.win_path(DLL)}\" /i \"x it's not exists!\r\n",
    ]
    assert len(lines) == len(expected), lines
    for line, pattern in zip(lines, expected):
        if pattern in position or "failed!xm " in pattern:
            assert re.fullmatch(pattern, line), (pattern, line)
        else:
            assert line == pattern
