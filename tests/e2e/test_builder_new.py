"""pymbuild new: a new edition from the template builds as it is (the Linux and the Windows builder, the same bytes),
its window shows the skin drawn in the manifest's look with the author's logo and the author's own image in place
of a drawn one, and a colour of the wrong form, a logo that is no PNG or an image the builder does not draw is an
error with nothing written."""
import io
import re
import shutil
import time
import zipfile

import pytest
from PIL import Image

from builder import KIT, ROOT, pymbuild, windows_pymbuild_matches
from conftest import BUILD, TOOLS, start, wait_for
import uiwindow

from peresources import read_resources

CLASS = "CDlgInstall"
ACCENT, ACCENT2 = (0x10, 0xB9, 0x81), (0x0D, 0x94, 0x88)
LOGO, OWN_CHECK = (230, 40, 60), (200, 0, 200)
# For the window's pictures, stand-ins for the template's scripts: its settings and hooks, with an install hook that
# takes two seconds (the template's own installs a small payload too fast to see its progress view).
SLOW_SCRIPTS = {
    "global_var.lua": 'global_product_name = "Acme Notes"\nglobal_install_basepath = "AcmeNotes"\n'
                      'global_licence_url = "http://127.0.0.1/licence.html"\nglobal_need_disk_space = 1024\n',
    # The install hook takes two seconds: long enough to see the progress view.
    "instscript.lua": 'global_install_path = "C:\\\\Program Files\\\\AcmeNotes"\nglobal_show_completewindow = true\n'
                      'global_main_app_name = "readme.txt"\n'
                      'function PYMSE_OnInstall() GLibTab.kernel32:Get("Sleep", "void")(2000) end\n'
                      + "".join(f"function PYMSE_{hook}() end\n" for hook in
                                ("BeforeInit", "BeforeInstall", "BeforeComplete", "AfterComplete")),
    "uninstscript.lua": "function PYMSE_BeforeInit() end\nfunction PYMSE_OnInstall() end\n",
}


def new_edition(folder, *args, slow=False):
    result = pymbuild("new", folder, "--name", "Acme Notes", "--company", "Acme Ltd.", *args)
    assert result.returncode == 0, result.stderr
    for name, text in (SLOW_SCRIPTS if slow else {}).items():
        (folder / name).write_text(text)
    return result


def png(size, colour):
    out = io.BytesIO()
    Image.new("RGBA", size, (*colour, 255)).save(out, "PNG")
    return out.getvalue()


def set_look(folder, **values):
    manifest = folder / "edition.lua"
    text = manifest.read_text()
    for key, value in values.items():
        text, count = re.subn(rf"^(\s*-- )?(\s*){key} = [^\n]*$", rf"\g<2>{key} = {value},", text, count=1, flags=re.M)
        assert count == 1, key
    manifest.write_text(text)


def test_new_writes_the_template_and_refuses_a_folder_with_files(tmp_path):
    folder = tmp_path / "Acme Notes"
    result = new_edition(folder)
    assert "pymbuild: wrote " in result.stdout
    assert result.stdout.splitlines()[-1] == f"pymbuild: next: pymbuild build {folder}"
    manifest = (folder / "edition.lua").read_text()
    assert 'name = "Acme Notes"' in manifest and 'output = "AcmeNotesSetup.exe"' in manifest
    assert re.search(r'instance = "Global\\\\\{[0-9A-F-]{36}\}"', manifest)
    assert "{{" not in manifest
    assert sorted(p.relative_to(folder).as_posix() for p in (folder / "skin").rglob("*") if p.is_file()) == \
        ["skin/Layout/Layout.xml", "skin/font.xml"], "no image: the builder draws them"
    again = pymbuild("new", folder)
    assert again.returncode == 1
    assert "the folder is not empty (--force writes the template into it)" in again.stderr
    assert again.stderr.splitlines()[-1] == "pymbuild: 1 error, nothing written"


