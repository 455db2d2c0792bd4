"""Starting programs of ours through the shell: hidden with "open", with Lua_Exec's verbs, through the desktop's
shell or, when none answers, the shell process (explorer.exe), quotes refused in that command line; the shortcut and
Lua_Exec messages."""
import shutil
import time

import pytest

from luacall import call
from conftest import TOOLS
from helpers import FALLBACK, NO_DESKTOP_SHELL

TOOL = "C:\\proctool.exe"
SW_HIDE, SW_SHOWNORMAL = 0, 1


@pytest.fixture
def tool(prefix):
    shutil.copy(TOOLS / "proctool.exe", prefix.path / "drive_c" / "proctool.exe")
    return prefix


def marker(prefix, name, timeout=30):
    """The fields the started program wrote: cmd, show, dir."""
    path = prefix.path / "drive_c" / name
    deadline = time.time() + timeout
    while not path.exists():
        assert time.time() < deadline, f"{name}: the program did not run"
        time.sleep(0.1)
    return dict(line.split("=", 1) for line in path.read_text(encoding="utf-8").splitlines())


@pytest.mark.parametrize("code, show, folder", [
    # Hidden, with no working folder of its own (the caller's).
    ("Lua_ShellExec([[C:\\proctool.exe]], [[marker --file C:\\m.txt a b]])", SW_HIDE, None),
    # The shell's execute call: the default verb (empty or nil), or a given one, shown normally in its folder.
    ("Lua_Exec([[C:\\proctool.exe]], nil, [[marker --file C:\\m.txt a b]])", SW_SHOWNORMAL, "C:\\"),
    ("Lua_Exec([[C:\\proctool.exe]], '', [[marker --file C:\\m.txt a b]])", SW_SHOWNORMAL, "C:\\"),
    ("Lua_Exec([[C:\\proctool.exe]], 'open', [[marker --file C:\\m.txt a b]])", SW_SHOWNORMAL, "C:\\"),
    # Pin verbs count as done whatever the shell does; Wine knows none of them and runs the program instead.
    ("Lua_Exec([[C:\\proctool.exe]], 'taskbarpin', [[marker --file C:\\m.txt a b]])", SW_SHOWNORMAL, "C:\\"),
    ("Lua_Exec([[C:\\proctool.exe]], 'Startpin', [[marker --file C:\\m.txt a b]])", SW_SHOWNORMAL, "C:\\"),
])
def test_started_without_waiting(tool, code, show, folder):
    results, _ = call(tool, f"return {code}")
    assert results == ["boolean:true"]
    fields = marker(tool, "m.txt")
    assert fields["cmd"].endswith(" a b") and fields["show"] == str(show)
    if folder:
        assert fields["dir"] == folder


LAUNCHES = [
    "Lua_ExplorerExec([[{program}]], [[{parameters}]])",
    "Lua_Exec([[{program}]], nil, [[{parameters}]], false, true)",
]


@pytest.mark.parametrize("code", LAUNCHES)
@pytest.mark.parametrize("program, parameters", [
    ("C:\\proctool.exe", "marker --file C:\\m.txt a b"),
    ("C:\\Apps\\नमस्ते😀\\proctool.exe", "marker --file C:\\m.txt /menu 😀"),
], ids=["ascii", "outside-ansi"])
def test_shell_process_launch_is_the_desktop_shells_own_start(tool, code, program, parameters):
    # Wine's desktop (explorer.exe) answers for the desktop window: it starts the program itself, with the
    # parameters as they were given, and under the same account as the caller.
    app = tool.unix_path(program)
    app.parent.mkdir(parents=True, exist_ok=True)
    shutil.copy(TOOLS / "proctool.exe", app)
    results, trace = call(tool, "return " + code.format(program=program, parameters=parameters))
    assert results == ["boolean:true"]
    fields = marker(tool, "m.txt")
    assert fields["cmd"] == f'"{program}" {parameters}'
    assert fields["show"] == str(SW_SHOWNORMAL)
    assert fields["parent"] == "explorer.exe"
    assert "xm started as the desktop user\r\n" in trace and FALLBACK not in trace
    assert "xm desktop user is the installing account\r\n" in trace


