#!/usr/bin/env python3
"""The Wine test machine shared by the tests and the demo (tests/demo.py).

One Xvfb display, one golden prefix per build tree and Windows architecture (fonts, unmanaged windows, real user
folders, zh_CN locale; 64-bit, and 32-bit for the scenarios that run on both), and a fresh copy of it for every
scenario, so that no scenario sees another's files or registry.

    winemachine.py run BUILD_DIR -- COMMAND...     run COMMAND with the machine's environment (ctest)
"""
import fcntl
import getpass
import hashlib
import inspect
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from pathlib import Path

WINE_OVERRIDES = "mscoree,mshtml=;winemenubuilder.exe=d"
ARCHES = ("win64", "win32")  # Wine's names of a 64-bit and a 32-bit Windows
USER_FOLDERS = ("Desktop", "Documents", "Downloads", "Music", "Pictures", "Videos", "Templates")
# Only the big system folders stay hard-linked to the golden prefix; everything a program may write is copied.
SHARED_FOLDERS = ("drive_c/windows/system32", "drive_c/windows/syswow64", "drive_c/windows/winsxs",
                  "drive_c/windows/Microsoft.NET", "drive_c/windows/mono")
FONTS_REG = r"""Windows Registry Editor Version 5.00

[HKEY_CURRENT_USER\Software\Wine\Fonts\Replacements]
"微软雅黑"="WenQuanYi Micro Hei"
"Microsoft YaHei"="WenQuanYi Micro Hei"
"SimSun"="WenQuanYi Micro Hei"
"宋体"="WenQuanYi Micro Hei"
"SimHei"="WenQuanYi Micro Hei"
"黑体"="WenQuanYi Micro Hei"

[HKEY_CURRENT_USER\Software\Wine\X11 Driver]
"Managed"="N"
"""


class Display:
    """An Xvfb server on a free display number, stopped by its PID."""

    def __init__(self):
        # Several machines may start at once: a number another one took first is given up for the next.
        for number in range(90 + os.getpid() % 200, 400):
            if Path(f"/tmp/.X{number}-lock").exists() or Path(f"/tmp/.X11-unix/X{number}").exists():
                continue
            self.number, self.name = number, f":{number}"
            self.process = subprocess.Popen(
                ["Xvfb", self.name, "-noreset", "-nolisten", "tcp", "-screen", "0", "1280x1024x24"],
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            socket = Path(f"/tmp/.X11-unix/X{number}")
            deadline = time.time() + 15
            while not socket.exists() and self.process.poll() is None and time.time() < deadline:
                time.sleep(0.05)
            if socket.exists() and self.process.poll() is None:
                return
            self.stop()
        raise RuntimeError("Xvfb did not start")

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()


def reg_unescape(text):
    """The data of a quoted .reg string: \\\\, \\" and \\0 (Wine also writes \\xHHHH for other characters)."""
    out, i = [], 0
    while i < len(text):
        c = text[i]
        if c == "\\" and i + 1 < len(text):
            n = text[i + 1]
            if n == "0":
                out.append("\0")
                i += 2
                continue
            if n == "x":
                digits = re.match(r"[0-9a-fA-F]{1,4}", text[i + 2:])
                out.append(chr(int(digits.group(0), 16)))
                i += 2 + len(digits.group(0))
                continue
            out.append(n)
            i += 2
            continue
        out.append(c)
        i += 1
    return "".join(out)


def _reg_value(data):
    """One value of a .reg file: text, REG_DWORD as int, REG_BINARY as bytes, other kinds as (kind, bytes)."""
    if data.startswith('"'):
        return reg_unescape(data[1:-1])
    if data.startswith("dword:"):
        return int(data[6:], 16)
    kind, _, hexes = data.partition(":")
    raw = bytes(int(h, 16) for h in hexes.replace("\\", "").replace(" ", "").split(",") if h)
    return raw if kind == "hex" else (kind, raw)


class _Process:
    """A program started under Wine with its output in temporary files."""

    def __init__(self, command, env):
        self.out = tempfile.TemporaryFile()
        self.err = tempfile.TemporaryFile()
        self.process = subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL, stdout=self.out, stderr=self.err)

    def finish(self, timeout=120):
        try:
            code = self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            raise
        self.out.seek(0)
        self.err.seek(0)
        result = subprocess.CompletedProcess(self.process.args, code, self.out.read(), self.err.read())
        self.out.close()
        self.err.close()
        return result


