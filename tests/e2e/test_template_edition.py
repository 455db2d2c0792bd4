"""The edition `pymbuild new` makes, on the standard script library: a silent install makes the files, record,
shortcuts and uninstall entry (for all users, or with `scope = "user"` for the current user alone: nothing in HKLM
or Program Files); its uninstall leaves the machine as it was, keeps a file of the user's with its folder and never
follows a link planted in the folder."""
import re
import shutil

import pytest

from builder import PYMBUILD, pymbuild
from conftest import BOTH_ARCHES
from newedition import STAYS, USER, install, uninstall
from uninstallstate import machine_state, record, tree, unexplained

# The company has what a Lua string must escape.
COMPANY = 'Acme "Tools" \\ Ltd.'
# The library's files named as the reference shows.
MANIFEST = """product = { name = "Acme Notes", company = "Acme Ltd.", version = "1.0.0.0" }
output = "AcmeNotesSetup.exe"
local function behind_library(script)
  return { "@pym/scope.lua", "@pym/record.lua", "@pym/removal.lua", "@pym/shortcuts.lua", "@pym/uninstallentry.lua",
           script }
end
scripts = {
  settings = "global_var.lua", install = behind_library("instscript.lua"), uninstall = behind_library("uninstscript.lua"),
}
payload = "payload"
skin = false
names = { install_folder = "AcmeNotes", install_log = "AcmeNotesInstall", uninstall_log = "AcmeNotesUninstall",
  registry_key = "SOFTWARE\\\\AcmeNotes", stat_library = "acmestat.dll", helper_folder = "AcmeNotes",
  instance = "Global\\\\{2F1B0C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D}", startup_value = "AcmeNotes",
  app_window_class = "AcmeNotesWnd", uninstall_folder_prefix = "AcmeUninst-" }
"""


def new_edition(folder, scope="machine"):
    """What `pymbuild new` writes, with a payload folder of the author's added, built."""
    made = pymbuild("new", folder, "--name", "Acme Notes", "--company", COMPANY)
    assert made.returncode == 0, made.stderr
    manifest = folder / "edition.lua"
    text, count = re.subn(r'^scope = "machine"$', f'scope = "{scope}"', manifest.read_text("utf-8"), flags=re.M)
    assert count == 1
    manifest.write_text(text, "utf-8")
    (folder / "payload" / "docs").mkdir()
    (folder / "payload" / "docs" / "guide.txt").write_text("A guide.\r\n")
    result = pymbuild("build", folder, "-q", "-o", folder / "AcmeNotesSetup.exe")
    assert result.returncode == 0, result.stderr
    assert PYMBUILD.exists()
    return folder / "AcmeNotesSetup.exe"


@pytest.fixture(scope="module")
def setup(tmp_path_factory):
    return new_edition(tmp_path_factory.mktemp("new-edition") / "acme")


@pytest.fixture(scope="module")
def user_setup(tmp_path_factory):
    return new_edition(tmp_path_factory.mktemp("new-user-edition") / "acme", scope="user")


@BOTH_ARCHES
def test_template_edition_installs_and_uninstalls_to_the_machine_as_before(prefix, setup):
    before = machine_state(prefix)
    folder = install(prefix, setup, company=COMPANY)
    uninstall(prefix)
    assert not folder.exists()
    after = machine_state(prefix)
    assert unexplained(after - before, STAYS) == []
    assert unexplained(before - after, STAYS) == []


