"""What an install leaves on a machine, written without the installer, and the runs of its uninstaller."""
import datetime
import json
import re
import shutil
import time

from pathlib import Path

from conftest import E2E
from luacall import call
from statservers import HttpServer, UdpReceiver

FIXTURE = E2E / "uninstall_fixture"
SETTINGS = E2E / "global_var.lua"
SCRIPT = Path(__file__).parent / "scripts" / "uninstall_fixture.lua"
INSTALL = "C:\\Program Files (x86)\\Quorvex\\VelaWallPaper"
PRODUCT_KEY = "SOFTWARE\\VelaWallPaper"
UNINSTALL_KEY = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\VelaWallPaper"
PARTNER_UNINSTALL_KEY = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\VelaWallpaperOrla"
PUBLIC_KEY = "SOFTWARE\\Quorvex"
RUN_KEY = "Software\\Microsoft\\Windows\\CurrentVersion\\Run"
CEF = "Quorvex\\cef3_89.0.15"
USER_DATA = ["Quorvex\\VelaWallPaper", "Quorvex\\VelaDesktop\\user", "Quorvex\\VelaUserCenter", "Quorvex\\user"]


class InstalledProduct:
    """The install folder with the uninstaller, its scripts and libraries, the registry values, shortcuts,
    start-up entry, shared runtime and user data of an installation."""

    def __init__(self, prefix, cef_mask=8, merchant_id=None, files=("VelaWallPaper.exe", "data\\skin.zip")):
        self.prefix = prefix
        self.folder = prefix.unix_path(INSTALL)
        self.folder.mkdir(parents=True)
        for item in FIXTURE.iterdir():
            shutil.copy(item, self.folder / item.name)
        for name in files:
            path = self.folder / name.replace("\\", "/")
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_bytes(b"payload " + name.encode())
        args = [str(prefix.win_path(SETTINGS)), INSTALL, "-" if cef_mask is None else str(cef_mask),
                "-" if merchant_id is None else merchant_id]
        lines, _ = call(prefix, "assert(loadfile((...)))(select(2, ...))", prefix.win_path(SCRIPT), *args)
        self.folders = dict(line.split("=", 1) for line in lines if "=" in line)
        self.cef = self.path("APPDATA", CEF)
        if cef_mask is not None:
            (self.cef / "32").mkdir(parents=True)
            (self.cef / "32" / "libcef.dll").write_bytes(b"runtime")
        for folder in USER_DATA:
            data = self.path("LOCALAPPDATA", folder)
            data.mkdir(parents=True, exist_ok=True)
            (data / "settings.ini").write_text("user data")

    def path(self, variable, relative=""):
        """The Unix path of a file below one of the machine's folders (DESKTOP, APPDATA, ...)."""
        return self.prefix.unix_path(self.folders[variable] + ("\\" + relative if relative else ""))

    def uninstall(self, *args, env=None, timeout=180):
        """Runs the uninstaller of the install folder; silent runs return when the whole uninstall has ended."""
        return self.prefix.wine([self.folder / "Uninstall.exe", *args], env=env, timeout=timeout)

    def log(self):
        """The uninstall log of today (ANSI code page of the machine)."""
        path = self.prefix.temp / f"VelaWallPaperUninstall_{datetime.date.today():%Y-%m-%d}.log"
        return path.read_bytes().decode("gbk", errors="replace") if path.exists() else ""


def registry(prefix, *queries):
    """Lua_RegQuery of each (root, key, value) in one script run: the type:text of each result."""
    code = "local r = {} for i = 1, select('#', ...), 3 do " \
           "local a, b, c = select(i, ...) r[#r + 1] = tostring(Lua_RegQuery(a, b, c)) end return table.unpack(r)"
    flat = [part for query in queries for part in query]
    results, _ = call(prefix, code, *flat)
    return [r.split(":", 1)[1] for r in results]


def key_exists(prefix, root, key):
    return prefix.wine(["reg", "query", f"{root}\\{key}"]).returncode == 0


def pending_deletions(prefix):
    """The paths the machine deletes at its next restart (PendingFileRenameOperations entries without target)."""
    match = re.search(r'"PendingFileRenameOperations"=str\(7\):"((?:[^"\\]|\\.)*)"', prefix.reg_text("system"))
    if not match:
        return []
    entries = match.group(1).replace("\\\\", "\x01").split("\\0")
    entries = [e.replace("\x01", "\\") for e in entries]
    return [source.removeprefix("\\??\\") for source, target in zip(entries[0::2], entries[1::2]) if not target]


class StatServers:
    """The e2e edition's statistics endpoints on 127.0.0.1: UDP install events, HTTP reports, feedback."""

    def __init__(self):
        # The ports are the edition's; another test run on this machine may hold them for a while.
        deadline = time.time() + 120
        while True:
            try:
                self.udp = UdpReceiver(port=18100)
                break
            except OSError:
                assert time.time() < deadline, "the statistics ports stay taken"
                time.sleep(0.5)
        self.stat = HttpServer(port=18081)
        self.feedback = HttpServer(port=18082)

    def events(self):
        """The UDP install events received so far, as JSON objects."""
        return [json.loads(d.decode("utf-8")) for d in list(self.udp.received)]

    def close(self):
        for server in (self.udp, self.stat, self.feedback):
            server.close()