class Prefix:
    """One Windows machine: a Wine prefix with its own wineserver."""

    def __init__(self, path, display, locale="zh_CN.UTF-8", arch="win64"):
        self.path = Path(path)
        self.display = display
        self.locale = locale
        self.arch = arch
        self.user = getpass.getuser()

    @property
    def program_files(self):
        """Where a 32-bit program's %ProgramFiles% points: the x86 folder of a 64-bit Windows, else the only one."""
        return "C:\\Program Files (x86)" if self.arch == "win64" else "C:\\Program Files"

    def env(self, extra=None):
        env = dict(os.environ)
        env.update(WINEPREFIX=str(self.path), WINEARCH=self.arch, WINEDEBUG="-all", WINEDLLOVERRIDES=WINE_OVERRIDES,
                   DISPLAY=self.display.name, LANG=self.locale, LC_ALL=self.locale)
        env.update(extra or {})
        return env

    # Paths: C: is the prefix's drive_c, every other Unix path is reached through Z:.
    def win_path(self, unix_path):
        unix_path = Path(unix_path).resolve()
        drive_c = (self.path / "drive_c").resolve()
        if unix_path == drive_c or drive_c in unix_path.parents:
            return "C:\\" + str(unix_path.relative_to(drive_c)).replace("/", "\\").lstrip(".")
        return "Z:" + str(unix_path).replace("/", "\\")

    def unix_path(self, win_path):
        assert win_path[:2].upper() == "C:", win_path
        parts = [p for p in win_path[2:].replace("\\", "/").split("/") if p]
        return self.path.joinpath("drive_c", *parts)

    @property
    def temp(self):
        """The user's temp folder (Wine 8 keeps it directly in the profile)."""
        profile = self.path / "drive_c" / "users" / self.user
        return next((p for p in (profile / "Temp", profile / "AppData" / "Local" / "Temp") if p.is_dir()),
                    profile / "Temp")

    def reg_text(self, hive="system"):
        """The text of one registry file (system.reg: HKLM, user.reg: HKCU), after the server wrote it out."""
        self.server("-w")
        return (self.path / f"{hive}.reg").read_text(encoding="utf-8", errors="replace")

    def reg_values(self, key, view=32):
        """Name -> value of one key (str, int for REG_DWORD, bytes for REG_BINARY, (kind, bytes) otherwise);
        None when the key does not exist. `key` starts with HKLM or HKCU."""
        out = self.path / "drive_c" / "export.reg"
        out.unlink(missing_ok=True)
        result = self.wine(["reg", "export", key, self.win_path(out), "/y", f"/reg:{view}"])
        if result.returncode != 0 or not out.exists():
            return None
        text = out.read_bytes().decode("utf-16")
        out.unlink()
        # The first section is the key itself; its subkeys follow in sections of their own.
        section = text.split("\r\n\r\n")[1] if "\r\n\r\n" in text else ""
        lines = section.replace("\\\r\n  ", "").splitlines()[1:]
        values = {}
        for line in lines:
            match = re.match(r'^(@|"(?:[^"\\]|\\.)*")=(.*)$', line)
            if match:
                name = "" if match.group(1) == "@" else reg_unescape(match.group(1)[1:-1])
                values[name] = _reg_value(match.group(2))
        return values

    def wine(self, args, env=None, timeout=120):
        """Runs a program to its end; output goes through files, since Wine's own background processes
        inherit pipes and would keep them open."""
        process = self.popen(args, env)
        return process.finish(timeout)

    def popen(self, args, env=None):
        return _Process(["wine", *map(str, args)], self.env(env))

    def server(self, *args):
        subprocess.run(["wineserver", *args], env=self.env(), timeout=120, check=False)

    def stop(self):
        self.server("-k")


