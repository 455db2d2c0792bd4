"""The product's installer in the suites: its names, a silent install, and what an install of it leaves."""
import datetime
import hashlib

from conftest import installer, run
from machinestate import INSTALL, PRODUCT_KEY, PUBLIC_KEY, RUN_KEY, UNINSTALL_KEY, native_key, reg_values, shortcut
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
