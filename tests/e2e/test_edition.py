"""The sample edition's programs and what its install leaves carry its own fixed names, never the product's."""
import re
from pathlib import Path
import shutil

import pytest

from conftest import BUILD, DEFAULT_MUTEX, Helper, run
from machinestate import install_log, script_notes
from sampleedition import install_and_uninstall
from peresources import read_resources

SAMPLE = BUILD / "tests" / "e2e" / "wallpaper" / "WallpaperEditionSetup.exe"
SAMPLE_UNINSTALL = BUILD / "tests" / "e2e" / "wallpaper" / "Uninstall.exe"
SAMPLE_MUTEX = "Global\\{2427488D-D24A-4A8D-8F9E-5DAD87405C78}"
# The product's fixed names (CMakeLists.txt), matched in any letter case: "VelaWallpaper" also covers the log
# names, the registry key and the start-up value.
PRODUCT_NAMES = ["VelaWallpaper", "VelaSearch", "VelaUninst-", "A043B702-166A-4FB8-9733-E2BC4713F36F", "rederi.dll"]


def program_texts(path):
    """The ASCII and UTF-16LE runs of four or more printable characters in a program file."""
    data = path.read_bytes()
    return ([run.decode() for run in re.findall(rb"[ -~]{4,}", data)] +
            [run.decode("utf-16le") for run in re.findall(rb"(?:[ -~]\x00){4,}", data)])


# The product's own texts (its edition's texts table): none of them may show in another edition's programs.
PRODUCT_TEXTS_FILE = Path(__file__).resolve().parents[2] / "setup" / "pymsetup" / "product" / "edition_texts.lua"
PRODUCT_TEXTS = [text for text in re.findall(r'^\s*\w+\s*=\s*"(.*)",?\s*$',
                                             PRODUCT_TEXTS_FILE.read_text(encoding="utf-8"), re.M)
                 if re.search(r"[^ -~]", text)]


def product_names_in(texts):
    return [text for text in texts if any(name.lower() in text.lower() for name in PRODUCT_NAMES)]


def product_texts_in(path):
    """The product texts of which a piece between conversions and line ends lies in the file, in UTF-16 or UTF-8."""
    data = path.read_bytes()
    pieces = {text: [p for p in re.split(r"%[a-z0-9.]+|\\r\\n", text) if re.search(r"[^ -~]", p)]
              for text in PRODUCT_TEXTS}
    return [text for text, parts in pieces.items()
            if any(part.encode(code) in data for part in parts for code in ("utf-16-le", "utf-8"))]


@pytest.mark.parametrize("program", [SAMPLE, SAMPLE_UNINSTALL], ids=["installer", "uninstaller"])
def test_sample_programs_hold_their_own_names_and_none_of_the_products(program):
    texts = program_texts(program)
    # The fixed names are entries ("key=value") of the edition resource.
    assert "install_log=SampleWallpaperInstall" in texts and "uninstall_log=SampleWallpaperUninstall" in texts
    assert "instance=" + SAMPLE_MUTEX in texts
    assert product_names_in(texts) == []
    assert len(PRODUCT_TEXTS) > 30 and product_texts_in(program) == []


# The engine programs as the builder takes them, and the builder itself: no edition's names or texts at all.
ENGINE_PROGRAMS = ["PymInstallerStub.exe", "UninstallStub.exe", "pymbuild.exe"]


@pytest.mark.parametrize("name", ENGINE_PROGRAMS)
def test_engine_programs_hold_no_edition(name):
    program = BUILD / "kit" / name
    assert product_names_in(program_texts(program)) == []
    assert product_texts_in(program) == []
    if name != "pymbuild.exe":
        assert [key for key in read_resources(program) if key[0] in ("EDITION", "LUA", "ZIP", "_7Z")] == []


def test_sample_install_leaves_none_of_the_products_names(prefix):
    # An instance of the product holds the product's object: the sample's own name never meets it.
    Helper(prefix, "PymOther", mutex=DEFAULT_MUTEX + "901", minimized=True)
    # A marked file name: the install also makes the edition's helper folder.
    setup = prefix.path / "drive_c" / "SampleSetup@ung.exe"
    shutil.copy(SAMPLE, setup)
    result = run(prefix, setup, ["/InstallPath", "C:\\Apps"])
    assert result.code == 0
    assert "xm  szObjectName = " + SAMPLE_MUTEX + "901 " in result.trace
    assert "xm CreateAppInstance return true" not in result.trace
    assert (prefix.unix_path("C:\\Apps\\SampleWallpaper") / "readme.txt").is_file()
    assert "OnInstall: files written" in script_notes(install_log(prefix, "SampleWallpaperInstall"))
    local = prefix.path / "drive_c" / "users" / prefix.user / "AppData" / "Local"
    assert (local / "Quorvex" / "SampleSearch").is_dir()
    # Nothing the install wrote names the product: no file path, no registry key or value (pending deletions
    # of the log included).
    drive_c = prefix.path / "drive_c"
    assert [path for path in drive_c.rglob("*Vela*")] == []
    for hive in ("system", "user"):
        assert [line for line in prefix.reg_text(hive).splitlines() if "Vela" in line] == [], hive


@pytest.mark.parametrize("case", ["clean", "user file", "linked docs"])
def test_sample_installs_and_uninstalls_as_its_own_product(prefix, case):
    setup = prefix.path / "drive_c" / "SampleSetup.exe"
    shutil.copy(SAMPLE, setup)
    # The uninstaller in the payload is the sample's own: its edition, none of the product's.
    install_and_uninstall(prefix, setup, SAMPLE_UNINSTALL.read_bytes(), user_file=case == "user file",
                          linked_docs=case == "linked docs")
