"""Per-user editions and NSIS's switches: an edition built with scope = "user" asks for no elevation, installs and
uninstalls for the current user alone and leaves the machine's places untouched; a machine edition stays as it was;
an edition with nsis_switches = true installs silently into the folder of /S /D=DIR."""
import re
import shutil
import subprocess

import pytest

from builder import KIT, NATIVE, ROOT, SAMPLE, pymbuild
from conftest import run
from machinestate import install_log, reg_values, script_notes
from peresources import read_resources
from uninstallstate import machine_state, unexplained

SCRIPTS = ROOT / "tests" / "e2e" / "scripts"
ENTRY = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\SampleWallpaper"
RT_MANIFEST = 24
USER = r"users/[^/]+"
# What a run may change besides its own files, and why.
NOISE = [
    (r"system:System\\\\CurrentControlSet\\\\Control\\\\Class\\\\\{4D36E96[8E]-E325-11CE-BFC1-08002BE10318\}.*",
     "Wine's display driver rewrites its device classes (and their time stamps) when a program starts"),
]
STAYS = [
    (USER + r"/Temp/SampleWallpaper(Install|Uninstall)_\d{4}-\d\d-\d\d\.log", "the daily logs, kept for support"),
    (USER + r"/AppData/Local/Programs/", "the user's programs folder, which every per-user program shares"),
    (r"user:Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Uninstall", "the user's list of uninstall entries, "
                                                                                 "kept as every other program's"),
]
# The uninstaller's private copy, still in use while it removes the rest: a per-user uninstall may not schedule
# deletions at the next restart (the machine's list, in HKLM), so it stays in the user's temp folder.
LEFT_IN_TEMP = [(USER + r"/Temp/SampleUninst-[0-9A-F-]+/(Uninstall\.first)?", "the private copy's folder")]


def scope_folder(folder, lines=()):
    """The example edition with the scope tests' scripts and the manifest lines given."""
    shutil.copytree(SAMPLE, folder, ignore=shutil.ignore_patterns("__pycache__"))
    for name in ("instscript.lua", "uninstscript.lua"):
        shutil.copy(SCRIPTS / f"scope_{name}", folder / name)
    manifest = folder / "edition.lua"
    manifest.write_text(manifest.read_text() + "".join(line + "\n" for line in lines))
    return folder


def scope_edition(folder, lines=()):
    """That edition built; the installer's path."""
    built = pymbuild("build", scope_folder(folder, lines), "-q", "-o", folder / "Setup.exe")
    assert built.returncode == 0, built.stderr
    return folder / "Setup.exe"


def execution_level(program):
    """The level the program's application manifest asks for."""
    manifest = read_resources(program)[(RT_MANIFEST, 1)].decode()
    return re.search(r'<requestedExecutionLevel level="(\w+)"', manifest).group(1)


def notes(prefix, name):
    return script_notes(install_log(prefix, name))


def test_a_per_user_edition_installs_and_uninstalls_for_the_user_alone(prefix, tmp_path):
    setup = scope_edition(tmp_path / "edition", ['scope = "user"'])
    assert execution_level(setup) == "asInvoker"
    before = machine_state(prefix)

    assert run(prefix, setup, ["/InstallSlience", "true"]).code == 0
    installed = machine_state(prefix)
    programs = f"C:\\users\\{prefix.user}\\AppData\\Local\\Programs"
    local = programs + "\\SampleWallpaper"
    assert notes(prefix, "SampleWallpaperInstall") == ["scope:user", f"programs:{programs}\\", "folder:" + local]
    folder = prefix.unix_path(local)
    assert {"readme.txt", "docs/guide.txt", "Uninstall.exe", "Uninst.dar0", "Uninst.dar1"} <= \
        {p.relative_to(folder).as_posix() for p in folder.rglob("*")}
    assert execution_level(folder / "Uninstall.exe") == "asInvoker"
    # Nothing of the machine's: no HKLM key or value, nothing in either Program Files folder.
    added = unexplained(installed - before, NOISE + STAYS)
    assert [e for e in added if e.startswith("system:") or e.startswith("Program Files")] == []
    entry = reg_values(prefix, "HKCU\\" + ENTRY)
    assert entry["InstallLocation"] == local
    assert reg_values(prefix, "HKLM\\" + ENTRY) is None

    # The entry's own command, as the system's list of programs starts it.
    uninstall = prefix.unix_path(entry["UninstallString"].strip('"'))
    assert prefix.wine([uninstall, "/S", "/Wait"], timeout=120).returncode == 0
    assert notes(prefix, "SampleWallpaperUninstall") == ["scope:user"]
    after = machine_state(prefix)
    assert unexplained(after - before, NOISE + STAYS + LEFT_IN_TEMP) == []
    assert unexplained(before - after, NOISE) == []


