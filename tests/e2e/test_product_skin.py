"""The install window's skins as the installers carry them (resource ZIP/249): the control tree, texts, user data,
sizes and fonts the window relies on, every image the layout names, and the product skin on screen."""
import hashlib
import io
import re
import struct
import time
import xml.etree.ElementTree as ET
import zipfile
from pathlib import Path

import pytest

from conftest import BUILD, E2E, wait_for
import uiwindow
from uikitprobe import Probe

import pack_skin
from peresources import read_resources

PRODUCT = BUILD / "PymInstaller.exe"
PRODUCT_SKIN_DIR = Path(__file__).resolve().parents[2] / "setup" / "pymsetup" / "res" / "skin"
SAMPLE = BUILD / "tests" / "e2e" / "wallpaper" / "WallpaperEditionSetup.exe"
E2E_INSTALLERS = ["e2e_record", "e2e_error", "e2e_badchunk", "e2e_payload", "e2e_system", "e2e_stats",
                  "e2e_product", "e2e_product_nostats"]

# name: (element, the view or row it sits in, attributes as the layout writes them)
CONTROLS = {
    "TabMain": ("TabLayout", None, {}),
    "VertInitView": ("VerticalLayout", "TabMain", {"bkimage": "Image/BkViewInit.png"}),
    "BtnInstall": ("Button", "VertInitView", {"width": "216", "height": "38", "text": "快速安装",
                                              "userdata": "InstallBtn"}),
    "CheckLicence": ("Option", "VertInitView", {"text": "我已阅读并同意", "userdata": "LicenceChk",
                                                "selected": "true"}),
    "BtnLicenceLink": ("Button", "VertInitView", {"text": "《安装许可协议》", "userdata": "LicenceLnk"}),
    "EditInstallPath": ("RichEdit", "VertInitView", {"multiline": "false", "text": "$global_install_path$",
                                                     "userdata": "InstallPath"}),
    "BtnSelectPath": ("Button", "VertInitView", {"width": "38", "height": "34", "float": "true",
                                                 "userdata": "SelectDirBtn", "tooltip": "选择安装路径"}),
    "StartMenuShortcutChk": ("Option", "VertInitView", {"text": "创建开始菜单快捷方式",
                                                        "userdata": "StartMenuShortcutChk", "selected": "true"}),
    "CheckDesktopLaunch": ("Option", "VertInitView", {"text": "创建桌面快捷方式", "userdata": "DesktopShortcutChk",
                                                      "selected": "true"}),
    "CheckAutoStartup": ("Option", "VertInitView", {"text": "开机自动启动", "userdata": "ShouldStartWithWindowsChk",
                                                    "selected": "true"}),
    "VertInstallView": ("VerticalLayout", "TabMain", {"bkimage": "Image/InstallBk0.png", "tag": "2000"}),
    "ProgressInstall": ("Progress", "VertInstallView", {"width": "490", "height": "6"}),
    "LabelInstallValue": ("Label", "VertInstallView", {"width": "110", "height": "19", "text": "安装中...  (75%)",
                                                       "font": "1"}),
    "VertCompleteView": ("VerticalLayout", "TabMain", {"bkimage": "Image/BkViewComplete.png"}),
    "LabelTitleComplete": ("Label", "VertCompleteView", {}),
    "BtnStart": ("Button", "VertCompleteView", {"width": "216", "height": "38", "text": "立即体验",
                                                "userdata": "InstallBtn"}),
    "HorizCaptionBtn": ("HorizontalLayout", None, {"float": "true", "pos": "0,0,600,24"}),
    "minbtn": ("Button", "HorizCaptionBtn", {"tooltip": "最小化"}),
    "BtnClose": ("Button", "HorizCaptionBtn", {"tooltip": "关闭"}),
}
FONTS = {"0": ("12", "false"), "1": ("14", "false"), "2": ("16", "false"), "17": ("12", "true"),
         "18": ("26", "false")}
IMAGE_ATTRIBUTES = ("bkimage", "normalimage", "hotimage", "pushedimage", "disabledimage", "selectedimage",
                    "selectedhotimage", "foreimage")
