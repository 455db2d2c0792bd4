"""The release archives as a user downloads them: the same bytes from each making, and, unpacked into an empty
folder away from the build tree, the README's first installer made with their builder alone (the Linux one
natively, pymbuild.exe in a fresh Wine prefix): `new`, the edition made the author's own (icon, colours, licence
link, payload), `build` signed with a throwaway certificate; the signature verifies and the installer installs and
uninstalls under Wine."""
import re
import shutil
import subprocess
import tarfile
import zipfile
from pathlib import Path

import pytest
from PIL import Image

from conftest import BUILD
from newedition import install, uninstall

ROOT = Path(__file__).resolve().parents[2]
VERSION = "9.8.7.6"
PASSWORD = "Dist-7pQ!marker"  # seen in an output, it leaked
PAYLOAD = ("readme.txt", "licence.txt", "AcmeNotes.txt")


def make(out):
    result = subprocess.run(["/usr/bin/python3", ROOT / "cmake" / "make_dist.py", BUILD.parent / "native",
                             BUILD / "kit", out, VERSION], capture_output=True, text=True, timeout=120)
    assert result.returncode == 0, result.stderr
    return {kind: out / f"pyminstaller-{VERSION}-{kind}" for kind in ("linux-x86_64.tar.gz", "windows.zip")}


@pytest.fixture(scope="module")
def archives(tmp_path_factory):
    return make(tmp_path_factory.mktemp("dist"))


@pytest.fixture(scope="module")
def certificate(tmp_path_factory):
    """A throwaway code-signing certificate and key in one PKCS#12 file, as the README makes it."""
    folder = tmp_path_factory.mktemp("cert")
    for args in (["req", "-x509", "-newkey", "rsa:2048", "-keyout", "key.pem", "-out", "cert.pem", "-days", "30",
                  "-subj", "/CN=Acme Ltd.", "-addext", "extendedKeyUsage=codeSigning", "-passout", "pass:" + PASSWORD],
                 ["pkcs12", "-export", "-inkey", "key.pem", "-in", "cert.pem", "-out", "acme.p12",
                  "-passin", "pass:" + PASSWORD, "-passout", "pass:" + PASSWORD]):
        subprocess.run(["openssl", *args], cwd=folder, check=True, capture_output=True, timeout=60)
    return folder


def make_it_mine(edition):
    """What an author changes after `new`: an icon, the colours, the licence link, a file of the payload."""
    Image.new("RGBA", (48, 48), (16, 185, 129, 255)).save(edition / "acme.ico", sizes=[(48, 48), (16, 16)])
    manifest = edition / "edition.lua"
    text = manifest.read_text("utf-8")
    text = text.replace('-- icon = "app.ico"', 'icon = "acme.ico"')
    text = re.sub(r'accent = "#[0-9A-F]{6}"', 'accent = "#10B981"', text)
    manifest.write_text(text, "utf-8")
    settings = edition / "global_var.lua"
    settings.write_text(settings.read_text("utf-8").replace('global_licence_url = ""',
                                                            'global_licence_url = "https://acme.example/licence"'))
    (edition / "payload" / "AcmeNotes.txt").write_text("Acme Notes\r\n")


def first_installer(kit, prefix, certificate, run_builder, out, signed=True):
    """The README's steps with the kit's builder: new, the author's changes, a (signed) build into `out`."""
    edition = kit / "acme-notes"
    made = run_builder(["new", edition, "--name", "Acme Notes", "--company", "Acme Ltd."])
    assert made.returncode == 0, made
    make_it_mine(edition)
    shutil.copy(certificate / "acme.p12", kit / "acme.p12")
    built = run_builder(["build", edition, *(["--sign-pkcs12", kit / "acme.p12"] if signed else []), "-o", out])
    assert built.returncode == 0, built
    assert PASSWORD not in str(made) + str(built)
    verified = subprocess.run(["osslsigncode", "verify", "-CAfile", certificate / "cert.pem", out],
                              capture_output=True, text=True, timeout=60)
    assert (verified.returncode == 0) == signed, verified.stdout + verified.stderr
    folder = install(prefix, out, payload=PAYLOAD)
    uninstall(prefix)
    assert not folder.exists()


def test_making_them_again_gives_the_same_bytes(archives, tmp_path):
    again = make(tmp_path)
    assert {kind: path.read_bytes() for kind, path in again.items()} == \
        {kind: path.read_bytes() for kind, path in archives.items()}


def test_the_linux_archive_makes_a_signed_first_installer(archives, prefix, tmp_path, certificate):
    with tarfile.open(archives["linux-x86_64.tar.gz"]) as tar:
        tar.extractall(tmp_path)  # our own archive, just made
    kit = tmp_path / f"pyminstaller-{VERSION}"
    assert {"pymbuild", "PymInstallerStub.exe", "UninstallStub.exe", "README.md", "library", "template", "docs",
            "examples"} <= {p.name for p in kit.iterdir()}
    # The documents' links lead to files of the package (the skin format too), not into a build tree.
    for doc in (kit / "docs").glob("*.md"):
        for target in re.findall(r"\]\(([^)#:]+)(?:#[^)]*)?\)", doc.read_text("utf-8")):
            assert (doc.parent / target).exists(), f"{doc.name}: {target}"

    def native(args):
        return subprocess.run(["./pymbuild", *map(str, args)], cwd=kit, capture_output=True, text=True, timeout=300,
                              env={"PATH": "/usr/bin:/bin", "PYMBUILD_SIGNING_PASSWORD": PASSWORD})

    first_installer(kit, prefix, certificate, native, kit / "AcmeNotesSetup.exe")


def test_the_windows_archive_makes_a_first_installer(archives, prefix, certificate):
    with zipfile.ZipFile(archives["windows.zip"]) as z:
        z.extractall(prefix.path / "drive_c")
    kit = prefix.path / "drive_c" / f"pyminstaller-{VERSION}"

    def windows(args):
        paths = [prefix.win_path(a) if isinstance(a, Path) else a for a in args]
        return prefix.wine([kit / "pymbuild.exe", *paths], timeout=300)

    # Unsigned: the Windows builder signs with a Windows osslsigncode.exe, which this machine has none of (its
    # refusal without one is tested with the builder's signing).
    first_installer(kit, prefix, certificate, windows, kit / "AcmeNotesSetup.exe", signed=False)
