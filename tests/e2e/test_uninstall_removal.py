"""A silent uninstall of the state an install leaves: registry keys and values, shortcuts, the start-up entry, the
install folder, the shared browser runtime, user data, running programs and files held open, and the reports."""
import shutil

import pytest

from conftest import TOOLS, Holder, wait_until_shown
from machinestate import INSTALL, PRODUCT_KEY, PUBLIC_KEY, RUN_KEY, UNINSTALL_KEY, pending_deletions, reg_values
from uninstallstate import PARTNER_UNINSTALL_KEY, USER_DATA, InstalledProduct, key_exists, reg_value

POLITE_EXIT = 7  # proctool's code after its window was closed


@pytest.mark.parametrize("mask, args, left_mask, runtime_stays, data_goes", [
    (8, ["/S"], 0, False, False),                    # this product alone used the runtime; user data kept
    (8 | 16, ["/S", "/ClearUserData"], 16, True, True),  # another product's bit keeps it; user data removed
], ids=["runtime-alone", "runtime-shared"])
def test_silent_uninstall_removes_the_installation(prefix, servers, mask, args, left_mask, runtime_stays,
                                                   data_goes):
    product = InstalledProduct(prefix, cef_mask=mask)
    desktop, programs = product.path("DESKTOP"), product.path("COMMPROGRAMS")
    quick_launch = product.path("APPDATA", "Microsoft\\Internet Explorer\\Quick Launch\\Vela壁纸.lnk")
    assert (desktop / "Vela壁纸.lnk").is_file() and quick_launch.is_file()

    assert product.uninstall(*args).returncode == 0

    for root, key in [("HKLM", PRODUCT_KEY), ("HKCU", PRODUCT_KEY), ("HKLM", UNINSTALL_KEY)]:
        assert not key_exists(prefix, root, key), key
    public = reg_values(prefix, f"HKCU\\{PUBLIC_KEY}")
    assert "VELAWALLPAPERALONE_APP_ID" not in public
    assert reg_value(prefix, "HKCU", RUN_KEY, "VelaWallpaperAlone") is None
    assert not (desktop / "Vela壁纸.lnk").exists() and not (desktop / "VelaWallPaper.lnk").exists()
    assert not (programs / "Vela壁纸").exists()
    assert not quick_launch.exists()
    assert not product.folder.exists()

    # The runtime goes only when no product's bit is left in the mask.
    assert public["CefRegister"] == left_mask
    assert product.cef.exists() == runtime_stays
    assert ("CefPath" in public) == runtime_stays
    for folder in USER_DATA:
        assert product.path("LOCALAPPDATA", folder).exists() != data_goes, folder

    # The uninstall report: the UDP event and the POST to the uninstall URL; no feedback without answers.
    (event,) = servers.install_events()
    assert (event["event"], event["kind"]) == ("uninstall", 2)
    (post,) = servers.http.requests
    assert (post.method, post.path) == ("POST", "/api/UnInstallStat")
    assert servers.feedback.requests == []
    log = product.log()
    assert "log:script_version:1.0.2.55" in log
    assert f"log:CefRegisterValue:{left_mask}" in log


def test_restart_removes_what_was_in_use(prefix, servers):
    product = InstalledProduct(prefix)
    held = product.folder / "data" / "skin.zip"
    holder = Holder(prefix, held)
    try:
        assert product.uninstall("/S").returncode == 0
    finally:
        holder.release()
    # The uninstaller that waited for its copy was in use: the copy moved it into its own private folder in the
    # temp folder (a copy took its place in the install folder and was deleted there), and it goes at the restart
    # with that folder and the install folder, which the held file keeps. The held file could not even be moved; it
    # stays (Wine also refuses to schedule a file held without delete sharing, which Windows records).
    assert sorted(p.relative_to(product.folder).as_posix() for p in product.folder.rglob("*")) == \
        ["data", "data/skin.zip"]
    pending = pending_deletions(prefix)
    # Only the held file was to be moved aside (the name reserved for it is listed): nothing was.
    assert not [p for p in pending if "JsZ" in p and " (" in p], "nothing was moved aside"
    (waiting,) = [p for p in pending if p.endswith("\\Uninstall.first")]
    private = waiting.rsplit("\\", 1)[0]
    assert INSTALL in pending and private in pending and "\\VelaUninst-" in private
    assert prefix.unix_path(waiting).read_bytes() == (TOOLS.parent / "tests" / "e2e" /
                                                         "Uninstall.exe").read_bytes()
    log = product.log()
    assert f"log:{INSTALL}\\data\\skin.zip  delete file failed:32" in log  # ERROR_SHARING_VIOLATION
    assert "Uninstall.exe  delete file failed" not in log

    prefix.wine(["wineboot", "-r"], timeout=120)
    for path in (waiting, private):
        assert not prefix.unix_path(path).exists(), path


@pytest.mark.parametrize("ignore_close, exit_code", [(False, POLITE_EXIT), (True, 0)], ids=["closes", "ignores"])
def test_running_program_is_ended_first(prefix, servers, ignore_close, exit_code):
    product = InstalledProduct(prefix)
    shutil.copy(TOOLS / "proctool.exe", product.folder / "VelaWallPaper.exe")
    log = prefix.path / "drive_c" / "app.txt"
    args = [product.folder / "VelaWallPaper.exe", "window", "--class", "VelaWallpaper", "--log",
            prefix.win_path(log), "--timeout", "90"] + (["--ignore-close"] if ignore_close else [])
    app = prefix.popen(args)
    wait_until_shown(lambda: log.read_text().splitlines() if log.exists() else [], "application")
    pid = int(log.read_text().splitlines()[0].split()[1])

    assert product.uninstall("/S").returncode == 0
    assert app.finish(30).returncode == exit_code
    assert f"log:pid:{pid}" in product.log()
    # Ended before the folder was removed, so its program went with it.
    assert not product.folder.exists()


@pytest.mark.parametrize("merchant, removed, kept", [
    ("", UNINSTALL_KEY, PARTNER_UNINSTALL_KEY),      # an empty partner id keeps the standard names
    ("P100", PARTNER_UNINSTALL_KEY, UNINSTALL_KEY),  # a partner id switches to the partner's key
], ids=["empty", "partner"])
def test_stored_partner_id_selects_the_uninstall_key(prefix, servers, merchant, removed, kept):
    product = InstalledProduct(prefix, merchant_id=merchant)
    prefix.wine(["reg", "add", f"HKLM\\{kept}", "/v", "DisplayName", "/d", "another", "/f"])
    assert product.uninstall("/S").returncode == 0
    assert not key_exists(prefix, "HKLM", removed)
    assert key_exists(prefix, "HKLM", kept)
    shortcuts = product.path("DESKTOP")
    assert not any(shortcuts.glob("*.lnk"))
