#!/usr/bin/env python3
"""Packs an install-window skin into the zip the installer carries (resource ZIP/249).
Usage: pack_skin.py SKIN_DIR OUT.zip [--page N] | pack_skin.py --folder SKIN_DIR OUT_DIR |
       pack_skin.py --draw SKIN_DIR [RECORD]
Every file of SKIN_DIR goes in (its images.py and Python caches excepted), and, when the skin has an images.py,
the images its draw() returns ({archive path: PNG bytes}). Names are sorted and time stamps fixed, so the same
skin always packs to the same bytes. --page N shows the tab's page N first (the layout's selectedid on
"TabMain"), for screenshots of the other views. --folder writes the skin's files and drawn images into a folder
(made anew) instead: the skin folder the builder checks and zips. --draw writes the drawn images into the skin folder
itself (an edition folder that builds as it is; the images are build output, not sources); RECORD lists what it drew,
and an image drawn before and no longer drawn is removed, so the folder never packs a stale one."""
import argparse
import importlib.util
import re
import shutil
import sys
import zipfile
from pathlib import Path

IMAGE_SCRIPT = "images.py"
LAYOUT = "Layout/Layout.xml"
FIXED_TIME = (1980, 1, 1, 0, 0, 0)


def skin_files(skin_dir):
    """{archive path: bytes} of the skin folder's own files."""
    skin_dir = Path(skin_dir)
    files = {}
    for path in sorted(skin_dir.rglob("*")):
        rel = path.relative_to(skin_dir).as_posix()
        if path.is_file() and rel != IMAGE_SCRIPT and "__pycache__" not in path.parts and path.suffix != ".pyc":
            files[rel] = path.read_bytes()
    return files


def image_script(skin_dir):
    """The skin's images.py as a module; None when it has none."""
    script = Path(skin_dir) / IMAGE_SCRIPT
    if not script.exists():
        return None
    spec = importlib.util.spec_from_file_location(f"skin_images_{abs(hash(str(script.resolve())))}", script)
    module = importlib.util.module_from_spec(spec)
    sys.dont_write_bytecode = True  # keep the source folder free of caches
    spec.loader.exec_module(module)
    return module


def drawn_images(skin_dir):
    """What the skin's images.py draws; nothing when it has none."""
    module = image_script(skin_dir)
    return module.draw() if module else {}


def select_page(layout, page):
    """The layout text with "TabMain" showing page `page` first."""
    tab = re.search(r'<TabLayout\b[^>]*\bname="TabMain"[^>]*>', layout)
    if not tab:
        raise ValueError("the layout has no TabMain")
    element = tab.group(0)
    if re.search(r'\bselectedid="[^"]*"', element):
        changed = re.sub(r'\bselectedid="[^"]*"', f'selectedid="{page}"', element)
    else:
        changed = element.replace("<TabLayout", f'<TabLayout selectedid="{page}"', 1)
    return layout[:tab.start()] + changed + layout[tab.end():]


def write_zip(out, entries):
    """Writes {archive path: bytes} as a deflated zip with sorted names and fixed times (via a temporary file)."""
    out = Path(out)
    out.parent.mkdir(parents=True, exist_ok=True)
    temp = out.with_name(out.name + ".tmp")
    with zipfile.ZipFile(temp, "w") as z:
        for name in sorted(entries):
            info = zipfile.ZipInfo(name, FIXED_TIME)
            info.compress_type = zipfile.ZIP_DEFLATED
            info.create_system = 3
            info.external_attr = 0o644 << 16
            z.writestr(info, entries[name], compresslevel=9)
    temp.replace(out)


def pack(skin_dir, out, images=None, page=None):
    """Packs the skin folder with its drawn images and `images` ({path: bytes}) into `out`."""
    entries = skin_files(skin_dir)
    for extra in (drawn_images(skin_dir), images or {}):
        clash = sorted(name for name in set(entries) & set(extra) if entries[name] != extra[name])
        if clash:
            raise ValueError(f"{skin_dir}: drawn images clash with its files: {', '.join(clash)}")
        entries.update(extra)
    if page is not None:
        entries[LAYOUT] = select_page(entries[LAYOUT].decode("utf-8"), page).encode("utf-8")
    write_zip(out, entries)


def draw(skin_dir, out_dir):
    """The skin folder with its drawn images, written into `out_dir` (made anew)."""
    entries = skin_files(skin_dir)
    drawn = drawn_images(skin_dir)
    clash = sorted(name for name in set(entries) & set(drawn) if entries[name] != drawn[name])
    if clash:
        raise ValueError(f"{skin_dir}: drawn images clash with its files: {', '.join(clash)}")
    entries.update(drawn)
    out_dir = Path(out_dir)
    temp = out_dir.with_name(out_dir.name + ".tmp")
    shutil.rmtree(temp, ignore_errors=True)
    for name, data in entries.items():
        (temp / name).parent.mkdir(parents=True, exist_ok=True)
        (temp / name).write_bytes(data)
    shutil.rmtree(out_dir, ignore_errors=True)
    temp.mkdir(parents=True, exist_ok=True)
    temp.replace(out_dir)


def with_page(skin_zip, out, page):
    """A copy of a packed skin whose tab shows page `page` first."""
    with zipfile.ZipFile(skin_zip) as z:
        entries = {name: z.read(name) for name in z.namelist()}
    entries[LAYOUT] = select_page(entries[LAYOUT].decode("utf-8"), page).encode("utf-8")
    write_zip(out, entries)


def remove_drawn(skin_dir, name):
    """Removes the image `name` drew into `skin_dir` earlier: only a name of the folder's own (relative, without
    '..', not reached through a linked folder), and never a folder; whatever a damaged record names elsewhere stays."""
    parts = Path(name).parts
    if not parts or Path(name).is_absolute() or ".." in parts:
        return
    target = skin_dir / name
    if target.parent.resolve() != (skin_dir.resolve() / name).parent or target.is_dir():
        return
    target.unlink(missing_ok=True)


def main(argv):
    if argv[:1] == ["--folder"] and len(argv) == 3:
        draw(argv[1], argv[2])
        return
    if argv[:1] == ["--draw"] and len(argv) in (2, 3):
        drawn = drawn_images(argv[1])
        record = Path(argv[2]) if len(argv) == 3 else None
        before = record.read_text("utf-8").splitlines() if record and record.is_file() else []
        for name in set(before) - set(drawn):  # only names this script wrote itself
            remove_drawn(Path(argv[1]), name)
        for name, data in drawn.items():
            target = Path(argv[1]) / name
            target.parent.mkdir(parents=True, exist_ok=True)
            if not target.exists() or target.read_bytes() != data:
                target.write_bytes(data)
        if record:
            record.write_text("".join(f"{name}\n" for name in sorted(drawn)), "utf-8")
        return
    parser = argparse.ArgumentParser(description="Packs an install-window skin into a zip.")
    parser.add_argument("skin_dir")
    parser.add_argument("out")
    parser.add_argument("--page", type=int, help="the tab page the layout shows first")
    args = parser.parse_args(argv)
    pack(args.skin_dir, args.out, page=args.page)


if __name__ == "__main__":
    main(sys.argv[1:])
