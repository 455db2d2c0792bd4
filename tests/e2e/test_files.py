"""File and folder natives where another process, a message box, the debug trace, the current directory or a restart
of the machine is needed: debug messages, delete failures reported for a held file, the delete box answered by
automation, deleting the current directory, links inside a tree, and deletes at the next restart."""
import json
import re
from pathlib import Path

import pytest

from conftest import PYMSCRIPT, TOOLS, Holder
from winemachine import read_trace

SCRIPTS = Path(__file__).parent / "scripts"
IDOK, IDABORT, IDRETRY, IDIGNORE = 1, 3, 4, 5
SHELL_ERROR = re.compile(r"xm SHFileOperation error code : 0x[0-9a-f]+\r\n")
BOX_TEXT = "无法删除\"{}\"，可能是被占用，请关闭占用程序后点击重试或者点击忽略在卸载完成之后手动删除！"


def traced(prefix, script, *args, env=None):
    """Starts pymscript with a script under the trace harness; finish() gives (result, stdout lines, trace)."""
    trace = prefix.path / "trace.txt"
    process = prefix.popen([TOOLS / "tracecap.exe", prefix.win_path(trace), "--", prefix.win_path(PYMSCRIPT),
                            "--report=stderr", prefix.win_path(SCRIPTS / script), *args], env)

    def finish(timeout=60):
        result = process.finish(timeout)
        return result, result.stdout.decode("utf-8").splitlines(), read_trace(trace)
    return finish


def delete(prefix, native, path):
    """Runs one deleting native (no harness: nothing else may sit in the program's current directory)."""
    result = prefix.wine([PYMSCRIPT, "--report=stderr", SCRIPTS / "files_delete.lua", native, path])
    assert result.returncode == 0, result.stderr.decode(errors="replace")
    return result.stdout.decode("utf-8").splitlines()


def press_box(prefix, button):
    """Waits for a message box, presses the button with that id (0: none), and gives back what the box showed."""
    result = prefix.wine([TOOLS / "wintool.exe", "box", "--timeout", "30", "--press", str(button)], timeout=60)
    return json.loads(result.stdout.decode("utf-8"))


def matches(trace, expected):
    assert len(trace) == len(expected), "\n".join(map(repr, trace))
    for line, want in zip(trace, expected):
        assert want.fullmatch(line) if isinstance(want, re.Pattern) else line == want, (line, want)


def test_debug_messages_of_each_outcome(prefix):
    root = prefix.path / "drive_c" / "fm"
    root.mkdir()
    result, lines, trace = traced(prefix, "files_messages.lua", "C:\\fm")()
    assert result.returncode == 0 and lines == ["done"], result.stderr.decode(errors="replace")
    r = "C:\\fm"
    matches(trace, [
        f"xm Create Directory {r}\\new\\中文!\r\n",
        f"xm Fun:Lua_CreateDirectory, Description:{r}\\f.txt\\sub it's not exists!\r\n",
        f"xm Copy {r}\\f.txt to {r}\\c.txt !",
        f"xm Fun:Lua_CopyFile, Description:{r}\\none.txt it's not exists!\r\n",
        f"xm Copy {r}\\f.txt to Q:\\x.txt failed!", SHELL_ERROR,
        f"xm Move {r}\\c.txt to {r}\\m.txt !",
        f"xm Fun:Lua_MoveFile, Description:{r}\\none.txt it's not exists!\r\n",
        f"xm Move {r}\\m.txt to Q:\\x.txt failed!", SHELL_ERROR,
        f"xm MoveFile {r}\\m.txt to {r}\\r.txt !",
        f"xm Fun:Lua_RenameFile, Description:{r}\\none.txt it's not exists!\r\n",
        f"xm MoveFile {r}\\r.txt to {r}\\no\\r.txt failed!",
        f"xm Create Directory {r}\\tree\\sub!\r\n",
        "xm Lua_DelFileRecursive", "xm PathIsDirectoryW",
        f"xm PymScriptEngine::DeleteDirectories {r}\\tree", f"xm PymScriptEngine::DeleteDirectories {r}\\tree\\sub",
        "xm Lua_DelFileRecursive", "xm Path is file!",
        "xm Lua_DelFileRecursive",
        f"xm Create Directory {r}\\tree2\\sub!\r\n",
        "xm Lua_DelFileRecursiveEx", "xm PathIsDirectoryW",
        f"xm PymScriptEngine::DeleteDirectoriesEx {r}\\tree2",
        f"xm PymScriptEngine::DeleteDirectoriesEx {r}\\tree2\\sub",
        "xm Lua_DelFileRecursiveEx", "xm Path is file!",
        "xm Lua_DeleteFileAfterReboot",
    ])
    assert sorted(p.name for p in root.iterdir() if not p.name.lower().startswith("pym")) == ["new"]