def test_the_windows_builder_writes_a_name_beyond_ascii_as_utf8(prefix):
    folder = prefix.path / "drive_c" / "café"
    result = prefix.wine([KIT / "pymbuild.exe", "new", prefix.win_path(folder), "--name", "Café Notes ☕"], timeout=120)
    assert result.returncode == 0, result
    manifest = (folder / "edition.lua").read_text(encoding="utf-8")
    assert 'name = "Café Notes ☕"' in manifest and 'output = "CafNotesSetup.exe"' in manifest
    assert 'text="Café Notes ☕"' in (folder / "skin" / "Layout" / "Layout.xml").read_text(encoding="utf-8")


def test_a_new_edition_builds_the_same_bytes_on_linux_and_windows(prefix, tmp_path):
    folder = prefix.path / "drive_c" / "acme"
    new_edition(folder)
    (tmp_path / "linux").mkdir()
    linux = tmp_path / "linux" / "AcmeNotesSetup.exe"
    built = pymbuild("build", folder, "-o", linux)
    assert built.returncode == 0, built.stderr
    skin = zipfile.ZipFile(io.BytesIO(read_resources(linux)[("ZIP", 249)]))
    names = skin.namelist()
    assert {"Image/BkViewInit.png", "Image/BkViewInit@200.png", "Image/InstallBk1.png", "Image/BtnInstall.png",
            "Image/IconSmall.png", "Layout/Layout.xml"} <= set(names)
    assert [name for name in names if "@150" in name] == []  # the window scales @200 down instead
    size = sum(info.compress_size for info in skin.infolist())
    print(f"the generic edition's skin: {len(names)} entries, {size} bytes packed")
    assert size < 700 << 10
    assert windows_pymbuild_matches(prefix, folder, linux)


def test_the_window_shows_the_look_the_logo_and_the_authors_own_image(prefix, tmp_path):
    folder = tmp_path / "acme"
    new_edition(folder, slow=True)
    (folder / "logo.png").write_bytes(png((64, 64), LOGO))
    (folder / "skin" / "Image").mkdir()
    (folder / "skin" / "Image" / "Checked.png").write_bytes(png((16, 16), OWN_CHECK))
    set_look(folder, accent='"#10B981"', accent2='"#0D9488"', logo='"logo.png"')
    setup = prefix.path / "drive_c" / "AcmeNotesSetup.exe"
    built = pymbuild("build", folder, "-o", setup, "--stub", KIT / "PymInstallerTestStub.exe")
    assert built.returncode == 0, built.stderr
    finish = start(prefix, setup)
    window = uiwindow.Window(prefix, CLASS)
    uiwindow.mouse_move(prefix, 0, 0)  # no control hot
    button = window.control("BtnInstall")
    licence = window.control("CheckLicence")
    shot = uiwindow.screenshot(prefix)
    shot.save_png(BUILD / "tests" / "builder-new-window.png")
    left, top = window.window["left"], window.window["top"]
    # The install button in the accent ramp, left to right (away from its text).
    middle = (button["top"] + button["bottom"]) // 2
    assert uiwindow.close_to(uiwindow.sample(shot, button["left"] + 12, middle), ACCENT, 24), \
        uiwindow.sample(shot, button["left"] + 12, middle)
    assert uiwindow.close_to(uiwindow.sample(shot, button["right"] - 12, middle), ACCENT2, 24)
    # The author's logo in the mark tile above the name; the author's own check box image.
    assert uiwindow.close_to(uiwindow.sample(shot, left + 300, top + 104), LOGO, 12), \
        uiwindow.sample(shot, left + 300, top + 104)
    assert uiwindow.close_to(uiwindow.sample(shot, licence["left"] + 8, licence["top"] + 10), OWN_CHECK, 12)
    # The band behind the title is the default hero's, the body below it the background.
    assert uiwindow.close_to(uiwindow.sample(shot, left + 300, top + 440), (255, 255, 255), 4)
    assert uiwindow.ink(shot, (left + 100, top + 160, left + 500, top + 196), uiwindow.sample(shot, left + 60, top + 178)) \
        > 100, "the product's name in the band"
    # Through the install to the completion view, whose start button is drawn in the same ramp.
    window.click("BtnInstall")
    wait_for(lambda: window.shown("VertInstallView"), "the progress view", 30)
    shot = uiwindow.screenshot(prefix)
    shot.save_png(BUILD / "tests" / "builder-new-progress.png")
    assert uiwindow.close_to(uiwindow.sample(shot, left + 300, top + 124), LOGO, 12), "the logo in the progress view"
    wait_for(lambda: window.shown("VertCompleteView"), "the completion view", 90)
    uiwindow.mouse_move(prefix, 0, 0)
    start_button = window.control("BtnStart")
    time.sleep(0.5)
    shot = uiwindow.screenshot(prefix)
    shot.save_png(BUILD / "tests" / "builder-new-complete.png")
    middle = (start_button["top"] + start_button["bottom"]) // 2
    assert uiwindow.close_to(uiwindow.sample(shot, start_button["left"] + 12, middle), ACCENT, 24)
    prefix.wine([TOOLS / "wintool.exe", "close", "--class", CLASS])
    finish()


