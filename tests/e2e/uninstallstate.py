"""What an install leaves on a machine, written without the installer, and the runs of its uninstaller."""
import hashlib
import json
import re
import shutil

from pathlib import Path

from conftest import E2E, TOOLS, wait_for
from luacall import call
from machinestate import INSTALL, install_folder, install_log, reg_values
import uiwindow

FIXTURE = E2E / "uninstall_fixture"
SETTINGS = E2E / "global_var.lua"
SCRIPT = Path(__file__).parent / "scripts" / "uninstall_fixture.lua"
PRODUCT_SCRIPTS = Path(__file__).resolve().parents[2] / "setup" / "pymsetup" / "scripts"
# The product's uninstall chunk as the build compiles it: the standard script library first (CMakeLists.txt).
LIBRARY = ["scope.lua", "record.lua", "removal.lua", "shortcuts.lua", "uninstallentry.lua"]
UNINSTALL_SOURCES = [*(PRODUCT_SCRIPTS / "library" / name for name in LIBRARY), PRODUCT_SCRIPTS / "productcommon.lua",
                     PRODUCT_SCRIPTS / "uninstscript.lua"]
# The uninstaller's plain boxes, the confirmation first: the settings of an edition without the uninstall window.
BOXES = {"global_uninstall_useui": False, "global_uninstall_no_start_prompt": False}
CONFIRMED = {"global_uninstall_no_start_prompt": False}  # the product's settings go straight to the removal
# PYMSE_OnUninstall waits for the test's word before it removes anything.
STARTED, GO = "C:\\removal-started.txt", "C:\\removal-go.txt"
SLOW_REMOVAL = f"""
local removal = PYMSE_OnUninstall
function PYMSE_OnUninstall()
    io.open([[{STARTED}]], "w"):close()
    for _ = 1, 1200 do
        local go = io.open([[{GO}]], "r")
        if go then go:close() break end
        Sleep(100)
    end
    removal()
end
"""
# One set of feedback answers, entered through the dialog or the window, and the report that reaches the feedback
# service for it (the script takes every white space out of the texts).
FEEDBACK_REASONS = (1, 3)
FEEDBACK_SUGGEST = ('好用 "但"\\慢', "第二行")  # two lines
FEEDBACK_CONTACT = " qq 12345 "
FEEDBACK_BODY = ('{"come_from":32772, "content_ids":"1,3", "uninstsuggest":"好用\\"但\\"\\\\慢第二行",'
                 '"contact":"qq12345"}')
PARTNER_UNINSTALL_KEY = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\VelaWallpaperOrla"
CEF = "Quorvex\\cef3_89.0.15"
RECORD = "Uninst.lst"
USER_FILES = {"letter.txt": "dear", "photos/2026/cat.jpg": "meow", "notes/empty-before/.keep": ""}
USER_DATA = ["Quorvex\\VelaWallPaper", "Quorvex\\VelaDesktop\\user", "Quorvex\\VelaUserCenter", "Quorvex\\user"]


class InstalledProduct:
    """The install folder with the uninstaller, its scripts and libraries, the registry values, shortcuts,
    start-up entry, shared runtime and user data of an installation."""

    def __init__(self, prefix, cef_mask=8, merchant_id=None, files=("VelaWallPaper.exe", "data\\skin.zip"),
                 created=True, settings=None, script=""):
        """`settings`: settings the copied settings script changes ({name: value}); `script`: Lua run after the
        uninstall script (hooks that wrap the product's)."""
        self.prefix = prefix
        self.folder = prefix.unix_path(INSTALL)
        self.folder.mkdir(parents=True, exist_ok=not created)
        for item in FIXTURE.iterdir():
            shutil.copy(item, self.folder / item.name)
        if settings:
            lines = "".join(f"{name} = {lua_value(value)}\n" for name, value in settings.items())
            write_chunk(prefix, self.folder / "Uninst.dar0", [SETTINGS], lines)
        if script:
            write_chunk(prefix, self.folder / "Uninst.dar1", UNINSTALL_SOURCES, script)
        for name in files:
            path = self.folder / name.replace("\\", "/")
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_bytes(b"payload " + name.encode())
        # The install record as the install writes it: whether it made the folder, then the files it wrote there.
        written = [item.name for item in FIXTURE.iterdir() if not item.name.startswith("Uninst.dar")] + list(files)
        self.record_lines = [f"created={int(created)}"] + written
        write_record(self.folder, self.record_lines)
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
        """Today's uninstall log."""
        return install_log(self.prefix, "VelaWallPaperUninstall")


def box(prefix, press, *fill):
    """Waits for the uninstaller's next box or dialog, fills it, presses a button, and gives back what it showed."""
    result = prefix.wine([TOOLS / "wintool.exe", "box", "--timeout", "60", "--press", str(press), *fill], timeout=90)
    shown = json.loads(result.stdout.decode("utf-8"))
    assert shown["found"]
    return shown