def test_a_machine_edition_asks_for_elevation_and_takes_no_nsis_switch(prefix, tmp_path):
    setup = scope_edition(tmp_path / "edition")
    assert execution_level(setup) == "requireAdministrator"

    # /D= is no option of an edition without nsis_switches: the script's own folder.
    assert run(prefix, setup, ["/InstallSlience", "true", "/D=C:\\Elsewhere"]).code == 0
    programs = prefix.program_files + "\\SampleWallpaper"
    assert notes(prefix, "SampleWallpaperInstall") == \
        ["scope:machine", f"programs:{prefix.program_files}\\", "folder:" + programs]
    assert not prefix.unix_path("C:\\Elsewhere").exists()
    folder = prefix.unix_path(programs)
    assert execution_level(folder / "Uninstall.exe") == "requireAdministrator"
    assert reg_values(prefix, "HKLM\\" + ENTRY)["InstallLocation"] == programs
    assert reg_values(prefix, "HKCU\\" + ENTRY) is None

    assert prefix.wine([folder / "Uninstall.exe", "/S", "/Wait"], timeout=120).returncode == 0
    assert notes(prefix, "SampleWallpaperUninstall") == ["scope:machine"]
    assert reg_values(prefix, "HKLM\\" + ENTRY) is None and not folder.exists()


def test_nsis_switches_install_silently_into_the_folder_given(prefix, tmp_path):
    setup = scope_edition(tmp_path / "edition", ["nsis_switches = true"])
    # As NSIS takes it: /D= last, the folder with its space and no quotes (two words of the line).
    assert run(prefix, setup, ["/S", "/D=C:\\Some", "Folder\\App"]).code == 0
    # The engine's folder rule: the edition's folder name appended.
    folder = "C:\\Some Folder\\App\\SampleWallpaper"
    scope, _, installed = notes(prefix, "SampleWallpaperInstall")
    assert (scope, installed) == ("scope:machine", "folder:" + folder)
    assert (prefix.unix_path(folder) / "readme.txt").is_file()
    assert reg_values(prefix, "HKLM\\" + ENTRY)["InstallLocation"] == folder


@pytest.mark.parametrize("change, message", [
    (["--remove", "24", "1"], "the stub has no application manifest (RT_MANIFEST 1)"),
    (["--set", "24", "1", "plain.manifest"],
     "the stub's application manifest has no requestedExecutionLevel element, or more than one"),
], ids=["no manifest", "no execution level"])
def test_a_stub_whose_manifest_cannot_be_lowered_makes_no_per_user_edition(tmp_path, change, message):
    (tmp_path / "plain.manifest").write_text('<assembly xmlns="urn:schemas-microsoft-com:asm.v1"/>')
    stub = tmp_path / "stub.exe"
    subprocess.run([NATIVE / "pymbuild_restool", KIT / "PymInstallerStub.exe", stub, *change], cwd=tmp_path,
                   check=True, timeout=60)
    folder = scope_folder(tmp_path / "edition", ['scope = "user"'])
    out = tmp_path / "Setup.exe"
    result = pymbuild("build", folder, "-o", out, "--stub", stub)
    assert result.returncode == 1 and f"{stub}: {message}: it cannot make a per-user edition" in result.stderr, \
        result.stderr
    assert not out.exists()
    # The same stub makes a machine edition, whose programs keep the stub's manifest.
    machine = scope_folder(tmp_path / "machine")
    assert pymbuild("build", machine, "-q", "-o", out, "--stub", stub).returncode == 0
