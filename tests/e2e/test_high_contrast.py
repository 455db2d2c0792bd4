"""The drawn windows under a high-contrast theme, set as Windows stores it (the user's HighContrast flags and colours
in the registry) before the window starts: the install window, the uninstall window and the toolkit's test window
show the theme's colours
on screen instead of the skin, a hot button the highlight, and a change of theme at run time repaints them.
Pictures of the windows go to BUILD/high-contrast/."""
import pytest

from conftest import BUILD, TOOLS, installer, wait_for
from installwindow import InstallWindow, Window
import uiwindow
from uikitprobe import CLASS as PROBE_CLASS, Probe
from uninstallstate import CONFIRMED, InstalledProduct, UninstallWindow

# A dark theme whose colours differ from one another, so each sample tells which system colour it is.
THEME = {
    "Window": (0, 0, 0),
    "WindowText": (255, 255, 255),
    "ButtonFace": (40, 40, 40),
    "ButtonText": (255, 255, 0),
    "Hilight": (0, 255, 255),
    "HilightText": (0, 0, 0),
    "HotTrackingColor": (128, 200, 255),
    "GrayText": (63, 242, 63),
}
ON, OFF = "127", "126"  # "Flags" as Windows writes them: bit 0, HCF_HIGHCONTRASTON, and the other bits it keeps
WM_SYSCOLORCHANGE, SPI_SETHIGHCONTRAST = 0x15, 67
PICTURES = BUILD / "high-contrast"
PRODUCT = installer("e2e_product")
# Points of the first view (from the window's top-left) where the skin's blue gradient lies.
GRADIENT = [(100, 120), (300, 60), (500, 200), (40, 230)]
PROBE_BAND = (47, 123, 234)  # the test skin's band (tests/uikit/make_skin.py)


def set_flags(prefix, flags):
    prefix.wine(["reg", "add", r"HKCU\Control Panel\Accessibility\HighContrast", "/v", "Flags", "/t", "REG_SZ",
                 "/d", flags, "/f"])


def set_theme(prefix):
    """The theme on, with its colours, for the programs started from now on."""
    for name, rgb in THEME.items():
        prefix.wine(["reg", "add", r"HKCU\Control Panel\Colors", "/v", name, "/t", "REG_SZ",
                     "/d", " ".join(map(str, rgb)), "/f"])
    set_flags(prefix, ON)


def save(shot, window, name):
    """The window's part of the screen as BUILD/high-contrast/NAME.png, to look at."""
    left, top, right, bottom = window["left"], window["top"], window["right"], window["bottom"]
    rows = [shot.rgb[(y * shot.width + left) * 3:(y * shot.width + right) * 3] for y in range(top, bottom)]
    PICTURES.mkdir(parents=True, exist_ok=True)
    uiwindow.Image(right - left, bottom - top, b"".join(rows)).save_png(PICTURES / f"{name}.png")


def near(shot, rect, rgb, tol=60):
    """How many pixels of `rect` are near `rgb` (smoothed text is only near its colour)."""
    left, top, right, bottom = rect
    return sum(1 for y in range(top, bottom) for x in range(left, right)
               if uiwindow.close_to(shot.pixel(x, y), rgb, tol))


def inside(c, margin):
    return c["left"] + margin, c["top"] + margin, c["right"] - margin, c["bottom"] - margin


def assert_face(shot, button, face, text, frame, line=1):
    """A button drawn as the theme's: its face, a frame `line` pixels wide (1 px at 96 DPI) and its text in the
    given colours."""
    middle = (button["top"] + button["bottom"]) // 2
    assert uiwindow.close_to(shot.pixel(button["left"] + 4, button["top"] + 4), face)
    assert uiwindow.close_to(shot.pixel(button["left"] + line - 1, middle), frame)
    assert uiwindow.close_to(shot.pixel(button["right"] - line, middle), frame)
    assert uiwindow.close_to(shot.pixel(button["left"] + line, middle), face)
    assert near(shot, inside(button, 3), text) > 40, "no text on the button"


def assert_caption_glyphs(shot, window):
    for name in ("minbtn", "BtnClose"):
        button = window.control(name)
        assert button["shown"] == 1
        assert near(shot, inside(button, 2), THEME["WindowText"], 8) >= 8, f"{name} is not visible"


