"""Helpers several end-to-end suites share: the built programs, install folders, payload extraction, the file
trace, failed installations, desktop-shell starts and the statistics library."""
import os
import re
import shutil
from pathlib import Path

from conftest import BUILD, PYMSCRIPT, TOOLS
from product import PRODUCT
import uiwindow
from winemachine import WINE_OVERRIDES


# ---- the built programs -----------------------------------------------------------------------------------------

SHIPPED = ["PymInstaller.exe", "Uninstall.exe", "kit/PymInstallerStub.exe", "kit/UninstallStub.exe"]


def linked_files(suffix):
    """Every linked file of the build tree with the suffix, without the Wine machines, CMake's compiler probes, the
    fixture tree of the extraction tests (it holds a copy of a test tool), the benchmarks' work folder (payloads of
    altered copies, installers made of them) and files that are no images (the runtime placeholder)."""
    found = []
    for folder, subfolders, files in os.walk(BUILD):
        subfolders[:] = [d for d in subfolders if d not in ("wine", "CMakeFiles", "tree") and
                         not (Path(folder) == BUILD and d == "bench")]
        found += [Path(folder) / f for f in files if f.endswith(suffix)]
    return sorted(path.relative_to(BUILD).as_posix() for path in found if path.read_bytes()[:2] == b"MZ")


def linked_programs():
    return linked_files(".exe")


def probe_resources(prefix, exe, *queries):
    """What the system's readers give for a program's resources (tests/tools/resprobe.cpp has the queries)."""
    result = prefix.wine([TOOLS / "resprobe.exe", prefix.win_path(exe), *queries])
    assert result.returncode == 0, result.stdout
    return result.stdout.decode("utf-8").splitlines()


# The payload's longest file is "cef3_89.0.15\32\libcef.dll" (26 units): 232 + 1 + 26 is one more than a path holds.
# ---- install folders --------------------------------------------------------------------------------------------

TOO_LONG_FOR_THE_PAYLOAD = "C:\\" + "a" * 229


def blocker_file(prefix):
    """A file where a folder would go."""
    (prefix.path / "drive_c" / "blocker").write_text("in the way")


# ---- payload extraction through the script natives --------------------------------------------------------------

SCRIPTS = Path(__file__).parent / "scripts"
ARCHIVES = BUILD / "tests" / "un7z"


def extract(prefix, archive, dest, decision=None):
    env = {"PYM_DECISION": decision} if decision else None
    result = prefix.wine([PYMSCRIPT, "--report=stderr", SCRIPTS / "extract.lua", prefix.win_path(archive),
                          prefix.win_path(dest)], env=env)
    assert result.returncode == 0, result.stderr.decode(errors="replace")
    lines = result.stdout.decode("utf-8").splitlines()
    return lines[-1] == "result=true", lines[:-1]


# ---- Wine's file trace of the folders another program can fill --------------------------------------------------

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


# ---- failed installations ---------------------------------------------------------------------------------------

PAYLOAD_FAILED = 1  # the exit codes of a failed installation (README)
UNSUPPORTED_OS = 4


def corrupt_payload(prefix):
    """A copy of the installer whose payload's second (solid) block is damaged: the first block unpacks."""
    data = bytearray(PRODUCT.read_bytes())
    at = data.index(b"z7\xbc\xaf\x27\x1c")  # the payload's signature with its first two bytes exchanged
    for offset in range(2000, 2064):  # header 32 bytes, first block 24 bytes, then the second block
        data[at + offset] ^= 0x5A
    exe = prefix.path / "drive_c" / "Downloads" / "setup.exe"
    exe.parent.mkdir()
    exe.write_bytes(data)
    return exe, []


def set_windows_version(prefix, version):
    prefix.wine(["reg", "add", "HKCU\\Software\\Wine", "/v", "Version", "/t", "REG_SZ", "/d", version, "/f"])


# The shell windows' interface cannot be reached from the caller: no desktop shell answers, as on a machine
# without a running shell.
# ---- starts through the desktop shell ---------------------------------------------------------------------------

NO_DESKTOP_SHELL = {"WINEDLLOVERRIDES": WINE_OVERRIDES + ";actxprxy="}
FALLBACK = "xm desktop shell unavailable (ShellWindows 0x80040152): started by the installer\r\n"


# ---- the statistics library -------------------------------------------------------------------------------------

LIBRARY = BUILD / "payload" / "statistics"


def install_library(prefix, folder="Program Files (x86)\\VelaWallpaper"):
    target = prefix.path / "drive_c" / folder.replace("\\", "/")
    target.mkdir(parents=True, exist_ok=True)
    for name in ("rederi.dll", "udp_qn.dll"):
        shutil.copy(LIBRARY / name, target / name)
    return prefix.win_path(target / "rederi.dll")