def test_shell_process_launch_that_cannot_start_is_false(tool):
    # WinExec's small values are errors, not starts.
    shell = tool.path / "drive_c" / "windows" / "explorer.exe"
    shell.rename(shell.with_name("explorer.off"))
    results, _ = call(tool, "return Lua_ExplorerExec([[C:\\proctool.exe]], ''), "
                            "Lua_Exec([[C:\\proctool.exe]], nil, '', false, true)", env=NO_DESKTOP_SHELL)
    assert results == ["boolean:false", "boolean:false"]


@pytest.mark.parametrize("code", [
    "Lua_ExplorerExec([[C:\\proctool.exe\" \"C:\\windows\\notepad.exe]], '')",
    "Lua_ExplorerExec([[C:\\proctool.exe]], [[x\" \"C:\\windows\\notepad.exe]])",
    "Lua_Exec([[C:\\proctool.exe]], nil, [[x\" \"y]], false, true)",
])
def test_shell_process_launch_refuses_a_quote(tool, code):
    results, _ = call(tool, f"return {code}, Lua_GetProcessId('explorer.exe')")
    assert results == ["boolean:false", "number:-1"]


def test_shortcut_and_exec_messages(tool):
    (tool.path / "drive_c" / "afile").write_text("a file, not a folder")
    results, trace = call(tool, "return Lua_CreateShortcut([[C:\\proctool.exe]], [[C:\\links\\a.lnk]], nil, nil), "
                                "Lua_CreateShortcut([[C:\\proctool.exe]], [[C:\\afile\\b.lnk]], nil, nil), "
                                "Lua_Exec([[C:\\missing.exe]], 'open'), Lua_Exec([[C:\\missing.lnk]], 'taskbarunpin'), "
                                "Lua_EnablePrivilege('SeNoSuchPrivilege', true)")
    assert results == ["boolean:true", "boolean:false", "boolean:false", "boolean:true", "boolean:false"]
    assert "xm Save Shortcut C:\\links\\a.lnk \r\n" in trace
    at = trace.index("xm Save C:\\afile\\b.lnk failed!\r\n")
    assert all(line.startswith(head) for line, head in zip(trace[at + 1:at + 4], ["xm xm file:", "xm xm line:",
                                                                                  "xm xm err:"]))
    assert "xm Fun:Lua_Exec, Description:C:\\missing.exe it's not exists!\r\n" in trace
    assert not any("missing.lnk" in line for line in trace)
    at = trace.index(next(line for line in trace if line.startswith("xm LookupPrivilegeValue failed!xm file:")))
    assert trace[at + 1].startswith("xm LookupPrivilegeValue failed!xm line:")
    assert trace[at + 2].startswith("xm LookupPrivilegeValue failed!xm err:")


@pytest.mark.parametrize("code", [
    "Lua_ExplorerExec([[{program}]], [[/menu 😀]])",
    "Lua_Exec([[{program}]], nil, [[/menu 😀]], false, true)",
])
def test_shell_process_launch_without_a_desktop_shell_keeps_paths_outside_the_ansi_code_page(tool, code):
    # The shell replaced by a program that writes down how it was started (unlinked first: the machine's file may be
    # shared with other prefixes).
    shell = tool.path / "drive_c" / "windows" / "explorer.exe"
    shell.unlink()
    shutil.copy(TOOLS / "proctool.exe", shell)
    program = "C:\\Apps\\नमस्ते😀\\VelaWallpaper\\VelaWallPaper.exe"
    app = tool.unix_path(program)
    app.parent.mkdir(parents=True)
    shutil.copy(TOOLS / "proctool.exe", app)
    results, trace = call(tool, "return " + code.format(program=program), env=NO_DESKTOP_SHELL)
    assert results == ["boolean:true"]
    assert FALLBACK in trace
    fields = marker(tool, "explorer.txt")
    assert fields["cmd"] == f'"C:\\windows\\explorer.exe" "{program}" "/menu 😀"'
    assert fields["show"] == str(SW_SHOWNORMAL)
