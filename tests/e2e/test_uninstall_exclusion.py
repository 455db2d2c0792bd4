"""The installer and the uninstaller of one product exclude each other: the later one waits briefly for the other
to end, then refuses with its code and changes nothing."""
from conftest import DEFAULT_MUTEX, Helper, TOOLS, installer, run, start
from machinestate import INSTALL, UNINSTALL_KEY
from product import PRODUCT
from uninstallstate import InstalledProduct, key_exists, tree
import uiwindow

UNINSTALL_RUNS = 7      # the installer's code: an uninstall of the product runs
INSTALLER_RUNS = 2      # the uninstaller's code: another uninstaller, or an installer of the product, runs


def test_an_uninstall_waits_for_a_running_installer_then_refuses(prefix, servers):
    product = InstalledProduct(prefix)
    before = tree(product.folder)
    holder = Helper(prefix, "PymInstalling", mutex=DEFAULT_MUTEX + "Install")  # as an installer holds it
    try:
        result = product.uninstall("/S")
    finally:
        holder.close()
    assert result.returncode == INSTALLER_RUNS
    assert tree(product.folder) == before
    assert key_exists(prefix, "HKLM", UNINSTALL_KEY)
    assert "本产品的安装程序正在运行，请等安装结束后再卸载。" in product.log()
    # Once the installer has ended, the uninstall goes on.
    assert product.uninstall("/S").returncode == 0
    assert not product.folder.exists()


def test_an_installer_waits_for_a_running_uninstall_then_refuses(prefix, servers):
    holder = Helper(prefix, "PymUninstalling", mutex=DEFAULT_MUTEX + "Uninstall")  # as an uninstaller holds it
    try:
        result = run(prefix, PRODUCT, ["/InstallSlience", "true"], timeout=120)
    finally:
        holder.close()
    assert result.code == UNINSTALL_RUNS
    assert "xm an uninstall of the product runs: nothing is installed" in result.trace
    assert not prefix.unix_path(INSTALL).exists()
    assert not key_exists(prefix, "HKLM", UNINSTALL_KEY)


def test_an_open_install_window_keeps_the_uninstall_out(prefix, servers):
    product = InstalledProduct(prefix)
    before = tree(product.folder)
    finish = start(prefix, installer("e2e_record"))
    window = uiwindow.query(prefix, "CDlgInstall", "window")
    assert window and window["visible"] == 1, "no install window"
    try:
        assert product.uninstall("/S").returncode == INSTALLER_RUNS
    finally:
        prefix.wine([TOOLS / "wintool.exe", "close", "--class", "CDlgInstall"])
        finish()
    assert tree(product.folder) == before