def _setup_golden(prefix):
    """wineboot, real user folders, fonts and unmanaged windows (the steps hashed into the golden stamp)."""
    result = subprocess.run(["wineboot", "-i"], env=prefix.env(), capture_output=True, timeout=300)
    if result.returncode != 0:
        raise RuntimeError("wineboot failed: " + result.stderr.decode(errors="replace")[-2000:])
    prefix.server("-w")
    users = prefix.path / "drive_c" / "users" / prefix.user
    for name in USER_FOLDERS:
        folder = users / name
        if folder.is_symlink():
            folder.unlink()
        folder.mkdir(parents=True, exist_ok=True)
    reg = prefix.path / "pym-fonts.reg"
    reg.write_bytes(b"\xff\xfe" + FONTS_REG.replace("\n", "\r\n").encode("utf-16-le"))
    prefix.wine(["regedit", "/S", prefix.win_path(reg)], timeout=120)
    prefix.server("-w")
    reg.unlink()


class Machine:
    """The machine of one test process: a display, the golden prefix, and fresh prefixes made from it.

    Several machines may share one build tree at once (the workers of a parallel run, a demo beside the tests):
    the golden prefix is made by the first under a lock and only read afterwards, and each machine keeps its
    scenarios in a folder of its own, named by a live process id, removed when it closes (or, should the
    process have died without closing, by the next machine that starts)."""

    def __init__(self, root, arches=("win64",)):
        self.root = Path(root).resolve()
        self.root.mkdir(parents=True, exist_ok=True)
        # A launcher that cleans up after this process (tests/netns.py) names the folder; else the process id does.
        self.scratch = Path(os.environ.get("PYM_SCRATCH") or self.root / "scenarios" / str(os.getpid()))
        _sweep_dead(self.root / "scenarios")
        self.display = Display()
        self.goldens = {}
        try:
            for arch in arches:
                self._golden_of(arch)
        except BaseException:
            self.display.stop()
            raise
        shutil.rmtree(self.scratch, ignore_errors=True)
        self.scratch.mkdir(parents=True, exist_ok=True)
        self.count = 0

    def _golden_of(self, arch):
        """The golden prefix of one architecture, made on first use (under the lock every machine takes)."""
        if arch not in self.goldens:
            with _locked(self.root / "golden.lock"):
                self.goldens[arch] = self._golden(arch)
        return self.goldens[arch]

    def _golden(self, arch):
        """The golden prefix, made anew when its recipe changed or when anything shared with the scenarios
        through hard links was written (the scenarios must never change it; this catches one that did)."""
        wine_version = subprocess.run(["wine", "--version"], capture_output=True, text=True).stdout.strip()
        recipe = hashlib.sha256((wine_version + inspect.getsource(_setup_golden) + FONTS_REG).encode()).hexdigest()
        name = "golden" if arch == "win64" else f"golden-{arch}"
        path = self.root / name
        stamp_file = self.root / f"{name}.stamp"
        if path.is_dir() and stamp_file.exists() and stamp_file.read_text() == f"{recipe} {_shared_digest(path)}":
            return path
        shutil.rmtree(path, ignore_errors=True)
        stamp_file.unlink(missing_ok=True)
        _setup_golden(Prefix(path, self.display, arch=arch))
        stamp_file.write_text(f"{recipe} {_shared_digest(path)}")
        return path

    @property
    def golden(self):
        return self._golden_of("win64")

    def fresh(self, name=None, locale="zh_CN.UTF-8", arch="win64"):
        """A new machine: hard links to the golden system folders, real copies of everything else."""
        golden = self._golden_of(arch)
        self.count += 1
        path = self.scratch / (name or f"s{self.count}")
        shutil.rmtree(path, ignore_errors=True)
        path.mkdir()
        for entry in golden.iterdir():
            if entry.name != "drive_c":
                subprocess.run(["cp", "-a", str(entry), str(path / entry.name)], check=True)
        _copy_tree(golden / "drive_c", path / "drive_c", golden)
        return Prefix(path, self.display, locale, arch)

    def close(self, keep=False):
        """Stops the display and removes this machine's scenarios; `keep` moves them to a folder of their own
        under kept/ instead, for inspection. Returns where they were kept."""
        self.display.stop()
        if keep:
            kept = self.root / "kept" / self.scratch.name
            shutil.rmtree(kept, ignore_errors=True)
            kept.parent.mkdir(exist_ok=True)
            self.scratch.rename(kept)
            return kept
        shutil.rmtree(self.scratch, ignore_errors=True)
        return None