def test_a_per_user_edition_keeps_out_of_the_machines_places(prefix, user_setup):
    before = machine_state(prefix)
    folder = install(prefix, user_setup, scope="user", company=COMPANY)
    during = machine_state(prefix) - before
    display_classes = STAYS[-1:]  # Wine's own rewrite, not the edition's
    assert unexplained([e for e in during if e.startswith("system:")], display_classes) == [], "nothing in HKLM"
    assert [e for e in during if re.match(r"Program Files|ProgramData|users/Public", e)] == []
    uninstall(prefix, scope="user")
    assert not folder.exists()
    after = machine_state(prefix)
    # A per-user uninstaller schedules nothing for the restart (that list lies in HKLM): its private folder stays.
    user_stays = STAYS + [
        (USER + r"/Temp/AcmeNotesUninst-[0-9A-F-]+/Uninstall\.first", "the private copy, in use at its end"),
        # Containers every per-user program shares (a fresh prefix has neither): never removed by one of them.
        (USER + r"/AppData/Local/Programs/", "the user's programs folder"),
        (r"user:Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Uninstall", "the user's list of programs"),
    ]
    assert unexplained(after - before, user_stays) == []
    assert unexplained(before - after, STAYS) == []
    assert unexplained([e for e in after - before if e.startswith("system:")], display_classes) == []


def test_template_installed_over_keeps_one_record_and_still_uninstalls_whole(prefix, setup):
    # The second install finds the first through its entry and installs over it: the record keeps the first's
    # "created" fact and names each file once.
    folder = install(prefix, setup, company=COMPANY)
    first = record(folder)
    assert install(prefix, setup, company=COMPANY) == folder
    assert record(folder) == first
    uninstall(prefix)
    assert not folder.exists()


@pytest.mark.parametrize("case", ["user file", "planted link"])
def test_template_uninstall_keeps_what_the_user_put_there(prefix, setup, case):
    folder = install(prefix, setup, company=COMPANY)
    mine = prefix.path / "drive_c" / "users" / "mine"
    mine.mkdir(parents=True)
    (mine / "guide.txt").write_text("the user's own guide")
    if case == "user file":
        (folder / "docs" / "my notes.txt").write_text("mine")
    else:
        # The recorded docs\guide.txt now lies in the user's folder: removed through the link it would be lost.
        shutil.rmtree(folder / "docs")
        (folder / "docs").symlink_to(mine, target_is_directory=True)
    uninstall(prefix)
    assert (mine / "guide.txt").read_text() == "the user's own guide"
    if case == "user file":
        assert tree(folder) == {"docs/", "docs/my notes.txt"}
    else:
        assert not (folder / "readme.txt").exists() and not (folder / "Uninstall.exe").exists()
        assert not (folder / "Uninst.lst").exists()


@pytest.mark.parametrize("library, listed", [
    (None, "record.lua, removal.lua, scope.lua, shortcuts.lua, uninstallentry.lua"),  # beside the builder
    ("own", "record.lua"),                                                               # --library DIR
])
def test_an_unknown_library_script_is_named_with_what_the_library_has(tmp_path, library, listed):
    folder = tmp_path / "edition"
    folder.mkdir()
    for script in ("global_var.lua", "instscript.lua", "uninstscript.lua"):
        (folder / script).write_text("-- empty\n")
    (folder / "edition.lua").write_text(MANIFEST.replace('"@pym/shortcuts.lua"', '"@pym/shortcut.lua"')
                                        .replace('payload = "payload"\n', ""), "utf-8")
    args = []
    if library:
        (tmp_path / library).mkdir()
        (tmp_path / library / "record.lua").write_text("pym_record = {}\n")
        args = ["--library", tmp_path / library]
    result = pymbuild("build", folder, "-q", "-o", tmp_path / "out.exe", *args)
    assert result.returncode == 1
    # The line of the scripts' key; the install script and the uninstall script each name the file.
    line = next(n for n, text in enumerate(MANIFEST.splitlines(), 1) if "install = behind_library" in text)
    missing = ["scope", "removal", "shortcut", "uninstallentry"] if library else ["shortcut"]
    errors = [f'{folder / "edition.lua"}:{line}: no library script "@pym/{name}.lua" (the library has: {listed})'
              for name in missing] * 2
    assert sorted(result.stderr.splitlines()[:-1]) == sorted(errors)
    assert not (tmp_path / "out.exe").exists()