# Set by the window itself: the partner edition's first view, the progress view's second background.
WINDOW_IMAGES = ("Image/BkViewInitLY.png", "Image/InstallBk1.png")
BACKGROUNDS = ("BkViewInit", "BkViewInitLY", "InstallBk0", "InstallBk1", "BkViewComplete")
SKINS = {"product": (PRODUCT, "Vela壁纸"), "sample": (SAMPLE, "Sample壁纸")}


def skin_of(exe):
    return zipfile.ZipFile(io.BytesIO(read_resources(exe)[("ZIP", 249)]))


def png_size(data):
    assert data[:8] == b"\x89PNG\r\n\x1a\n" and data[12:16] == b"IHDR", "no PNG"
    return struct.unpack(">II", data[16:24])


def attributes(element):
    """The element's attributes, "Tag" read as "tag" (the toolkit takes both)."""
    return {("tag" if k == "Tag" else k): v for k, v in element.attrib.items()}


def owners(window):
    """element -> the nearest named control above it in the layout; None at the window."""
    parents = {child: parent for parent in window.iter() for child in parent}

    def owner(element):
        element = parents.get(element)
        while element is not None and element is not window and "name" not in element.attrib:
            element = parents.get(element)
        return None if element is None or element is window else element.attrib["name"]
    return owner


def test_every_installer_carries_its_skin():
    product = read_resources(PRODUCT)[("ZIP", 249)]
    for exe in [PRODUCT] + [E2E / f"{name}.exe" for name in E2E_INSTALLERS]:
        assert read_resources(exe)[("ZIP", 249)] == product, exe.name
    sample = read_resources(SAMPLE)[("ZIP", 249)]
    assert sample != product
    for data in (product, sample):
        assert zipfile.ZipFile(io.BytesIO(data)).testzip() is None
    # A _7Z resource of id 249 beside it is another type: both are there.
    payload = read_resources(E2E / "e2e_payload.exe")
    assert ("_7Z", 249) in payload and ("_7Z", "APP.7Z") in payload


@pytest.mark.parametrize("edition", SKINS)
def test_skin_has_the_windows_controls_fonts_and_images(edition):
    exe, title = SKINS[edition]
    skin = skin_of(exe)
    names = set(skin.namelist())
    window = ET.fromstring(skin.read("Layout/Layout.xml"))
    assert window.tag == "Window"
    w = window.attrib
    assert (w["size"], w["mininfo"], w["caption"], w["shadow"]) == ("600,460", "600,460", "0,0,0,66", "true")
    assert re.fullmatch(r"[1-9]\d*,[1-9]\d*", w["roundcorner"])

    owner = owners(window)

    found = {}
    for element in window.iter():
        name = element.attrib.get("name")
        if name:
            assert name not in found, f"{name} twice"
            found[name] = element
    assert "HorizNumber" not in found
    for name, (tag, within, expected) in CONTROLS.items():
        assert name in found, f"{name} missing"
        element = found[name]
        assert element.tag == tag, name
        assert owner(element) == within, name
        got = attributes(element)
        assert {k: got.get(k) for k in expected} == expected, name
    assert [c.attrib.get("name") for c in found["TabMain"]] == ["VertInitView", "VertInstallView",
                                                                "VertCompleteView"]
    assert found["LabelTitleComplete"].attrib["text"] == title
    progress = found["ProgressInstall"].attrib
    assert progress.get("bkimage") and progress.get("foreimage")
    complete = list(found["VertCompleteView"].iter())
    assert len([e for e in complete if e.tag == "Control" and e.attrib.get("bkimage")]) >= 3  # icon, two images
    assert len([e for e in complete if e.tag == "Label" and not e.attrib.get("name") and e.attrib.get("text")]) >= 2

    fonts = ET.fromstring(skin.read("font.xml"))
    got = {f.attrib["id"]: (f.attrib["size"], f.attrib.get("underline", "false")) for f in fonts.iter("Font")}
    assert got == FONTS
    assert {f.attrib["name"] for f in fonts.iter("Font")} == {"微软雅黑"}

    named = set(WINDOW_IMAGES)
    for element in window.iter():
        for attribute in IMAGE_ATTRIBUTES:
            if element.attrib.get(attribute):
                named.add(element.attrib[attribute].split(";")[0].strip())
    assert named - names == set(), "images the layout names but the skin lacks"
    for path in named:
        assert png_size(skin.read(path)) > (0, 0), path
    for background in BACKGROUNDS:
        for suffix, size in (("", (600, 460)), ("@200", (1200, 920))):
            assert png_size(skin.read(f"Image/{background}{suffix}.png")) == size, background + suffix
    if edition == "product":  # the toolkit scales @200 down at 120 to 168 DPI: no other variant is drawn
        assert [name for name in names if re.search(r"@(?!200\.)", name)] == []


