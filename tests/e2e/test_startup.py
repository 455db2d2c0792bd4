"""Start-up and run modes of an installer on a clean Wine machine: hooks, options, single instance, listener."""
import datetime

import pytest

from conftest import DEFAULT_MUTEX, HOOKS, TOOLS, Helper, installer, run, start
from machinestate import pending_deletions
import uiwindow

RECORD = installer("e2e_record")


def test_silent_option_runs_the_five_hooks_in_order_and_tidies_up(prefix):
    result = run(prefix, RECORD, ["/InstallSlience", "true"])
    assert result.code == 0
    assert result.hook_names == HOOKS
    before_init, before_install = result.hooks[0], result.hooks[1]
    assert before_init.silent == "nil"  # chosen after the first hook
    assert before_install.silent == "true"
    assert before_install.option_path == before_install.install_path == "C:\\ScriptDefault"
    assert "xm global_ss_install==true ~!\r\n" in result.trace
    assert "xm start ss install!" in result.trace
    assert (prefix.temp / f"VelaWallPaperInstall_{datetime.date.today():%Y-%m-%d}.log").is_file()
    # Nothing of the temp folder is left for the next restart to delete (whatever lies there by then).
    assert not [path for path in pending_deletions(prefix) if "VelaWallPaperInstall" in path]


@pytest.mark.parametrize("args, env, silent", [
    (["/InstallSlience", "true"], {}, True),
    (["/InstallSlience", "TRUE"], {}, False),       # the comparison is case-sensitive
    (["/InstallSlience"], {}, False),
    ([], {}, False),
    ([], {"PYM_TEST_SCRIPT_SILENT": "1"}, True),     # the scripts may ask for silent mode
], ids=["true", "TRUE", "no-value", "absent", "script-asks"])
def test_run_mode_choice(prefix, args, env, silent):
    finish = start(prefix, RECORD, args, env)
    if not silent:
        # Window mode: the install window opens after the first hook; closed from its first view, nothing more runs.
        window = uiwindow.query(prefix, "CDlgInstall", "window")
        assert window and window["visible"] == 1, "no install window"
        prefix.wine([TOOLS / "wintool.exe", "close", "--class", "CDlgInstall"])
    result = finish()
    assert result.code == 0
    assert result.hook_names == (HOOKS if silent else ["BeforeInit"])


# On drive C: (a silent run refuses a folder on a drive the machine does not have).
@pytest.mark.parametrize("value, expected", [
    ("C:\\Apps", "C:\\Apps\\VelaWallpaper"),
    ("C:\\Apps\\VelaWallpaper", "C:\\Apps\\VelaWallpaper"),
    ("C:\\Apps\\VelaWallPaper", "C:\\Apps\\VelaWallPaper"),    # the same name to Windows
    ("C:\\Apps\\velawallpaper", "C:\\Apps\\velawallpaper"),
    ("C:\\My Apps", "C:\\My Apps\\VelaWallpaper"),
    (None, "C:\\ScriptDefault"),
    ("C:\\a/b", "C:\\a\\VelaWallpaper"),             # a '/' ends the value
], ids=["plain", "already-ending", "other-case", "lower-case", "spaces", "no-value", "slash"])
def test_install_path_option(prefix, value, expected):
    args = ["/InstallSlience", "true", "/InstallPath"] + ([value] if value is not None else [])
    result = run(prefix, RECORD, args)
    assert result.hook("BeforeInit").install_path == "C:\\ScriptDefault"
    assert result.hook("BeforeInstall").install_path == expected
    assert result.hook("BeforeInstall").option_path == expected


@pytest.mark.parametrize("value, expected", [("1", "true"), ("1abc", "true"), ("2", "nil"), (None, "nil")])
def test_install_normal_wallpaper_option(prefix, value, expected):
    args = ["/InstallSlience", "true", "/InstallNormalWallPaper"] + ([value] if value is not None else [])
    result = run(prefix, RECORD, args)
    assert result.hook("BeforeInit").start_with_windows == "nil"
    assert result.hook("BeforeInstall").start_with_windows == expected


