"""The install log in the temp folder: today's dated file, pruning of other days, no log without a temp folder, a temp
folder outside the ANSI code page."""
import datetime

from conftest import HOOKS, installer, run
from machinestate import install_log
from uninstallstate import InstalledProduct

RECORD = installer("e2e_record")


def test_todays_log_is_kept_and_appended_and_other_days_are_pruned(prefix):
    temp = prefix.temp
    temp.mkdir(parents=True, exist_ok=True)
    today = datetime.date.today()
    yesterday = today - datetime.timedelta(days=1)
    today_log = temp / f"VelaWallPaperInstall_{today:%Y-%m-%d}.log"
    today_log.write_bytes(b"earlier run\n")
    files = {
        f"VelaWallPaperInstall_{yesterday:%Y-%m-%d}.log": False,
        "VelaWallPaperInstall_anything": False,
        "VelaWallPaperInstall.log": False,            # the undated path is removed at every start
        "myVelaWallPaperInstall_1.log": True,
        "VelaWallPaperInstallX.log": True,
        "other.txt": True,
    }
    for name in files:
        (temp / name).write_text("x")
    result = run(prefix, RECORD, ["/InstallSlience", "true"])
    assert result.hook_names == HOOKS
    assert today_log.read_bytes().startswith(b"earlier run\n")
    for name, kept in files.items():
        assert (temp / name).exists() == kept, name


def test_unwritable_temp_folder_gives_no_log_and_no_box(prefix):
    blocker = prefix.path / "drive_c" / "blocked"
    blocker.write_text("a file where the temp folder's parent should be")
    for name in ("TEMP", "TMP"):
        prefix.wine(["reg", "add", "HKCU\\Environment", "/v", name, "/d", "C:\\blocked\\temp", "/f"])
    prefix.server("-w")
    result = run(prefix, RECORD, ["/InstallSlience", "true"], timeout=60)  # a box would block until the timeout
    assert result.code == 0
    assert result.hook_names == HOOKS
    assert not list((prefix.path / "drive_c").rglob("VelaWallPaperInstall*"))
    # spdlog's own text reaches the debugger (without the "xm " prefix).
    assert any("VelaWallPaperInstall_" in line and not line.startswith("xm ") for line in result.trace)


def test_temp_folder_outside_the_ansi_code_page_gets_both_logs(prefix):
    # Under zh_CN (code page 936) the emoji has no ANSI form.
    temp = prefix.path / "drive_c" / "Temp😀"
    temp.mkdir()
    for name in ("TEMP", "TMP"):
        prefix.wine(["reg", "add", "HKCU\\Environment", "/v", name, "/d", "C:\\Temp😀", "/f"])
    prefix.server("-w")
    result = run(prefix, RECORD, ["/InstallSlience", "true"])
    assert result.hook_names == HOOKS
    assert "StatModule Init:" in install_log(prefix, folder=temp)
    product = InstalledProduct(prefix)
    assert product.uninstall("/S").returncode == 0
    assert "uninstall finished" in install_log(prefix, "VelaWallPaperUninstall", folder=temp)