def _line_of(folder, text, file="edition.lua"):
    return next(n for n, line in enumerate((folder / file).read_text().splitlines(), 1) if text in line)


def _bad_logo(folder):
    (folder / "logo.png").write_bytes(b"GIF89a")
    set_look(folder, logo='"logo.png"')


def _unknown_image(folder):
    layout = folder / "skin" / "Layout" / "Layout.xml"
    layout.write_text(layout.read_text().replace("Image/IconSmall.png", "Image/Mine.png"))


# (id, change to the new edition, the error line: a function of the folder)
BAD_LOOK = [
    ("colour form", lambda f: set_look(f, accent='"#12345"'),
     lambda f: f'{f}/edition.lua:{_line_of(f, "accent = ")}: look.accent: "#12345" is not a colour "#RRGGBB" '
               f'(as "#2F6FED")'),
    ("logo no PNG", _bad_logo, lambda f: f"{f}/logo.png: the logo: not a PNG image"),
    ("image the builder does not draw", _unknown_image,
     lambda f: f'{f}/skin/Layout/Layout.xml:{_line_of(f, "Image/Mine.png", "skin/Layout/Layout.xml")}: image '
               f'"Image/Mine.png" is not in the skin (nor one the builder draws)'),
]


@pytest.mark.parametrize("change, error", [c[1:] for c in BAD_LOOK], ids=[c[0] for c in BAD_LOOK])
def test_a_bad_look_is_an_error_and_nothing_is_written(tmp_path, change, error):
    folder = tmp_path / "acme"
    new_edition(folder)
    change(folder)
    out = tmp_path / "Setup.exe"
    result = pymbuild("build", folder, "-o", out)
    assert result.returncode == 1
    assert result.stderr.splitlines() == [error(folder), "pymbuild: 1 error, nothing written"]
    assert not out.exists() and not list(tmp_path.glob(".*pymbuild-*"))
    shutil.rmtree(folder)


def test_the_example_edition_is_what_new_makes(tmp_path):
    example = ROOT / "examples" / "sample-edition"
    made = tmp_path / "sample-edition"
    result = pymbuild("new", made, "--name", "Sample Notes", "--company", "Quorvex Technology Co., Ltd.")
    assert result.returncode == 0, result.stderr

    def files(folder):
        # A new edition's own single-instance GUID and the year of its copyright line are the only differences.
        return {p.relative_to(folder).as_posix(): re.sub(r"\{[0-9A-F-]{36}\}|\(C\) \d{4}", "", p.read_text("utf-8"))
                for p in folder.rglob("*") if p.is_file()}
    assert files(example) == files(made)
