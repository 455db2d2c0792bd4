"""The product's silent installation on a clean machine, asserted from outside: the payload tree and the uninstall
scripts, the registry list, the shared browser runtime, shortcuts and the start-up entry, the install log's
stages, the listener's notice and the install report on the statistics servers; then an install over it."""
import pytest

from conftest import BOTH_ARCHES, Helper
from machinestate import (APPROVED_KEY, PRODUCT_KEY, PUBLIC_KEY, install_folder, install_log, reg_values,
                          script_notes, start_application)
from product import STAGES, appdata, assert_product_installed, expected_registry, install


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

