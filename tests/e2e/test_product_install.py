"""The product's silent installation on a clean machine, asserted from outside: the payload tree and the uninstall
scripts, the registry list, the shared browser runtime, shortcuts and the start-up entry, the install log's
stages, the listener's notice and the install report on the statistics servers; then an install over it."""
import datetime
import hashlib

import pytest

from conftest import BOTH_ARCHES, Helper, installer, run
from machinestate import (APPROVED_KEY, INSTALL, PRODUCT_KEY, PUBLIC_KEY, RUN_KEY, UNINSTALL_KEY, install_folder,
                          install_log, native_key, reg_values, script_notes, shortcut, start_application)

from peresources import read_resources

PRODUCT = installer("e2e_product")
NAME = "Vela壁纸"
STAGES = ["1", "2", "2.0", "3", "4", "5", "6", "7", "8", "11", "12", "14", "15", "16", "17"]
PAYLOAD = {"VelaWallPaper.exe", "func_helper.dll", "rederi.dll", "udp_qn.dll", "Uninstall.exe"}


def appdata(prefix):
    return f"C:\\users\\{prefix.user}\\AppData\\Roaming"


def programs(prefix):
    return prefix.path / "drive_c" / "ProgramData" / "Microsoft" / "Windows" / "Start Menu" / "Programs"


def desktop(prefix):
    return prefix.path / "drive_c" / "users" / prefix.user / "Desktop"


def install(prefix, args=("/InstallSlience", "true"), exe=PRODUCT, env=None):
    result = run(prefix, exe, list(args), env=env, timeout=120)
    assert result.code == 0
    return result


def expected_registry(install_path=INSTALL, union_id=4600, oem_id=4001):
    app = install_path + "\\VelaWallPaper.exe"
    product = {"AppPath": install_path, "UnionId": union_id, "OEMUnionId": oem_id, "OemID": 1, "UserID": b"\0"}
    return {
        "HKLM\\" + PRODUCT_KEY: product,
        "HKCU\\" + PRODUCT_KEY: dict(product, DisplayVersion="5.0.1.28", wpupdate=1, VELAWALLPAPERALONE_APP_ID=10005),
        "HKLM\\" + UNINSTALL_KEY: {
            "DisplayIcon": app, "DisplayName": NAME, "DisplayVersion": "5.0.1.28",
            "EstimatedSize": 178670,  # 182958560 / 1024 = 178670.47, to the nearest whole number
            "NoModify": 1, "NoRepair": 1, "Publisher": "Quorvex Technology Co., Ltd.",
            "UninstallString": f'"{install_path}\\Uninstall.exe"', "InstallLocation": install_path,
            "InstallDate": f"{datetime.date.today():%Y%m%d}"},
    }


def assert_product_installed(prefix, install_path=INSTALL):
    """What an install of the product with every option leaves on the machine, from the install folder on."""
    folder = prefix.unix_path(install_path)
    assert prefix.unix_path("C:\\Program Files (x86)").exists() == (prefix.arch == "win64")
    # The payload without its browser runtime (moved out), the two uninstall scripts with their digests, and the
    # install record.
    copies = {"Uninst.dar0": "GLOBAL_VAR.LUAC", "Uninst.dar1": "UNINSTSCRIPT.LUAC"}
    assert {p.name for p in folder.iterdir()} == \
        PAYLOAD | set(copies) | {c + ".sha256" for c in copies} | {"Uninst.lst"}
    resources = read_resources(PRODUCT)
    for copy, chunk in copies.items():
        assert (folder / copy).read_bytes() == resources[("LUA", chunk)]
        assert (folder / (copy + ".sha256")).read_bytes() == hashlib.sha256(resources[("LUA", chunk)]).digest()

    for key, values in expected_registry(install_path).items():
        assert reg_values(prefix, key) == values, key
        assert reg_values(prefix, native_key(prefix, key), view=64) == values, key  # where the 32-bit view lies
    # A 32-bit Windows has no Wow6432Node: there the keys lie in place.
    assert (reg_values(prefix, "HKLM\\SOFTWARE\\Wow6432Node", view=64) is not None) == (prefix.arch == "win64")
    assert reg_values(prefix, "HKCU\\" + RUN_KEY)["VelaWallpaperAlone"] == \
        f'"{install_path}\\VelaWallpaper.exe" /startup system /s'

    runtime = f"{appdata(prefix)}\\Quorvex\\cef3_89.0.15"
    assert (prefix.unix_path(runtime) / "32" / "libcef.dll").is_file()
    assert reg_values(prefix, "HKCU\\" + PUBLIC_KEY) == {"VELAWALLPAPERALONE_APP_ID": 10005, "CefPath": runtime,
                                                         "CefRegister": 8}

    app = f"{install_path}\\VelaWallPaper.exe"
    menu = programs(prefix) / NAME
    for link, target, args in [(menu / f"{NAME}.lnk", app, "/menu"),
                               (menu / f"卸载{NAME}.lnk", f"{install_path}\\Uninstall.exe", ""),
                               (desktop(prefix) / f"{NAME}.lnk", app, "")]:
        fields = shortcut(prefix, link)
        assert fields is not None, link
        assert (fields["path"], fields["args"], fields["dir"]) == (target, args, install_path), link


