#!/usr/bin/env python3
"""Makes what a user downloads: a Linux archive (the builder, the stubs, the reference, the example edition) and a
Windows archive (pymbuild.exe in place of the Linux builder), reproducibly (sorted names, fixed times and owners).
Usage: make_dist.py NATIVE_DIR KIT_DIR OUT_DIR VERSION"""
import gzip
import io
import os
import sys
import tarfile
import time
import zipfile
from pathlib import Path

TOP = Path(__file__).resolve().parents[1]
# The time of every entry: SOURCE_DATE_EPOCH when set, else the zip format's first day.
EPOCH = int(os.environ.get("SOURCE_DATE_EPOCH", "315532800"))
STUBS = ("PymInstallerStub.exe", "UninstallStub.exe")
KIT_README = """# PymInstaller {version}

An installer engine for Windows desktop applications: `pymbuild` makes a skinned, script-driven installer from an
edition folder, on Linux ({builder}) or on Windows (`pymbuild.exe`), with no compiler.

    {builder} build examples/sample-edition -o SampleSetup.exe
    {builder} new MyApp --name "My App" && {builder} build MyApp


`docs/manifest.md` lists the keys of an edition's manifest, `edition.lua`; `new` writes a generic edition that
builds as it is (from `template/`), `examples/sample-edition/` is a whole small edition of its own (its skin, icon,
scripts and payload). The stubs and `template/` beside the builder belong to it: keep them next to it.
"""


def files(version, builder, builder_name):
    """{archive path: (bytes, executable)} of one archive."""
    root = f"pyminstaller-{version}/"
    entries = {root + builder_name: (builder.read_bytes(), True),
               root + "README.md": (KIT_README.format(version=version, builder="./" + builder_name
                                                      if builder_name == "pymbuild" else builder_name).encode(), False)}
    for doc in sorted((TOP / "docs").glob("*.md")):
        entries[root + "docs/" + doc.name] = (doc.read_bytes(), False)
    # What `pymbuild new` copies, beside the builder where it looks for it.
    template = TOP / "setup" / "pymsetup" / "tools" / "pymbuild" / "template"
    for path in sorted(template.rglob("*")):
        if path.is_file():
            entries[root + "template/" + path.relative_to(template).as_posix()] = (path.read_bytes(), False)
    sample = TOP / "examples" / "sample-edition"
    for path in sorted(sample.rglob("*")):
        if path.is_file() and "__pycache__" not in path.parts and path.name != "images.py":
            entries[root + "examples/sample-edition/" + path.relative_to(sample).as_posix()] = (path.read_bytes(), False)
    return root, entries


def write_tar(out, entries):
    data = io.BytesIO()
    with tarfile.open(fileobj=data, mode="w", format=tarfile.PAX_FORMAT) as tar:
        for name in sorted(entries):
            content, executable = entries[name]
            info = tarfile.TarInfo(name)
            info.size, info.mtime, info.mode = len(content), EPOCH, 0o755 if executable else 0o644
            info.uid = info.gid = 0
            info.uname = info.gname = ""
            tar.addfile(info, io.BytesIO(content))
    with open(out, "wb") as raw, gzip.GzipFile(fileobj=raw, mode="wb", mtime=EPOCH, filename="") as packed:
        packed.write(data.getvalue())


def write_zip(out, entries):
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        for name in sorted(entries):
            content, executable = entries[name]
            info = zipfile.ZipInfo(name, date_time=max((1980, 1, 1, 0, 0, 0), tuple(time.gmtime(EPOCH)[:6])))
            info.compress_type = zipfile.ZIP_DEFLATED
            info.external_attr = (0o755 if executable else 0o644) << 16
            z.writestr(info, content)


def main(native_dir, kit_dir, out_dir, version):
    native_dir, kit_dir, out_dir = Path(native_dir), Path(kit_dir), Path(out_dir)
    out_dir.mkdir(parents=True, exist_ok=True)
    made = []
    for builder, name, writer, suffix in ((native_dir / "pymbuild", "pymbuild", write_tar, "linux-x86_64.tar.gz"),
                                          (kit_dir / "pymbuild.exe", "pymbuild.exe", write_zip, "windows.zip")):
        root, entries = files(version, builder, name)
        for stub in STUBS:
            entries[root + stub] = ((kit_dir / stub).read_bytes(), True)
        # The standard script library beside the builder, where it finds "@pym/NAME.lua".
        for script in sorted((TOP / "setup" / "pymsetup" / "scripts" / "library").glob("*.lua")):
            entries[root + "library/" + script.name] = (script.read_bytes(), False)
        out = out_dir / f"pyminstaller-{version}-{suffix}"
        writer(str(out) + ".tmp", entries)
        os.replace(str(out) + ".tmp", out)
        made.append(out)
    for out in made:
        print(f"dist: {out} ({out.stat().st_size / (1 << 20):.1f} MiB)")


if __name__ == "__main__":
    main(*sys.argv[1:])
