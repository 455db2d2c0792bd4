#!/usr/bin/env python3
"""Makes what a user downloads: a Linux archive (the builder, the stubs, the script library, the template `new` copies,
the reference, the example edition, a README to start from) and a Windows archive (pymbuild.exe in place of the
Linux builder), reproducibly (sorted names, fixed times and owners).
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

An installer engine for Windows desktop applications: `pymbuild` makes a skinned, script-driven installer (and its
uninstaller) from an edition folder, on Linux ({builder}) or on Windows (`pymbuild.exe`). No compiler, no CMake.

## Your first installer

```sh
{builder} new acme-notes --name "Acme Notes" --company "Acme Ltd."
{builder} build acme-notes
```

The first command writes a whole edition (`acme-notes/`): its manifest `edition.lua` (name, version, colours, logo,
fixed names), the settings, install and uninstall scripts (they use the standard script library in `library/`),
a skin whose images the builder draws in the manifest's colours, a small payload. The second makes
`AcmeNotesSetup.exe`: it installs into Program Files with a Start-menu and a desktop shortcut, registers an
uninstall entry and leaves `Uninstall.exe`, which removes exactly what the install put there.

Then make it yours: put your program's files into `acme-notes/payload/` and name the program in
`global_var.lua`; change `look` (colours, `logo = "logo.png"`) and `icon`; `scope = "user"` installs for the
current user only, with no elevation prompt; `nsis_switches = true` accepts `/S` and `/D=DIR`.

Sign it (Authenticode SHA-256, `osslsigncode` on PATH):

```sh
PYMBUILD_SIGNING_PASSWORD=secret {builder} build acme-notes --sign-pkcs12 acme.p12
```

or name the files in the manifest's `signing` table. A throwaway certificate to try it with:

```sh
openssl req -x509 -newkey rsa:2048 -keyout key.pem -out cert.pem -days 30 -subj "/CN=Acme Ltd." -passout pass:secret
openssl pkcs12 -export -inkey key.pem -in cert.pem -out acme.p12 -passin pass:secret -passout pass:secret
```

`docs/manifest.md` lists every key of `edition.lua`; `docs/reference.md` the hooks, globals, natives, the standard
script library, texts, command line and exit codes. `examples/sample-edition/` is what `new` makes. Keep the stubs
(`PymInstallerStub.exe`, `UninstallStub.exe`), `library/` and `template/` beside the builder.
"""
# The folders beside the builder: where it finds "@pym/NAME.lua" and what `new` copies, and the example (what `new`
# makes), each from the tree.
FOLDERS = {
    "library": TOP / "setup" / "pymsetup" / "scripts" / "library",
    "template": TOP / "setup" / "pymsetup" / "tools" / "pymbuild" / "template",
    "examples/sample-edition": TOP / "examples" / "sample-edition",
    "docs": TOP / "docs",
}


LINKED_READMES = {"setup/pymsetup/utility/uikit/README.md": "toolkit.md",
                  "setup/pymsetup/uninstaller/README.md": "uninstaller.md"}


def files(version, builder, builder_name):
    """{archive path: (bytes, executable)} of one archive."""
    root = f"pyminstaller-{version}/"
    shown = "./" + builder_name if builder_name == "pymbuild" else builder_name
    entries = {root + builder_name: (builder.read_bytes(), True),
               root + "README.md": (KIT_README.format(version=version, builder=shown).encode(), False)}
    for into, folder in FOLDERS.items():
        for path in sorted(folder.rglob("*")):
            wanted = into != "docs" or path.suffix in (".md", ".png")  # the documents and their pictures
            if path.is_file() and "__pycache__" not in path.parts and wanted:
                entries[root + into + "/" + path.relative_to(folder).as_posix()] = (path.read_bytes(), False)
    # The READMEs the documents link to (the skin format, the uninstaller), beside them in the package; their own
    # links into the tree's docs/ (its screenshots) lead there too.
    for readme, packaged in LINKED_READMES.items():
        depth = b"../" * (readme.count("/"))
        entries[root + "docs/" + packaged] = ((TOP / readme).read_bytes().replace(depth + b"docs/", b""), False)
    for name, (content, executable) in list(entries.items()):
        if name.startswith(root + "docs/"):
            for readme, packaged in LINKED_READMES.items():
                content = content.replace(b"../" + readme.encode(), packaged.encode())
            entries[name] = (content, executable)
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
        out = out_dir / f"pyminstaller-{version}-{suffix}"
        writer(str(out) + ".tmp", entries)
        os.replace(str(out) + ".tmp", out)
        made.append(out)
    for out in made:
        print(f"dist: {out} ({out.stat().st_size / (1 << 20):.1f} MiB)")


if __name__ == "__main__":
    main(*sys.argv[1:])