def feedback_report(servers):
    """The one report the feedback service received."""
    (post,) = servers.feedback.requests
    assert (post.method, post.path) == ("POST", "/api/v1/feedback/add")
    return post.body.decode("utf-8")


def lua_value(value):
    if isinstance(value, bool):
        return "true" if value else "false"
    return repr(value) if isinstance(value, (int, float)) else '"' + str(value).replace('"', '\\"') + '"'


def write_chunk(prefix, chunk, sources, tail):
    """A script copy as an install leaves it (compiled chunk and its SHA-256), made of the sources in order (each in a
    function of its own, as separate files run, its top-level return included) and then `tail`."""
    source = chunk.with_suffix(".lua")
    source.write_text("".join(f";(function(...)\n{s.read_text('utf-8')}\nend)(...)\n" for s in sources) + tail,
                      "utf-8")
    call(prefix, "local src, out = ...; local f = assert(io.open(out, 'wb')); "
                 "f:write(string.dump(assert(loadfile(src)))); f:close()",
         prefix.win_path(source), prefix.win_path(chunk))
    source.unlink()
    chunk.with_name(chunk.name + ".sha256").write_bytes(hashlib.sha256(chunk.read_bytes()).digest())


def write_record(folder, lines, encoding="utf-16-le", mark=b""):
    """Uninst.lst with these lines (CR LF), in the encoding given, after the byte-order mark given."""
    (folder / RECORD).write_bytes(mark + "".join(line + "\r\n" for line in lines).encode(encoding))


def key_exists(prefix, root, key):
    return reg_values(prefix, f"{root}\\{key}") is not None


def reg_value(prefix, root, key, name):
    """One value of a key; None when it or its key is missing."""
    return (reg_values(prefix, f"{root}\\{key}") or {}).get(name)


def machine_state(prefix):
    """Everything of a machine a program can leave behind: the paths below C: (folders end in "/") and the
    registry entries of both hives ("hive:key" alone for a key, "hive:key|line" for a value)."""
    prefix.server("-w")
    root = prefix.path / "drive_c"
    state = {p.relative_to(root).as_posix() + ("/" if p.is_dir() else "") for p in root.rglob("*")}
    for hive in ("system", "user"):
        key = None
        for line in (prefix.path / f"{hive}.reg").read_text("utf-8", errors="replace").splitlines():
            if line.startswith("["):
                key = f"{hive}:{line[1:line.index(']')]}"
                state.add(key)
            elif key and line and not line.startswith("#"):
                state.add(f"{key}|{line}")
    return state


def unexplained(entries, allowed):
    """The entries that no (pattern, reason) of the list explains."""
    return sorted(e for e in entries if not any(re.fullmatch(pattern, e) for pattern, _ in allowed))


def record(folder):
    """The install record's lines: "created=..." first, then the files the install wrote."""
    return (folder / RECORD).read_bytes().decode("utf-16-le").splitlines()


def tree(folder):
    """Every entry below the folder (folders end in "/")."""
    return {p.relative_to(folder).as_posix() + ("/" if p.is_dir() else "") for p in folder.rglob("*")}


def assert_user_files_kept(folder, before):
    assert sorted(before - tree(folder)) == [], "nothing that was there is removed"
    for name, text in USER_FILES.items():
        assert (folder / name).read_text() == text, name


def put_user_files(folder):
    for name, text in USER_FILES.items():
        path = folder / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text)


def documents(prefix):
    return f"C:\\users\\{prefix.user}\\Documents"


def uninstall(prefix, *args):
    return prefix.wine([prefix.unix_path(install_folder(prefix)) / "Uninstall.exe", "/S", *args],
                       timeout=180).returncode


UNINSTALL_CLASS = "CDlgUninstall"


class UninstallWindow(uiwindow.Window):
    """Uninstall.exe of an installed product, started interactive, and its window once it shows."""

    def __init__(self, product, *args):
        self.prefix, self.run = product.prefix, product.prefix.popen([product.folder / "Uninstall.exe", *args])
        # The hand-over to the private copy and the first hook come before the window.
        wait_for(lambda: (uiwindow.query(self.prefix, UNINSTALL_CLASS, "window") or {}).get("visible") == 1,
                 "the window", 90)
        super().__init__(self.prefix, UNINSTALL_CLASS)

    def wait_view(self, name, seconds=60):
        wait_for(lambda: self.shown(name), name, seconds)

    def finish(self, seconds=60):
        return self.run.finish(seconds).returncode

    def skip_to_the_end(self):
        """From the feedback view on: Skip, then Finish on the done view; the run's exit code."""
        self.wait_view("VertUninstFeedbackView")
        self.click("BtnSkip")
        self.wait_view("VertUninstDoneView")
        self.click("BtnFinish")
        return self.finish()