def test_recursive_delete_reports_a_file_another_process_holds(prefix):
    tree = prefix.path / "drive_c" / "tree"
    (tree / "sub").mkdir(parents=True)
    for name in ("a.txt", "sub/b.txt", "sub/held.txt"):
        (tree / name).write_text(name)
    holder = Holder(prefix, tree / "sub" / "held.txt")
    try:
        ex_tree = delete(prefix, "Lua_DelFileRecursiveEx", "C:\\tree")
        plain_tree = delete(prefix, "Lua_DelFileRecursive", "C:\\tree")
        ex_file = delete(prefix, "Lua_DelFileRecursiveEx", "C:\\tree\\sub\\held.txt")
    finally:
        holder.release()
    # ERROR_SHARING_VIOLATION, for the one file that stays; the walk went on past it
    assert ex_tree[:2] == ["fail=C:\\tree\\sub\\held.txt|32", "values=0"]
    assert plain_tree[0] == "values=0"
    assert ex_file[:2] == ["fail=C:\\tree\\sub\\held.txt|32", "values=0"]
    assert sorted(p.relative_to(tree).as_posix() for p in tree.rglob("*")) == ["sub", "sub/held.txt"]


RELEASE = "release"  # a step: the box is up; the other process lets the file go before the next answer


@pytest.mark.parametrize("steps, values, stays, failed_messages", [
    ([IDABORT], None, True, 0),
    ([IDIGNORE], ["true"], True, 1),
    ([IDOK], ["false"], True, 1),  # an answer the box does not offer
    ([IDRETRY, IDOK], ["true"], True, 1),  # once retried, the call answers true
    ([RELEASE, IDRETRY], ["true"], False, 0),
], ids=["abort", "ignore", "other", "retry-then-other", "retry-after-release"])
def test_delete_file_box_answers(prefix, steps, values, stays, failed_messages):
    held = prefix.path / "drive_c" / "held.txt"
    holder = Holder(prefix, held)
    released = False
    finish = traced(prefix, "files_delete.lua", "Lua_DeleteFile", "C:\\held.txt")
    try:
        for step in steps:
            box = press_box(prefix, 0 if step == RELEASE else step)
            assert box["found"] and box["caption"] == "提示" and box["text"] == BOX_TEXT.format("C:\\held.txt")
            if step == RELEASE:
                holder.release()
                released = True
        result, lines, trace = finish()
    finally:
        if not released:
            holder.release()
    assert result.returncode == 0
    if values is None:
        assert lines == [], "Abort ends the process at once"
    else:
        assert lines[:2] == ["values=1"] + [f"value={v}" for v in values]
    assert held.exists() is stays
    matches(trace, ["xm Delete C:\\held.txt failed!\r\n", SHELL_ERROR] * failed_messages)


@pytest.mark.parametrize("native", ["Lua_DelFileRecursive", "Lua_DelFileRecursiveEx"])
def test_recursive_delete_of_the_current_directory(prefix, native, monkeypatch):
    base = prefix.path / "drive_c" / "base"
    (base / "work" / "inner").mkdir(parents=True)
    (base / "work" / "inner" / "f.txt").write_text("f")
    (base / "marker.txt").write_text("in the parent")
    # Wine starts the program in the Windows folder of the Unix one; no other Windows process sits there
    monkeypatch.chdir(base / "work")
    lines = delete(prefix, native, "C:\\base\\work")
    monkeypatch.undo()
    # the process now sits in the parent, where a relative name finds the marker
    assert lines == ["values=0", "relative-marker=true"]
    assert sorted(p.name for p in base.iterdir()) == ["marker.txt"]


def test_recursive_delete_does_not_walk_into_a_folder_link(prefix):
    drive_c = prefix.path / "drive_c"
    (drive_c / "outside").mkdir()
    (drive_c / "outside" / "keep.txt").write_text("not part of the tree")
    (drive_c / "tree" / "sub").mkdir(parents=True)
    (drive_c / "tree" / "sub" / "f.txt").write_text("f")
    (drive_c / "tree" / "link").symlink_to("../outside")  # Wine shows it as a folder with a reparse point
    result, lines, trace = traced(prefix, "files_delete.lua", "Lua_DelFileRecursive", "C:\\tree")()
    assert result.returncode == 0, result.stderr.decode(errors="replace")
    assert (drive_c / "outside" / "keep.txt").read_text() == "not part of the tree"
    assert not (drive_c / "tree" / "sub").exists()
    walked = [line for line in trace if line.startswith("xm PymScriptEngine::DeleteDirectories ")]
    assert sorted(walked) == ["xm PymScriptEngine::DeleteDirectories C:\\tree",
                              "xm PymScriptEngine::DeleteDirectories C:\\tree\\link",
                              "xm PymScriptEngine::DeleteDirectories C:\\tree\\sub"]


def test_delete_after_reboot_is_carried_out_at_the_next_restart(prefix):
    later = prefix.path / "drive_c" / "later.txt"
    later.write_text("until the restart")
    assert delete(prefix, "Lua_DeleteFileAfterReboot", "C:\\later.txt")[:2] == ["values=1", "value=true"]
    assert delete(prefix, "Lua_DeleteFileAfterReboot", "C:\\never.txt")[:2] == ["values=1", "value=true"]
    assert later.exists()
    # one entry, a rename to nothing: the delete the restart carries out
    assert '"PendingFileRenameOperations"=str(7):"\\\\??\\\\C:\\\\later.txt\\0\\0"' in prefix.reg_text("system")
    prefix.wine(["wineboot", "-r"], timeout=120)
    prefix.server("-w")
    assert not later.exists()
