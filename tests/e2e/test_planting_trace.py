"""What the installer and the uninstaller's copy look for in the folders another program of the user can fill (the
download folder, the private folder), seen by Wine's own file trace: no library is looked for there, and no file but
the ones the program names itself is opened there."""
import re
import shutil

import pytest

from conftest import TOOLS, installer
from uninstallstate import InstalledProduct
import uiwindow

PRODUCT = installer("e2e_product")
TRACE = {"WINEDEBUG": "+pid,+file,+module"}
LINE = re.compile(r"^([0-9a-f]{4,}):([0-9a-f]{4,}):\w+:(\w+):(\w+) (.*)$")
NAME = re.compile(r'name=L"([^"]*)"')


def looked_for(trace, program, folder):
    """What the processes started from `program` opened in `folder` ("" is the folder itself) as (name, how), how
    being "load" for a library load and "open" for anything else: the loader's start-up (up to the last attach of a
    static import: on Windows those are KnownDLLs, never looked for beside the program) and what came after it.
    Module-handle look-ups are left out (GetModuleHandle probes the search path under Wine; on Windows it opens no
    file)."""
    folder = folder.lower().rstrip("\\") + "\\"
    pids, context, probes, started = set(), {}, [], {}
    for line in trace.splitlines():
        match = LINE.match(line)
        if not match:
            continue
        pid, tid, _, function, rest = match.groups()
        rest = rest.replace("\\\\", "\\")
        if function == "get_load_order" and "got main exe" in rest and program.lower() in rest.lower():
            pids.add(pid)
        if pid not in pids:
            continue
        if function == "process_attach" and rest.endswith("- END") and ",00000000)" not in rest:
            started[pid] = len(probes)
        if function == "load_dll" and rest.startswith("looking for"):
            context[tid] = "load"
        elif function == "LdrGetDllHandleEx" and rest.startswith("flags"):
            context[tid] = "lookup"
        elif function == "CreateFileW":
            context[tid] = "open"
        elif function == "NtCreateFile" and NAME.search(rest):
            name = NAME.search(rest).group(1).removeprefix("\\??\\")
            if name.lower().startswith(folder) or name.lower() == folder.rstrip("\\"):
                probes.append((pid, name[len(folder):], context.get(tid, "open")))
    kept = [(index >= started.get(pid, 0), name, how) for index, (pid, name, how) in enumerate(probes)
            if how != "lookup"]
    return ({(name.lower(), how) for after, name, how in kept if not after},
            sorted({(name.lower(), how) for after, name, how in kept if after}))


def unexpected(probes, names, libraries=()):
    """Every library load but of `libraries`, and every open of a file that is not one of `names`."""
    return [(name, how) for name, how in probes
            if (how == "load" and name not in libraries) or (name and name not in names)]


def run_from_downloads(prefix, monkeypatch, mode, env=TRACE):
    """Runs a copy of the installer from the user's download folder, silently or in window mode (the window then
    closed); gives back the copy's path and the run's result."""
    downloads = prefix.path / "drive_c" / "users" / prefix.user / "Downloads"
    downloads.mkdir(parents=True, exist_ok=True)
    setup = downloads / "VelaWallPaper_125_x.exe"
    shutil.copy(PRODUCT, setup)
    monkeypatch.chdir(downloads)  # started from the folder, as a double click starts it
    if mode == "silent":
        return setup, prefix.wine([setup, "/InstallSlience", "true"], env=env, timeout=240)
    run = prefix.popen([setup], env=env)
    window = uiwindow.query(prefix, "CDlgInstall", "window")
    assert window and window["visible"] == 1, "no install window"
    prefix.wine([TOOLS / "wintool.exe", "close", "--class", "CDlgInstall"])
    return setup, run.finish(120)


@pytest.mark.parametrize("mode", ["silent", "window"])
def test_installer_looks_for_nothing_in_the_download_folder(prefix, servers, monkeypatch, mode):
    setup, result = run_from_downloads(prefix, monkeypatch, mode)
    assert result.returncode == 0
    start_up, probes = looked_for(result.stderr.decode("utf-8", errors="replace"), setup.name,
                                  prefix.win_path(setup.parent))
    assert ("kernel32.dll", "load") in start_up, "the trace shows the loader looking in the folder"
    assert unexpected(probes, {setup.name.lower()}) == []


def test_uninstaller_copy_opens_only_its_own_files_in_the_private_folder(prefix, servers):
    product = InstalledProduct(prefix)  # with the statistics libraries, which the copy loads from its folder
    result = prefix.wine([product.folder / "Uninstall.exe", "/S", "/Wait"], env=TRACE, timeout=240)
    assert result.returncode == 0
    trace = result.stderr.decode("utf-8", errors="replace")
    private = re.search(r'(C:\\\\users\\\\[^"]*\\\\VelaUninst-[0-9A-F-]{36})\\\\', trace).group(1).replace("\\\\", "\\")
    _, probes = looked_for(trace, private + "\\Uninstall.exe", private)
    assert ("uninst.dar1", "open") in probes, "the trace shows the copy reading its script"
    libraries = {"rederi.dll", "udp_qn.dll"}  # copied there by the copy itself and loaded by their full paths
    # uninstall.first: the waiting first process's program, which the copy moves there and copies back.
    names = {"uninstall.exe", "uninstall.exe.old", "uninstall.first", "uninst.dar0", "uninst.dar0.sha256",
             "uninst.dar1", "uninst.dar1.sha256", *libraries}
    assert unexpected(probes, names, libraries) == []
