"""The install script's choices from the installer's file name and command line: first as the start-up hook makes
them (the product's chunks run in pymscript under the marked file name), then what a marked silent install does."""
import shutil
from pathlib import Path

import pytest

from conftest import PYMSCRIPT, installer, run, wait_for
from machinestate import INSTALL, PRODUCT_KEY, RUN_KEY, app_log, reg_values
from product import NAME, desktop, programs

from peresources import read_resources

PRODUCT = installer("e2e_product")
PROBE = Path(__file__).parent / "scripts" / "instscript_probe.lua"
ALL_TRUE = dict(DesktopShortcutChk="true", StartMenuShortcutChk="true", QuickLaunchChk="true",
                ShouldStartWithWindowsChk="true", InstallServer="true")


def before_init(prefix, file_name, args=(), settings=()):
    """The globals after the start-up hook of the product's scripts run by a program called file_name."""
    chunks = prefix.path / "drive_c" / "chunks"
    chunks.mkdir(exist_ok=True)
    resources = read_resources(PRODUCT)
    for name in ("GLOBAL_VAR.LUAC", "INSTSCRIPT.LUAC"):
        (chunks / name).write_bytes(resources[("LUA", name)])
    host = prefix.path / "drive_c" / "Downloads" / file_name
    host.parent.mkdir(exist_ok=True)
    shutil.copy(PYMSCRIPT, host)
    result = prefix.wine([prefix.win_path(host), "--report=stderr", prefix.win_path(PROBE),
                          prefix.win_path(chunks / "GLOBAL_VAR.LUAC"), prefix.win_path(chunks / "INSTSCRIPT.LUAC"),
                          *settings, "--", *args])
    assert result.returncode == 0, result.stderr.decode(errors="replace")
    return dict(line.split("=", 1) for line in result.stdout.decode("utf-8").splitlines())


CASES = [
    # file name, arguments, settings changed → globals expected
    ("VelaWallPaper_4321_x.exe", [], [], {"global_union_id": "4321"}),
    ("velawallpaper_100_a.exe", [], [], {"global_union_id": "100"}),
    ("VelaWallPaper_99_x.exe", [], [], {"global_union_id": "4600"}),
    ("VelaWallPaper_10000_x.exe", [], [], {"global_union_id": "4600"}),
    ("VelaWallPaper_4321.exe", [], [], {"global_union_id": "4600"}),
    ("VelaWallPaper_4321_x_y.exe", [], [], {"global_union_id": "4600"}),
    ("VelaWallPaper_4321_x.exe", [], ["global_disable_analyze_params_from_file_name=true"],
     {"global_union_id": "4600"}),
    ("setup.exe", ["-uid=4444"], [], {"global_union_id": "4444"}),
    ("setup.exe", ["/uid:4445", "-uid:4446"], [], {"global_union_id": "4446"}),
    ("setup.exe", ["-uid=abc"], [], {"global_union_id": "nil"}),
    ("setup.exe", ["/path:C:\\Apps\\Vela"], [], {"global_install_path": "C:\\Apps\\Vela"}),
    ("setup.exe", ['-path="C:\\Apps\\Vela"'], [], {"global_install_path": '"C:\\Apps\\Vela"'}),
    ("setup.exe", ["-Path:C:\\Apps\\Vela"], [], {"global_install_path": INSTALL}),
    ("setup.exe", ["/s"], [], {"global_ss_install": "true", "global_ss_run": "false",
                               "global_show_completewindow": "false"}),
    ("setup.exe", ["-s"], [], {"global_ss_install": "true"}),
    ("setup.exe", ["-S"], [], {"global_ss_install": "false", "global_show_completewindow": "true"}),
    ("setup.exe", ["/s"], ["global_enable_ss_install=false"],
     {"global_ss_install": "false", "global_show_completewindow": "true"}),
    ("setup@st.exe", [], [], {"global_ss_install": "true", "global_ss_run": "true"}),
    ("Setup@STT.exe", [], [], {"global_ss_install": "true", "global_ss_run": "false"}),
    ("setup@st.exe", [], ["global_enable_ss_install=false"], {"global_ss_install": "false"}),
    ("setup.exe", [], ["global_default_ss_install=true"], {"global_ss_install": "true", "global_ss_run": "true"}),
    ("setup@dtc@smc@swc@ssc.exe", ["/s"], [],
     dict(ALL_TRUE, DesktopShortcutChk="false", StartMenuShortcutChk="false", ShouldStartWithWindowsChk="false",
          InstallServer="false")),
    ("setup@dtc@smc@swc@ssc.exe", [], [], ALL_TRUE),  # the markers act only in a silent install
    ("setup@qlc@dto@dtc.exe", ["/s"], [], dict(ALL_TRUE, QuickLaunchChk="false", DesktopShortcutChk="false")),
]


@pytest.mark.parametrize("file_name, args, settings, expected", CASES,
                         ids=[f"{c[0]}{''.join(c[1])}{''.join(c[2])}"[:60] for c in CASES])
def test_file_name_and_command_line(prefix, file_name, args, settings, expected):
    chosen = before_init(prefix, file_name, args, settings)
    assert {name: chosen[name] for name in expected} == expected


def marked_install(prefix, file_name, args=()):
    exe = prefix.path / "drive_c" / "Downloads" / file_name
    exe.parent.mkdir(exist_ok=True)
    shutil.copy(PRODUCT, exe)
    result = run(prefix, exe, list(args), timeout=120)
    assert result.code == 0
    return result


def test_marked_name_installs_silently_with_its_channel_and_starts_the_application(prefix):
    marked_install(prefix, "VelaWallPaper_4321_x-77@st.exe")
    assert (prefix.unix_path(INSTALL) / "VelaWallPaper.exe").is_file()
    for root in ("HKLM", "HKCU"):
        values = reg_values(prefix, f"{root}\\{PRODUCT_KEY}")
        assert (values["UnionId"], values["OEMUnionId"]) == (4321, 77)
    wait_for(lambda: "started" in app_log(prefix), "the installed application")


def test_silent_markers_leave_out_shortcuts_and_start_up(prefix):
    marked_install(prefix, "VelaWallPaper@stt@dtc@smc@swc.exe")
    assert (prefix.unix_path(INSTALL) / "VelaWallPaper.exe").is_file()
    assert not (desktop(prefix) / f"{NAME}.lnk").exists()
    assert not (programs(prefix) / NAME).exists()
    assert "VelaWallpaperAlone" not in (reg_values(prefix, "HKCU\\" + RUN_KEY) or {})
    assert app_log(prefix) == "", "@stt does not start the application"


def test_normal_wallpaper_option_turns_start_up_back_on(prefix):
    marked_install(prefix, "VelaWallPaper@stt@swc.exe", ["/InstallNormalWallPaper", "1"])
    assert "VelaWallpaperAlone" in reg_values(prefix, "HKCU\\" + RUN_KEY)