def test_product_skin_on_screen(prefix):
    from PIL import Image
    skin = prefix.path / "drive_c" / "skin.zip"
    skin.write_bytes(read_resources(PRODUCT)[("ZIP", 249)])
    images = zipfile.ZipFile(skin)

    def pixel(path, x, y):
        return Image.open(io.BytesIO(images.read(path))).convert("RGB").getpixel((x, y))

    probe = Probe(prefix, skin=skin)
    w, button = probe.window, probe.control("BtnInstall")
    assert (w["right"] - w["left"], w["bottom"] - w["top"]) == (600, 460)
    # Where the backgrounds draw the button's halo (the skin's images.py) is where the layout puts it.
    assert (button["left"] - w["left"], button["top"] - w["top"], button["right"] - w["left"],
            button["bottom"] - w["top"]) == pack_skin.image_script(PRODUCT_SKIN_DIR).INSTALL_BUTTON
    uiwindow.mouse_move(prefix, 0, 0)
    time.sleep(0.5)
    shot = uiwindow.screenshot(prefix)
    at = (button["left"] + 30, button["top"] + 19)
    assert uiwindow.close_to(uiwindow.sample(shot, *at), pixel("Image/BtnInstall.png", 30, 19), 12)
    # The button's text in white on it, the view's background above it.
    white = sum(1 for x in range(button["left"] + 70, button["right"] - 70)
                for y in range(button["top"] + 8, button["bottom"] - 8)
                if uiwindow.close_to(uiwindow.sample(shot, x, y), (255, 255, 255), 40))
    assert white > 30
    # Above it the band: the view's background leaves it to the band image, stretched from an eighth of its size.
    assert Image.open(io.BytesIO(images.read("Image/BkViewInit.png"))).convert("RGBA").getpixel((300, 40))[3] == 0
    band = Image.open(io.BytesIO(images.read("Image/BkBand.png"))).convert("RGB")
    assert uiwindow.close_to(uiwindow.sample(shot, w["left"] + 300, w["top"] + 40),
                             band.getpixel((300 * band.width // 600, 40 * band.height // 330)), 12)
    assert uiwindow.close_to(uiwindow.sample(shot, w["left"] + 20, w["top"] + 440), (255, 255, 255), 4)
    uiwindow.mouse_move(prefix, *at)
    wait_for(lambda: probe.control("BtnInstall")["hot"] == 1, "hover state")
    time.sleep(0.3)
    hot = uiwindow.sample(uiwindow.screenshot(prefix), *at)
    assert uiwindow.close_to(hot, pixel("Image/BtnInstallHot.png", 30, 19), 12)
    assert not uiwindow.close_to(hot, pixel("Image/BtnInstall.png", 30, 19), 12)
    uiwindow.mouse_move(prefix, 0, 0)  # the display is the worker's: leave no pointer over the next scenario's window
    probe.close()


@pytest.mark.parametrize("dpi", [120, 144, 192])
def test_first_view_keeps_inside_its_margins_at_high_dpi(prefix, dpi):
    prefix.wine(["reg", "add", r"HKCU\Control Panel\Desktop", "/v", "LogPixels", "/t", "REG_DWORD", "/d", str(dpi),
                 "/f"])
    skin = prefix.path / "drive_c" / "skin.zip"
    skin.write_bytes(read_resources(PRODUCT)[("ZIP", 249)])
    probe = Probe(prefix, skin=skin)
    w = probe.window
    assert (w["right"] - w["left"], w["dpi"]) == (round(600 * dpi / 96), dpi)
    margin = int(55 * dpi / 96 + 0.5)  # the view's inset, scaled as the toolkit does
    for name in ("EditInstallPath", "BtnSelectPath", "CheckAutoStartup", "BtnInstall", "CheckLicence",
                 "BtnLicenceLink"):
        c = probe.control(name)
        assert w["left"] + margin <= c["left"] and c["right"] <= w["right"] - margin, name
    path, button = probe.control("EditInstallPath"), probe.control("BtnSelectPath")
    assert path["right"] < button["left"], "the folder button covers the path box"
    probe.close()


@pytest.mark.parametrize("exe", [PRODUCT, SAMPLE, E2E / "Uninstall.exe"], ids=["product", "sample", "uninstaller"])
def test_opaque_images_are_stored_without_alpha(exe):
    from PIL import Image
    skin = skin_of(exe)
    with_alpha = []
    for name in skin.namelist():
        if name.endswith(".png"):
            data = skin.read(name)
            if data[25] == 6 and Image.open(io.BytesIO(data)).getchannel("A").getextrema() == (255, 255):
                with_alpha.append(name)  # an alpha channel that is 255 everywhere only costs bytes
    assert with_alpha == []


# The uninstall window's layout: name: (element, the control it sits in); every one the window looks up.
UNINSTALL_CONTROLS = {
    "TabUninst": ("TabLayout", None),
    "VertUninstConfirmView": ("VerticalLayout", "TabUninst"),
    "LabelUninstTitle": ("Label", "VertUninstConfirmView"),
    "LabelUninstQuestion": ("Label", "VertUninstConfirmView"),
    "CheckRemoveUserData": ("Option", "VertUninstConfirmView"),
    "BtnUninstall": ("Button", "VertUninstConfirmView"),
    "BtnCancel": ("Button", "VertUninstConfirmView"),
    "VertUninstProgressView": ("VerticalLayout", "TabUninst"),
    "LabelUninstProgressTitle": ("Label", "VertUninstProgressView"),
    "ProgressUninst": ("Progress", "VertUninstProgressView"),
    "LabelUninstValue": ("Label", "VertUninstProgressView"),
    "VertUninstFeedbackView": ("VerticalLayout", "TabUninst"),
    "LabelFeedbackTitle": ("Label", "VertUninstFeedbackView"),
    **{f"CheckReason{n}": ("Option", "VertUninstFeedbackView") for n in range(1, 7)},
    "LabelSuggest": ("Label", "VertUninstFeedbackView"),
    "EditSuggest": ("RichEdit", "VertUninstFeedbackView"),
    "LabelContact": ("Label", "VertUninstFeedbackView"),
    "EditContact": ("RichEdit", "VertUninstFeedbackView"),
    "LabelServiceNumber": ("Label", "VertUninstFeedbackView"),
    "BtnContactUs": ("Button", "VertUninstFeedbackView"),
    "BtnFeedbackOnline": ("Button", "VertUninstFeedbackView"),
    "BtnSubmit": ("Button", "VertUninstFeedbackView"),
    "BtnSkip": ("Button", "VertUninstFeedbackView"),
    "VertUninstDoneView": ("VerticalLayout", "TabUninst"),
    "LabelUninstDoneTitle": ("Label", "VertUninstDoneView"),
    "LabelUninstDone": ("Label", "VertUninstDoneView"),
    "BtnAwardLink": ("Button", "VertUninstDoneView"),
    "BtnFinish": ("Button", "VertUninstDoneView"),
    "HorizCaptionBtn": ("HorizontalLayout", None),
    "BtnClose": ("Button", "HorizCaptionBtn"),
}
UNINSTALL_BACKGROUNDS = ("UninstBkConfirm", "UninstBkProgress", "UninstBkFeedback", "UninstBkDone")


def test_product_uninstaller_carries_the_skin_with_the_uninstall_window():
    uninstaller = read_resources(E2E / "Uninstall.exe")
    assert uninstaller[("SHA256", 249)] == hashlib.sha256(uninstaller[("ZIP", 249)]).digest()
    skin, whole = skin_of(E2E / "Uninstall.exe"), skin_of(PRODUCT)
    # Its part of the skin: the uninstall layout, the fonts, the images it names. The installer's own zip leaves
    # out what only the uninstall window shows, and what both carry is the same bytes.
    shared = set(skin.namelist()) & set(whole.namelist())
    assert {"font.xml", "Image/BtnClose.png", "Image/Check.png"} <= shared
    assert all(skin.read(name) == whole.read(name) for name in shared)
    assert "Layout/Layout.xml" not in skin.namelist() and "Image/BkViewInit.png" not in skin.namelist()
    assert "Layout/Uninstall.xml" not in whole.namelist()
    assert [name for name in whole.namelist() if name.startswith(("Image/UninstBk", "Image/BtnSecondary"))] == []
    # The images the install window sets by name stay, whichever layout names them.
    assert {"Image/InstallBk0.png", "Image/InstallBk1.png", "Image/BkViewInitLY.png"} <= set(whole.namelist())
    window = ET.fromstring(skin.read("Layout/Uninstall.xml"))
    assert (window.attrib["size"], window.attrib["caption"]) == ("600,460", "0,0,0,66")
    owner = owners(window)

    found = {e.attrib["name"]: e for e in window.iter() if "name" in e.attrib}
    for name, (tag, within) in UNINSTALL_CONTROLS.items():
        assert name in found, f"{name} missing"
        assert (found[name].tag, owner(found[name])) == (tag, within), name
    assert [c.attrib.get("name") for c in found["TabUninst"]] == [
        "VertUninstConfirmView", "VertUninstProgressView", "VertUninstFeedbackView", "VertUninstDoneView"]
    assert found["EditSuggest"].attrib["multiline"] == "true"
    for link in ("BtnContactUs", "BtnFeedbackOnline", "BtnAwardLink"):
        assert found[link].attrib.get("cursor") == "hand", link
    named = {"Layout/Uninstall.xml", "font.xml"}
    for element in window.iter():
        for attribute in IMAGE_ATTRIBUTES:
            if element.attrib.get(attribute):
                path = element.attrib[attribute].split(";")[0].strip()
                assert png_size(skin.read(path)) > (0, 0), path
                named.add(path)
    assert {re.sub(r"@\d+(\.png)$", r"\1", name) for name in skin.namelist()} == named
    for background in UNINSTALL_BACKGROUNDS:
        for suffix, size in (("", (600, 460)), ("@200", (1200, 920))):
            assert png_size(skin.read(f"Image/{background}{suffix}.png")) == size, background + suffix
    assert [name for name in skin.namelist() if re.search(r"@(?!200\.)", name)] == []
    # The example edition recolours only the install window: no uninstall window, so its uninstaller has no skin.
    assert "Layout/Uninstall.xml" not in skin_of(SAMPLE).namelist()
    assert ("ZIP", 249) not in read_resources(BUILD / "examples" / "Uninstall.exe")


def test_drawing_into_a_skin_folder_removes_only_its_own_stale_images(tmp_path):
    """--draw with a record: an image it drew before and draws no more goes; an author's file of any name stays."""
    skin = tmp_path / "skin"
    (skin / "Image").mkdir(parents=True)
    (skin / "images.py").write_text('def draw():\n    return {"Image/A.png": b"a", "Image/B.png": b"b"}\n')
    record = tmp_path / "drawn.txt"
    pack_skin.main(["--draw", str(skin), str(record)])
    assert {p.name for p in (skin / "Image").iterdir()} == {"A.png", "B.png"}
    (skin / "Image" / "Mine.png").write_bytes(b"the author's")
    (skin / "images.py").write_text('def draw():\n    return {"Image/A.png": b"a2"}\n')
    pack_skin.main(["--draw", str(skin), str(record)])
    assert {p.name: p.read_bytes() for p in (skin / "Image").iterdir()} == {"A.png": b"a2",
                                                                             "Mine.png": b"the author's"}
    assert record.read_text().splitlines() == ["Image/A.png"]
    # A damaged record naming places outside the folder, through a linked folder or a folder: nothing goes.
    outside = tmp_path / "outside"
    outside.mkdir()
    (outside / "keep.png").write_bytes(b"the user's")
    (skin / "Linked").symlink_to(outside, target_is_directory=True)
    (skin / "Image" / "Sub").mkdir()
    record.write_text("\n".join(["../outside/keep.png", str(outside / "keep.png"), "Linked/keep.png", "Image/Sub",
                                  "Image/A.png"]) + "\n")
    pack_skin.main(["--draw", str(skin), str(record)])
    assert (outside / "keep.png").read_bytes() == b"the user's"
    assert (skin / "Image" / "Sub").is_dir() and (skin / "Image" / "Mine.png").exists()