@BOTH_ARCHES
def test_first_silent_install(prefix, servers):
    # A start-up entry the user once turned off: installing with the start-up option clears the mark.
    prefix.wine(["reg", "add", "HKCU\\" + APPROVED_KEY, "/v", "VelaWallpaperAlone", "/t", "REG_BINARY",
                 "/d", "030000000000000000000000", "/f"])
    listener = Helper(prefix, "PymListener")
    result = install(prefix, ["/InstallSlience", "true", "/InstallListenWnd", str(listener.hwnd)])
    assert "message 3014 0 0" in listener.close()

    assert_product_installed(prefix, install_folder(prefix))
    assert "VelaWallpaperAlone" not in (reg_values(prefix, "HKCU\\" + APPROVED_KEY) or {})

    notes = script_notes(install_log(prefix))
    assert [n.removeprefix("PYMSE_OnInstall_") for n in notes if n.startswith("PYMSE_OnInstall_")] == STAGES
    assert "script_version:1.0.2.57" in notes
    assert "cover install!!!" not in notes

    (event,) = servers.install_events()
    assert (event["event"], event["kind"]) == ("install", 1)
    posts = [r for r in servers.http.wait_for(1) if r.path == "/api/InstallStat"]
    assert len(posts) == 1 and posts[0].method == "POST"
    assert result.trace, "the installer traced its steps"


@BOTH_ARCHES
@pytest.mark.parametrize("stored, kept", [(4710, True), (4999, False)], ids=["other-channel", "reserved-4999"])
def test_install_over_an_earlier_one(prefix, servers, stored, kept):
    install(prefix, ["/InstallSlience", "true"])
    for root in ("HKLM", "HKCU"):
        for value in ("UnionId", "OEMUnionId"):
            prefix.wine(["reg", "add", f"{root}\\{PRODUCT_KEY}", "/v", value, "/t", "REG_DWORD", "/d", str(stored),
                         "/f", "/reg:32"])
    # Another product uses the runtime too; a file of the registered runtime shows it is not replaced.
    prefix.wine(["reg", "add", "HKCU\\" + PUBLIC_KEY, "/v", "CefRegister", "/t", "REG_DWORD", "/d", "2", "/f"])
    runtime = prefix.unix_path(f"{appdata(prefix)}\\Quorvex\\cef3_89.0.15")
    (runtime / "32" / "in-use.txt").write_text("kept")
    app = start_application(prefix)

    install(prefix, ["/InstallSlience", "true"])
    app.finish(30)  # raises while the application still runs: the install ended it

    union = 4600 if not kept else stored
    oem = 4001 if not kept else stored
    for key, values in expected_registry(install_folder(prefix), union_id=union, oem_id=oem).items():
        assert reg_values(prefix, key) == values, key
    public = reg_values(prefix, "HKCU\\" + PUBLIC_KEY)
    assert public["CefRegister"] == 10, "only this product's bit is added"
    assert (runtime / "32" / "in-use.txt").read_text() == "kept"
    assert not (prefix.unix_path(install_folder(prefix)) / "cef3_89.0.15").exists(), "the payload's copy is deleted"
    assert "cover install!!!" in script_notes(install_log(prefix))
    assert [e["kind"] for e in servers.install_events()] == [1, 3]