def test_listener_window_gets_3014_at_the_end_of_a_silent_install(prefix):
    listener = Helper(prefix, "PymListener")
    result = run(prefix, RECORD, ["/InstallListenWnd", str(listener.hwnd), "/InstallSlience", "true"])
    assert result.code == 0
    assert "message 3014 0 0" in listener.close()


def test_listener_that_stopped_answering_does_not_keep_the_installer(prefix):
    listener = Helper(prefix, "PymListener", hang=True)
    try:
        result = run(prefix, RECORD, ["/InstallListenWnd", str(listener.hwnd), "/InstallSlience", "true"], timeout=45)
        assert result.code == 0
        assert result.hook_names == HOOKS
        assert any(line.startswith("xm listener window ") and "did not answer 3014" in line for line in result.trace)
    finally:
        listener.process.process.kill()
        listener.process.finish(30)


def test_listener_value_zero_is_no_listener(prefix):
    listener = Helper(prefix, "PymListener")
    result = run(prefix, RECORD, ["/InstallListenWnd", "0", "/InstallSlience", "true"])
    assert result.hook_names == HOOKS
    assert not any(line.startswith("message") for line in listener.close())


def test_second_start_activates_the_first_window_and_runs_no_hook(prefix):
    first = Helper(prefix, "CDlgInstall", mutex=DEFAULT_MUTEX + "125", minimized=True)
    result = run(prefix, RECORD)
    assert result.code == 0
    assert result.hooks == []
    assert "xm  szObjectName = " + DEFAULT_MUTEX + "125 " in result.trace
    assert "xm CreateAppInstance return true" in result.trace
    # With the silent option it installs anyway.
    assert run(prefix, RECORD, ["/InstallSlience", "true"]).hook_names == HOOKS
    assert "restored" in first.close()


def test_settings_may_name_the_single_instance_object(prefix):
    Helper(prefix, "PymOther", mutex="Local\\PymCustomInstaller")
    result = run(prefix, RECORD, env={"PYM_TEST_MUTEX": "Local\\PymCustomInstaller"})
    assert "xm  szObjectName = Local\\PymCustomInstaller " in result.trace
    assert "xm CreateAppInstance return true" in result.trace
    assert result.hooks == []


@pytest.mark.parametrize("file_name, marker", [("setup@ung.exe", True), ("setup@UNG.exe", False)])
def test_ung_in_the_file_name_creates_the_search_folder(prefix, file_name, marker):
    copy = prefix.path / "drive_c" / file_name
    copy.write_bytes(RECORD.read_bytes())
    result = run(prefix, copy, ["/InstallSlience", "true"])
    assert result.hook_names == HOOKS
    folder = prefix.path / "drive_c" / "users" / prefix.user / "AppData" / "Local" / "Quorvex" / "VelaSearch"
    assert folder.is_dir() == marker


def test_search_folder_is_never_made_through_a_link(prefix):
    # Another program of the user made the maker's folder a link to a folder of its choice.
    elsewhere = prefix.path / "drive_c" / "elsewhere"
    elsewhere.mkdir()
    local = prefix.path / "drive_c" / "users" / prefix.user / "AppData" / "Local"
    local.mkdir(parents=True, exist_ok=True)
    (local / "Quorvex").symlink_to(elsewhere)
    copy = prefix.path / "drive_c" / "setup@ung.exe"
    copy.write_bytes(RECORD.read_bytes())
    result = run(prefix, copy, ["/InstallSlience", "true"])
    assert result.hook_names == HOOKS
    assert list(elsewhere.iterdir()) == []


def test_system_library_planted_beside_the_installer_is_not_loaded(prefix):
    # GDI+ is loaded by bare name at start-up; a gdiplus.dll in the download folder must not be the one.
    folder = prefix.path / "drive_c" / "Downloads"
    folder.mkdir()
    (folder / "setup.exe").write_bytes(RECORD.read_bytes())
    (folder / "gdiplus.dll").write_bytes((TOOLS / "planted.dll").read_bytes())
    overrides = "mscoree,mshtml=;winemenubuilder.exe=d;gdiplus=n,b"
    result = run(prefix, folder / "setup.exe", ["/InstallSlience", "true"], env={"WINEDLLOVERRIDES": overrides})
    assert result.hook_names == HOOKS
    assert not (prefix.path / "drive_c" / "planted.txt").exists()