def test_install_window_paints_the_theme(prefix):
    set_theme(prefix)
    w = Window(prefix)
    r = w.window
    button, path, licence = w.control("BtnInstall"), w.control("EditInstallPath"), w.control("CheckLicence")
    wait_for(lambda: w.path_text() != "", "the path box")
    uiwindow.mouse_move(prefix, 0, 0)
    shot = uiwindow.screenshot(prefix)
    save(shot, r, "install-window")
    for x, y in GRADIENT:
        assert uiwindow.close_to(shot.pixel(r["left"] + x, r["top"] + y), THEME["Window"]), (x, y)
    assert uiwindow.close_to(shot.pixel(r["left"] + 20, r["bottom"] - 20), THEME["Window"])
    assert_face(shot, button, THEME["ButtonFace"], THEME["ButtonText"], THEME["WindowText"])
    # The path box: the native child in the window colours, framed.
    assert near(shot, inside(path, 4), THEME["WindowText"]) > 40
    assert near(shot, inside(path, 4), THEME["Window"], 8) > 200
    assert uiwindow.close_to(shot.pixel((path["left"] + path["right"]) // 2, path["top"]), THEME["WindowText"])
    # The licence box: a framed square, filled with the highlight as it is checked.
    assert uiwindow.close_to(shot.pixel(licence["left"], licence["top"] + 10), THEME["WindowText"])
    assert uiwindow.close_to(shot.pixel(licence["left"] + 3, licence["top"] + 5), THEME["Hilight"])
    assert_caption_glyphs(shot, w)

    uiwindow.mouse_move(prefix, *uiwindow.centre(button))
    wait_for(lambda: w.control("BtnInstall")["hot"] == 1, "the button hot")
    hot = uiwindow.screenshot(prefix)
    save(hot, r, "install-window-hot")
    assert_face(hot, button, THEME["Hilight"], THEME["HilightText"], THEME["WindowText"])
    assert w.close().code is not None


def test_uninstall_window_paints_the_theme(prefix, servers):
    product = InstalledProduct(prefix, settings=CONFIRMED)
    set_theme(prefix)
    w = UninstallWindow(product, "/Wait")
    w.wait_view("VertUninstConfirmView")
    r = w.window
    uiwindow.mouse_move(prefix, 0, 0)
    wait_for(lambda: w.control("BtnUninstall")["hot"] == 0, "no control hot")
    shot = uiwindow.screenshot(prefix)
    save(shot, r, "uninstall-window")
    for x, y in GRADIENT:  # the uninstall views' band lies where the install views' does
        assert uiwindow.close_to(shot.pixel(r["left"] + x, r["top"] + y), THEME["Window"]), (x, y)
    for name in ("BtnUninstall", "BtnCancel"):
        assert_face(shot, w.control(name), THEME["ButtonFace"], THEME["ButtonText"], THEME["WindowText"])
    assert near(shot, inside(w.control("LabelUninstQuestion"), 0), THEME["WindowText"]) > 40
    assert_caption_glyphs(shot, w)
    w.click("BtnCancel")
    assert w.finish() == 3  # nothing removed
    assert product.folder.exists()


def test_install_through_the_window_in_the_theme(prefix, servers, number_service):
    set_theme(prefix)
    w = InstallWindow(prefix, PRODUCT)
    r = w.window
    w.click("BtnInstall")
    wait_for(lambda: w.shown("VertInstallView"), "the progress view")
    wait_for(lambda: w.control("ProgressInstall")["value"] > 5, "progress")
    bar = w.control("ProgressInstall")
    shot = uiwindow.screenshot(prefix)
    save(shot, r, "install-window-progress")
    middle = (bar["top"] + bar["bottom"]) // 2
    assert uiwindow.close_to(shot.pixel(bar["left"], middle), THEME["WindowText"])
    assert uiwindow.close_to(shot.pixel(bar["left"] + 3, middle), THEME["Hilight"])
    assert uiwindow.close_to(shot.pixel(bar["right"] - 3, middle), THEME["Window"])
    assert near(shot, inside(w.control("LabelInstallValue"), 0), THEME["WindowText"]) > 20
    for x, y in GRADIENT:
        assert uiwindow.close_to(shot.pixel(r["left"] + x, r["top"] + y), THEME["Window"]), (x, y)
    w.wait_completion()
    uiwindow.mouse_move(prefix, 0, 0)
    wait_for(lambda: w.control("BtnStart")["hot"] == 0, "no control hot")
    done = uiwindow.screenshot(prefix)
    save(done, r, "install-window-complete")
    assert near(done, inside(w.control("LabelTitleComplete"), 0), THEME["WindowText"]) > 40
    assert uiwindow.close_to(done.pixel(r["left"] + 100, r["top"] + 200), THEME["Window"])
    assert_face(done, w.control("BtnStart"), THEME["ButtonFace"], THEME["ButtonText"], THEME["WindowText"])
    w.click("BtnClose")
    assert w.finish(60).code == 0


def test_install_window_without_the_theme_shows_the_skin(prefix):
    set_flags(prefix, OFF)
    w = Window(prefix)
    r = w.window
    uiwindow.mouse_move(prefix, 0, 0)
    wait_for(lambda: w.path_text() != "", "the path box")
    shot = uiwindow.screenshot(prefix)
    save(shot, r, "install-window-normal")
    red, green, blue = shot.pixel(r["left"] + GRADIENT[0][0], r["top"] + GRADIENT[0][1])
    assert blue > 200 and red < 160, "the skin's gradient"
    w.close()


@pytest.mark.parametrize("log_pixels, size, line", [(96, (600, 460), 1), (144, (900, 690), 2)], ids=["96", "144"])
def test_toolkit_window_paints_the_theme(prefix, log_pixels, size, line):
    set_theme(prefix)
    prefix.wine(["reg", "add", r"HKCU\Control Panel\Desktop", "/v", "LogPixels", "/t", "REG_DWORD",
                 "/d", str(log_pixels), "/f"])
    probe = Probe(prefix, "--disable", "CheckAutoStartup")
    r = probe.window
    assert (r["right"] - r["left"], r["bottom"] - r["top"], r["dpi"]) == (*size, log_pixels)
    button = probe.control("BtnInstall")
    shot = uiwindow.screenshot(prefix)
    save(shot, r, f"probe-{log_pixels}")
    assert uiwindow.close_to(shot.pixel(r["left"] + 100, r["top"] + 120), THEME["Window"])
    assert_face(shot, button, THEME["ButtonFace"], THEME["ButtonText"], THEME["WindowText"], line)
    assert_caption_glyphs(shot, probe)
    # A disabled check box is greyed: its square and text in the grey text colour.
    disabled = probe.control("CheckAutoStartup")
    assert uiwindow.close_to(shot.pixel(disabled["left"], disabled["top"] + 12), THEME["GrayText"])
    assert near(shot, (disabled["left"] + 22, disabled["top"], disabled["right"], disabled["bottom"]),
                THEME["GrayText"]) > 20
    # The link in the link colour.
    link = probe.control("BtnLicenceLink")
    assert near(shot, inside(link, 1), THEME["HotTrackingColor"]) > 20
    uiwindow.mouse_move(prefix, *uiwindow.centre(link))
    wait_for(lambda: probe.control("BtnLicenceLink")["hot"] == 1, "the link hot")
    hot = uiwindow.screenshot(prefix)
    assert uiwindow.close_to(hot.pixel(link["left"] + 2, link["top"] + 2), THEME["Hilight"])
    # The close glyph hot: in the highlight, the cross still drawn.
    close = probe.control("BtnClose")
    uiwindow.mouse_move(prefix, *uiwindow.centre(close))
    wait_for(lambda: probe.control("BtnClose")["hot"] == 1, "the close button hot")
    hot = uiwindow.screenshot(prefix)
    assert uiwindow.close_to(hot.pixel(close["left"] + 3, close["bottom"] - 3), THEME["Hilight"])
    assert near(hot, inside(close, 2), THEME["HilightText"], 8) >= 8
    # Keyboard focus on a check box: highlighted, with the focus cue.
    uiwindow.click(prefix, r["left"] + 20, r["bottom"] - 20)
    uiwindow.key(prefix, "Tab", "Tab", "Tab")
    wait_for(lambda: probe.control("StartMenuShortcutChk")["focused"] == 1, "focus on the first check box")
    check = probe.control("StartMenuShortcutChk")
    focused = uiwindow.screenshot(prefix)
    save(focused, r, f"probe-{log_pixels}-focus")
    assert uiwindow.close_to(focused.pixel(check["right"] - 3, check["bottom"] - 1), THEME["Hilight"])
    cue = [focused.pixel(x, check["top"] + 2) for x in range(check["left"] + 40, check["right"] - 4)]
    assert sum(1 for p in cue if not uiwindow.close_to(p, THEME["Hilight"])) > 10, "no focus cue"
    probe.close()


def setting_changed(prefix):
    """The system's word that the high-contrast setting changed, to every window."""
    assert prefix.wine([TOOLS / "wintool.exe", "setting", "--spi", str(SPI_SETHIGHCONTRAST)]).returncode == 0


def colours_changed(prefix):
    assert prefix.wine([TOOLS / "wintool.exe", "post", "--class", PROBE_CLASS, "--message",
                        str(WM_SYSCOLORCHANGE)]).returncode == 0


@pytest.mark.parametrize("flags, tell, skin", [(OFF, setting_changed, True), (ON, colours_changed, False)],
                         ids=["off-setting", "on-syscolor"])
def test_a_change_of_theme_repaints_the_window(prefix, flags, tell, skin):
    # Wine's running process keeps the colours it started with (GetSysColor), so the theme's colours are set
    # before; the flags follow the switch, as Windows writes them.
    set_theme(prefix)
    set_flags(prefix, ON if skin else OFF)
    probe = Probe(prefix)
    r = probe.window
    point = (r["left"] + 100, r["top"] + 120)
    before = uiwindow.sample(uiwindow.screenshot(prefix), *point)
    assert uiwindow.close_to(before, THEME["Window"] if skin else PROBE_BAND)
    set_flags(prefix, flags)
    tell(prefix)
    wanted = PROBE_BAND if skin else THEME["Window"]
    wait_for(lambda: uiwindow.close_to(uiwindow.sample(uiwindow.screenshot(prefix), *point), wanted),
             "the repaint in the new theme", 15)
    assert probe.control("BtnInstall")["shown"] == 1
    probe.close()
