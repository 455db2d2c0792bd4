"""The example edition's install and uninstall, checked as its own product: for the tests that build it in other
ways (the build, the release archives)."""
import shutil

from conftest import run
from uninstallstate import key_exists

ENTRY = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\SampleWallpaper"


def install_and_uninstall(prefix, setup, uninstaller=None, user_file=False, linked_docs=False):
    """Installs `setup` silently into C:\\Apps, then runs the uninstall entry's program as the system's list of
    programs starts it (silent, waiting for its copy): the files and the entry come and go, a file of the user's
    (`user_file`) keeps its folder, a folder of the user's linked in place of "docs" (`linked_docs`) keeps every file,
    nothing names the product. `uninstaller`: the bytes the installed one must have."""
    assert run(prefix, setup, ["/InstallPath", "C:\\Apps"]).code == 0
    folder = prefix.unix_path("C:\\Apps\\SampleWallpaper")
    installed = sorted(p.relative_to(folder).as_posix() for p in folder.rglob("*"))
    assert {"readme.txt", "docs/guide.txt", "Uninstall.exe", "Uninst.dar0", "Uninst.dar1"} <= set(installed)
    if uninstaller is not None:
        assert (folder / "Uninstall.exe").read_bytes() == uninstaller
    assert key_exists(prefix, "HKLM", ENTRY)
    if user_file:
        (folder / "docs" / "my notes.txt").write_text("mine")
    mine = prefix.path / "drive_c" / "users" / "mine"
    if linked_docs:
        mine.mkdir(parents=True)
        (mine / "guide.txt").write_text("the user's own guide")
        shutil.rmtree(folder / "docs")
        (folder / "docs").symlink_to(mine, target_is_directory=True)

    result = prefix.wine([folder / "Uninstall.exe", "/S", "/Wait"], timeout=120)
    assert result.returncode == 0, result
    assert not key_exists(prefix, "HKLM", ENTRY)
    if user_file:
        assert sorted(p.relative_to(folder).as_posix() for p in folder.rglob("*")) == ["docs", "docs/my notes.txt"]
    elif linked_docs:
        assert (mine / "guide.txt").read_text() == "the user's own guide"
        assert not (folder / "readme.txt").exists() and not (folder / "Uninstall.exe").exists()
    else:
        assert not folder.exists()
    assert [path for path in (prefix.path / "drive_c").rglob("*Vela*")] == []
