"""The builder's skin step on real skins: the check passes the skins the installers carry, the zip holds what
cmake/pack_skin.py packs, its bytes depend on nothing but the files and the time given, and the toolkit's own
window (uikitprobe.exe) reads it under Wine."""
import importlib.util
import os
import shutil
import subprocess
import time
import zipfile
from pathlib import Path

import pytest

from conftest import BUILD
import uiwindow
from uikitprobe import Probe

import pack_skin

ROOT = Path(__file__).resolve().parents[2]
SKINTOOL = BUILD.parent / "native" / "pymbuild_skintool"
SKINS = {
    "product": ROOT / "setup" / "pymsetup" / "res" / "skin",
    "sample": ROOT / "tests" / "e2e" / "editions" / "wallpaper" / "skin",
}
# The toolkit's test skin and the colours its drawn images have (tests/uikit/make_skin.py).
TEST_SKIN = ROOT / "tests" / "uikit" / "skin"
BAND, INSTALL = (47, 123, 234), (255, 140, 0)
_spec = importlib.util.spec_from_file_location("make_skin", ROOT / "tests" / "uikit" / "make_skin.py")
make_skin = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(make_skin)


def skintool(*args):
    return subprocess.run([SKINTOOL, *map(str, args)], capture_output=True, text=True, timeout=120)


def drawn(skin_dir, into, images=None):
    """A copy of the skin folder with the images its images.py draws (and `images`) written beside its files."""
    shutil.copytree(skin_dir, into)
    for name, data in {**pack_skin.drawn_images(skin_dir), **(images or {})}.items():
        (into / name).parent.mkdir(parents=True, exist_ok=True)
        (into / name).write_bytes(data)
    return into


def entries(zip_path):
    with zipfile.ZipFile(zip_path) as z:
        assert z.testzip() is None
        return {info.filename: z.read(info) for info in z.infolist()}


@pytest.mark.parametrize("skin", sorted(SKINS))
def test_a_drawn_skin_checks_and_zips_to_what_pack_skin_packs(skin, tmp_path):
    folder = drawn(SKINS[skin], tmp_path / "skin")
    checked = skintool("check", folder)
    assert (checked.returncode, checked.stderr) == (0, "")
    made = skintool("zip", folder, tmp_path / "builder.zip")
    assert made.returncode == 0, made.stderr
    pack_skin.pack(SKINS[skin], tmp_path / "packed.zip")
    ours, theirs = entries(tmp_path / "builder.zip"), entries(tmp_path / "packed.zip")
    assert sorted(ours) == sorted(theirs)
    assert [n for n in ours if ours[n] != theirs[n]] == []
    assert subprocess.run(["7zz", "t", str(tmp_path / "builder.zip")], capture_output=True).returncode == 0


def test_the_zip_depends_on_the_files_and_the_given_time_only(tmp_path):
    first = drawn(SKINS["sample"], tmp_path / "one" / "skin")
    # The second copy: another folder, its files written in the other order, other file times.
    second = tmp_path / "elsewhere" / "copy"
    files = sorted(p for p in first.rglob("*") if p.is_file())
    for path in reversed(files):
        target = second / path.relative_to(first)
        target.parent.mkdir(parents=True, exist_ok=True)
        target.write_bytes(path.read_bytes())
        os.utime(target, (1e9, 1e9))
    for folder, out in ((first, "a.zip"), (second, "b.zip")):
        assert skintool("zip", folder, tmp_path / out).returncode == 0
    assert (tmp_path / "a.zip").read_bytes() == (tmp_path / "b.zip").read_bytes()
    with zipfile.ZipFile(tmp_path / "a.zip") as z:
        assert {i.date_time for i in z.infolist()} == {(1980, 1, 1, 0, 0, 0)}
    assert skintool("zip", first, tmp_path / "c.zip", "--epoch", 1700000001).returncode == 0
    with zipfile.ZipFile(tmp_path / "c.zip") as z:
        assert {i.date_time for i in z.infolist()} == {(2023, 11, 14, 22, 13, 20)}


def test_the_check_reports_the_faults_of_broken_skins(tmp_path):
    corrupt = skintool("check", ROOT / "tests" / "e2e" / "fixtures" / "skin_corrupt")
    assert corrupt.returncode == 1
    assert corrupt.stderr.startswith(f"{ROOT}/tests/e2e/fixtures/skin_corrupt/Layout/Layout.xml:1: broken XML: ")
    # Undrawn, the product skin lacks every image its layout names: one line per place that names one.
    undrawn = skintool("check", SKINS["product"])
    layout = (SKINS["product"] / "Layout" / "Layout.xml").read_text(encoding="utf-8").splitlines()
    named = [n for n, line in enumerate(layout, 1) for _ in range(line.count("image=\""))]
    lines = undrawn.stderr.splitlines()
    assert undrawn.returncode == 1 and len(lines) == len(named)
    assert [int(line.split(":")[1]) for line in lines] == named
    assert all(line.endswith("\" is not in the skin") for line in lines)


def test_the_toolkit_window_shows_the_builders_zip(prefix, tmp_path):
    images = {name: make_skin.png(w, h, pixel) for name, (w, h, pixel) in make_skin.IMAGES.items()}
    folder = drawn(TEST_SKIN, tmp_path / "skin", images)
    assert skintool("check", folder).returncode == 0
    assert skintool("zip", folder, tmp_path / "skin.zip").returncode == 0
    probe = Probe(prefix, skin=tmp_path / "skin.zip")
    w, button = probe.window, probe.control("BtnInstall")
    assert (w["right"] - w["left"], w["bottom"] - w["top"]) == (600, 460)
    time.sleep(0.5)
    shot = uiwindow.screenshot(prefix)
    # Both drawn from the zip's entries: the view's background band and the install button's image.
    assert uiwindow.close_to(uiwindow.sample(shot, w["left"] + 100, w["top"] + 120), BAND)
    assert uiwindow.close_to(uiwindow.sample(shot, button["left"] + 30, button["top"] + 19), INSTALL, 12)
    probe.close()
