"""The product installed by its own installer and removed by its uninstaller on a fresh machine: what stays
(each with its reason) before and after the next restart, and an install again after the uninstall."""
from conftest import BOTH_ARCHES
from machinestate import PUBLIC_KEY, app_data, install_folder, install_log, reg_values, script_notes, start_application
from product import expected_registry, install
from uninstallstate import machine_state, uninstall, unexplained

USER = r"users/[^/]+"
TEMP = USER + "/Temp"
# What may stay for good, and why.
STAYS = [
    (r"Program Files( \(x86\))?/Quorvex/", "the maker's folder above the install folder; only the install folder is "
                                        "the product's"),
    (USER + r"/AppData/Roaming/Quorvex/", "the maker's folder that held the shared browser runtime; only the "
                                          "runtime folder inside it is removed"),
    (TEMP + r"/VelaWallPaperInstall_\d{4}-\d\d-\d\d\.log", "the installer's daily log, kept for support"),
    (TEMP + r"/VelaWallPaperUninstall_\d{4}-\d\d-\d\d\.log", "the uninstall log, kept for support"),
    (USER + r"/AppData/Local/Quorvex/(VelaWallPaper/(app\.log|state\.ini)?)?", "user data the application wrote "
                                                                                 "(its log, the state it saved when "
                                                                                 "it was closed): kept unless the "
                                                                                 "user asks to clear it"),
    (r"user:Software\\\\Quorvex", "the maker's shared key"),
    (r'user:Software\\\\Quorvex\|"CefRegister"=dword:00000000', "the runtime mask shared with the maker's other "
                                                                 "products, with this product's bit cleared"),
    (r"system:System\\\\CurrentControlSet\\\\Control\\\\Class\\\\\{4D36E96[8E]-E325-11CE-BFC1-08002BE10318\}.*",
     "Wine's display driver rewrites its device classes (and their time stamps) when a program opens a window"),
]
# What goes at the next restart.
UNTIL_RESTART = [
    (TEMP + r"/VelaUninst-[0-9A-F-]+/(Uninstall\.first)?", "the copy's private folder with the uninstaller that "
                                                           "waited for the copy, still running when it removed the "
                                                           "rest"),
    (r'system:System\\\\CurrentControlSet\\\\Control\\\\Session Manager\|"PendingFileRenameOperations"=.*',
     "the list of those deletions"),
]


@BOTH_ARCHES
def test_install_then_uninstall_leaves_only_what_is_explained(prefix, servers):
    before = machine_state(prefix)
    install(prefix)
    app = start_application(prefix)
    assert uninstall(prefix) == 0
    app.finish(30)  # raises while the application still runs: the uninstall ended it

    after = machine_state(prefix)
    assert unexplained(after - before, STAYS + UNTIL_RESTART) == []
    assert unexplained(before - after, STAYS) == []
    assert "script_version:1.0.2.55" in script_notes(install_log(prefix, "VelaWallPaperUninstall"))
    assert [e["kind"] for e in servers.install_events()] == [1, 2]
    assert [r.path for r in servers.http.requests if r.path.startswith("/api/")] == \
        ["/api/InstallStat", "/api/UnInstallStat"]

    prefix.wine(["wineboot", "-r"], timeout=120)
    restarted = machine_state(prefix)
    assert unexplained(restarted - before, STAYS) == []
    assert unexplained(before - restarted, STAYS) == []


@BOTH_ARCHES
def test_install_again_after_an_uninstall(prefix, servers):
    install(prefix)
    app = start_application(prefix)
    user_data = app_data(prefix)
    assert uninstall(prefix, "/ClearUserData") == 0
    app.finish(30)
    assert not prefix.unix_path(install_folder(prefix)).exists()
    assert not user_data.exists()
    assert reg_values(prefix, "HKCU\\" + PUBLIC_KEY) == {"CefRegister": 0}

    install(prefix)
    for key, values in expected_registry(install_folder(prefix)).items():
        assert reg_values(prefix, key) == values, key
    public = reg_values(prefix, "HKCU\\" + PUBLIC_KEY)
    assert public["CefRegister"] == 8 and (prefix.unix_path(public["CefPath"]) / "32" / "libcef.dll").is_file()
    assert (prefix.unix_path(install_folder(prefix)) / "Uninstall.exe").is_file()
    # A new install again, not one over an earlier: the uninstall left no channel id behind.
    assert [e["kind"] for e in servers.install_events()] == [1, 2, 1]