class _locked:
    """An exclusive lock on a file, held for a with-block (the kernel drops it if the process dies)."""

    def __init__(self, path):
        self.path = path

    def __enter__(self):
        self.file = open(self.path, "a")
        fcntl.flock(self.file, fcntl.LOCK_EX)

    def __exit__(self, *exc):
        self.file.close()


def _sweep_dead(scenarios):
    """Removes the scenario folders of machines whose process is gone."""
    if not scenarios.is_dir():
        return
    for folder in scenarios.iterdir():
        if not (folder.name.isdigit() and Path(f"/proc/{folder.name}").exists()):
            shutil.rmtree(folder, ignore_errors=True)


def _shared_digest(golden):
    """A digest of the size, time and mode of every file that scenarios share with the golden prefix."""
    digest = hashlib.sha256()
    for shared in SHARED_FOLDERS:
        for folder, dirs, files in os.walk(golden / shared):
            dirs.sort()
            for name in sorted(files):
                path = os.path.join(folder, name)
                st = os.lstat(path)
                line = f"{os.path.relpath(path, golden)}\0{st.st_size}\0{st.st_mtime_ns}\0{st.st_mode}\n"
                digest.update(line.encode())
    return digest.hexdigest()


def _copy_tree(source, target, golden):
    """Copies a folder, hard-linking the shared system folders and copying the rest."""
    shared = {golden / s for s in SHARED_FOLDERS}
    target.mkdir()
    for entry in source.iterdir():
        dest = target / entry.name
        if entry in shared:
            subprocess.run(["cp", "-al", str(entry), str(dest)], check=True)
        elif entry.is_dir() and not entry.is_symlink():
            if any(s == entry or entry in s.parents for s in shared):
                _copy_tree(entry, dest, golden)
            else:
                subprocess.run(["cp", "-a", str(entry), str(dest)], check=True)
        else:
            subprocess.run(["cp", "-a", str(entry), str(dest)], check=True)


# ---- command line ---------------------------------------------------------------------------------------------

def _run(build_dir, command):
    machine = Machine(Path(build_dir) / "wine")
    prefix = machine.fresh("ctest")
    try:
        # A persistent server spares every test the wait for a lingering one.
        subprocess.run(["wineserver", "-p"], env=prefix.env(), stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=30)
        prefix.wine(["cmd", "/c", "exit"])
        return subprocess.run(command, env=prefix.env()).returncode
    finally:
        prefix.stop()
        machine.close()


def read_trace(path):
    """The lines a tracecap run recorded, unescaped."""
    if not Path(path).exists():
        return []
    lines = []
    for raw in Path(path).read_text(encoding="utf-8", errors="replace").splitlines():
        out, i = [], 0
        while i < len(raw):
            if raw[i] == "\\" and i + 1 < len(raw):
                out.append({"\\": "\\", "r": "\r", "n": "\n"}.get(raw[i + 1], raw[i + 1]))
                i += 2
            else:
                out.append(raw[i])
                i += 1
        lines.append("".join(out))
    return lines


def main(argv):
    if len(argv) >= 4 and argv[1] == "run" and "--" in argv:
        return _run(argv[2], argv[argv.index("--") + 1:])
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
