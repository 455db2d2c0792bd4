"""What an installation leaves on a Wine machine, read from outside: registry values (through reg export, so
non-ASCII data arrives intact), shell links, paths scheduled for deletion at the next restart, the install log."""
import datetime
import re

from conftest import EDITION, TOOLS, wait_for
from winemachine import reg_unescape

INSTALL = "C:\\Program Files (x86)\\Quorvex\\VelaWallPaper"  # on a 64-bit Windows; install_folder() on either
UNINSTALL_KEY = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\VelaWallPaper"
PRODUCT_KEY = "SOFTWARE\\VelaWallPaper"
PUBLIC_KEY = "SOFTWARE\\Quorvex"
RUN_KEY = "Software\\Microsoft\\Windows\\CurrentVersion\\Run"
APPROVED_KEY = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run"


def install_folder(prefix):
    """The product's default install folder on the prefix's Windows (its 32-bit %ProgramFiles%)."""
    return prefix.program_files + "\\Quorvex\\VelaWallPaper"


def native_key(prefix, key):
    """Where a 32-bit program's HKLM\\SOFTWARE key lies in the machine's own registry view: below Wow6432Node on a
    64-bit Windows, in place on a 32-bit one (which has no Wow6432Node)."""
    if prefix.arch == "win64":
        return re.sub(r"^(HKLM\\SOFTWARE)\\", r"\1\\Wow6432Node\\", key, flags=re.I)
    return key


def reg_values(prefix, key, view=32):
    """Name -> value of one registry key (see Prefix.reg_values); None when the key does not exist."""
    return prefix.reg_values(key, view)


def pending_deletions(prefix):
    """The paths the machine deletes at its next restart (PendingFileRenameOperations entries with no target)."""
    match = re.search(r'^"PendingFileRenameOperations"=str\(7\):"(.*)"$', prefix.reg_text("system"), re.M)
    if not match:
        return []
    parts = reg_unescape(match.group(1)).split("\0")
    pairs = zip(parts[0::2], parts[1::2])
    return [source.removeprefix("\\??\\") for source, target in pairs if source and not target]


def shortcut(prefix, link):
    """path/args/desc/dir of a shell link, read inside the machine; None when the link does not exist."""
    if not link.exists():
        return None
    out = prefix.path / "drive_c" / "lnk.txt"
    prefix.wine([TOOLS / "proctool.exe", "lnk", "--file", prefix.win_path(link), "--out", prefix.win_path(out)])
    fields = dict(line.split("=", 1) for line in out.read_text("utf-8").splitlines() if "=" in line)
    out.unlink()
    return fields


def install_log(prefix, name=EDITION["PYM_INSTALL_LOG_NAME"], folder=None):
    """Today's install log in the temp folder (or `folder`), in the ANSI code page of the machine: GBK."""
    path = (folder or prefix.temp) / f"{name}_{datetime.date.today():%Y-%m-%d}.log"
    return path.read_bytes().decode("gbk", errors="replace") if path.exists() else ""


def script_notes(log):
    """The texts the scripts wrote to the log, in order."""
    return re.findall(r"\] log:(.*?)\r?$", log, re.M)


def app_data(prefix):
    """The demo application's per-user folder: its app.log and state.ini."""
    return prefix.path / "drive_c" / "users" / prefix.user / "AppData" / "Local" / "Quorvex" / "VelaWallPaper"


def app_log(prefix):
    """What the demo application noted of its life ("started <arguments>", ...); empty when it never ran."""
    log = app_data(prefix) / "app.log"
    return log.read_text("utf-8") if log.exists() else ""


def start_application(prefix):
    """The installed application started from the Start menu's arguments, once it runs."""
    app = prefix.popen([prefix.unix_path(install_folder(prefix)) / "VelaWallPaper.exe", "/menu"])
    wait_for(lambda: "started" in app_log(prefix), "the installed application")
    return app
