"""An edition as `pymbuild new` makes it ("Acme Notes"), installed silently and uninstalled through its entry: the
files, the install record, the desktop's and Start menu's links and the uninstall entry of either scope, and what
the two may leave on a machine, with the reason."""
import datetime
import shutil

from conftest import run
from machinestate import reg_values, shortcut
from uninstallstate import record, tree

ENTRY = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\AcmeNotes"
MEANS = {"Uninstall.exe", "Uninst.dar0", "Uninst.dar1", "Uninst.dar0.sha256", "Uninst.dar1.sha256", "Uninst.lst"}
USER = r"users/[^/]+"
# What an install and uninstall may leave, and why.
STAYS = [
    (r"AcmeNotesSetup\.exe", "the installer, which the test put there"),
    (USER + r"/Temp/AcmeNotes(Install|Uninstall)_\d{4}-\d\d-\d\d\.log", "the daily logs, kept for support"),
    (USER + r"/Temp/AcmeNotesUninst-[0-9A-F-]+/(Uninstall\.first)?", "the uninstaller's private folder, which goes at "
                                                                "the next restart"),
    (r'system:System\\\\CurrentControlSet\\\\Control\\\\Session Manager\|"PendingFileRenameOperations"=.*',
     "the list of those deletions"),
    (r"system:System\\\\CurrentControlSet\\\\Control\\\\Class\\\\\{4D36E96[8E]-E325-11CE-BFC1-08002BE10318\}.*",
     "Wine's display driver rewrites its device classes when a program opens a window"),
]


def places(prefix, scope):
    """Where an install of the scope goes: the registry root, the folder, the desktop's and Start menu's links."""
    drive_c = prefix.path / "drive_c"
    if scope == "user":
        profile = drive_c / "users" / prefix.user
        start_menu = profile / "AppData" / "Roaming" / "Microsoft" / "Windows" / "Start Menu" / "Programs"
        return ("HKCU", f"C:\\users\\{prefix.user}\\AppData\\Local\\Programs\\AcmeNotes",
                {"desktop": profile / "Desktop" / "Acme Notes.lnk",
                 "start_menu": start_menu / "Acme Notes" / "Acme Notes.lnk"})
    return ("HKLM", prefix.program_files + "\\AcmeNotes",
            {"desktop": drive_c / "users" / "Public" / "Desktop" / "Acme Notes.lnk",
             "start_menu": drive_c / "ProgramData" / "Microsoft" / "Windows" / "Start Menu" / "Programs" /
             "Acme Notes" / "Acme Notes.lnk"})


def links(prefix, scope="machine"):
    return places(prefix, scope)[2]


def install(prefix, setup, scope="machine", company="Acme Ltd.", payload=("readme.txt", "licence.txt", "docs/guide.txt")):
    """A silent install into the default folder; its folder, checked for the files (`payload`: the edition's files,
    "/" between folders), record, links and entry."""
    copy = prefix.path / "drive_c" / setup.name
    shutil.copy(setup, copy)
    assert run(prefix, copy, ["/InstallSlience", "true"], timeout=120).code == 0
    root, target, _ = places(prefix, scope)
    folder = prefix.unix_path(target)
    folders = {name.rsplit("/", 1)[0] + "/" for name in payload if "/" in name}
    assert tree(folder) == set(payload) | folders | MEANS
    lines = record(folder)
    assert lines[0] == "created=1"
    assert sorted(lines[1:]) == sorted(["Uninstall.exe", *(name.replace("/", "\\") for name in payload)])
    for place, link in links(prefix, scope).items():
        fields = shortcut(prefix, link)
        assert fields is not None, place
        assert fields["path"].lower() == (target + "\\readme.txt").lower(), place
    uninstaller = target + "\\Uninstall.exe"
    assert reg_values(prefix, root + "\\" + ENTRY) == {
        "DisplayName": "Acme Notes", "DisplayVersion": "1.0.0.0", "Publisher": company,
        "UninstallString": f'"{uninstaller}"', "InstallLocation": target, "DisplayIcon": uninstaller,
        "EstimatedSize": 1024, "NoModify": 1, "NoRepair": 1, "InstallDate": f"{datetime.date.today():%Y%m%d}"}
    return folder


def uninstall(prefix, scope="machine"):
    """The entry's own uninstall command, silent (it waits for its private copy)."""
    root = places(prefix, scope)[0]
    command = reg_values(prefix, root + "\\" + ENTRY)["UninstallString"]
    result = prefix.wine([prefix.unix_path(command.strip('"')), "/S"], timeout=180)
    assert result.returncode == 0, result
    assert reg_values(prefix, root + "\\" + ENTRY) is None
    for place, link in links(prefix, scope).items():
        assert not link.exists(), place
    assert not links(prefix, scope)["start_menu"].parent.exists(), "the Start menu's folder, left empty"
