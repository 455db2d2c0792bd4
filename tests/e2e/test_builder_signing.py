"""Signed editions: the builder signs the uninstaller before it packs it, the payload's programs when asked, and
the installer last, with osslsigncode; the signed installer still installs, and a signing that cannot be done is
one clear error with nothing written and the key's password in no output."""
import re
import shutil
import subprocess
import threading

import pytest

from conftest import run
from peresources import read_resources
from statservers import HttpServer
from builder import DIAGNOSTIC, KIT, edition, pymbuild

PASSWORD = "Pw-5xQ!marker"  # the test's own mark: seen anywhere in an output, it leaked
PRODUCT = "SampleWallpaper"


def openssl(*args, cwd):
    subprocess.run(["openssl", *map(str, args)], cwd=cwd, check=True, capture_output=True, timeout=60)


@pytest.fixture(scope="module")
def keys(tmp_path_factory):
    """Throwaway signers: a code-signing certificate with its key as PEM (plain and with the password) and as a
    PKCS#12 file with the password; a time-stamping authority's certificate and key."""
    folder = tmp_path_factory.mktemp("keys")
    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=Test", "-days", "30",
            "-addext", "extendedKeyUsage=codeSigning", "-keyout", "key.pem", "-out", "cert.pem", cwd=folder)
    openssl("rsa", "-in", "key.pem", "-aes256", "-passout", "pass:" + PASSWORD, "-out", "locked.pem", cwd=folder)
    openssl("pkcs12", "-export", "-in", "cert.pem", "-inkey", "key.pem", "-passout", "pass:" + PASSWORD,
            "-out", "cert.p12", cwd=folder)
    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=Test TSA", "-days", "30",
            "-addext", "extendedKeyUsage=critical,timeStamping", "-keyout", "tsakey.pem", "-out", "tsa.pem",
            cwd=folder)
    return folder


def signed_edition(folder, keys, signing, payload=True):
    """The example edition with the signing files beside its manifest and `signing` (Lua) as its last line."""
    edition(folder, payload=payload)
    for name in ("cert.pem", "key.pem", "locked.pem", "cert.p12"):
        shutil.copy(keys / name, folder / name)
    manifest = folder / "edition.lua"
    if signing:
        manifest.write_text(manifest.read_text() + f"signing = {signing}\n")
    return folder


def verify(program, keys, *extra):
    """osslsigncode's verdict on a program's signature against the test certificate."""
    return subprocess.run(["osslsigncode", "verify", "-CAfile", keys / "cert.pem", *extra, program],
                          capture_output=True, text=True, timeout=60)


def payload_file(setup, name, folder):
    """A file of the installer's payload: its APP.7Z resource, the first two bytes put back, unpacked."""
    archive = bytearray(read_resources(setup)[("_7Z", "APP.7Z")])
    archive[0], archive[1] = archive[1], archive[0]
    (folder / "payload.7z").write_bytes(archive)
    subprocess.run(["7zz", "x", "-y", f"-o{folder / 'unpacked'}", folder / "payload.7z"], check=True,
                   capture_output=True, timeout=60)
    return folder / "unpacked" / name


# (id, the manifest's signing table, command-line options, whether the payload's programs are signed)
SIGNERS = [
    ("PEM", '{ certificate = "cert.pem", key = "key.pem" }', [], False),
    ("PEM with a password", '{ certificate = "cert.pem", key = "locked.pem" }', [], False),
    ("PKCS#12 and the payload's programs", '{ pkcs12 = "cert.p12", sign_payload_programs = true }', [], True),
    ("PKCS#12 from the command line", None, ["--sign-pkcs12", "cert.p12"], False),
]


@pytest.mark.parametrize("signing, options, programs", [c[1:] for c in SIGNERS], ids=[c[0] for c in SIGNERS])
def test_the_installer_and_the_uninstaller_in_its_payload_are_signed(tmp_path, keys, signing, options, programs):
    folder = signed_edition(tmp_path / "edition", keys, signing)
    setup = tmp_path / "Setup.exe"
    result = pymbuild("build", folder, "-o", setup, *options, cwd=folder, env={"PYMBUILD_SIGNING_PASSWORD": PASSWORD})
    assert result.returncode == 0, result.stderr
    assert PASSWORD not in result.stdout + result.stderr
    steps = [line for line in result.stdout.splitlines() if not line.startswith("pymbuild:   ")]
    # The uninstaller signed before it is packed, the installer after its resources.
    assert steps.index("pymbuild: signing Uninstall.exe") < steps.index("pymbuild: packing the payload payload")
    assert steps.index("pymbuild: writing the resources") < steps.index(f"pymbuild: signing {setup}")
    for program in (setup, payload_file(setup, "Uninstall.exe", tmp_path)):
        verdict = verify(program, keys)
        assert verdict.returncode == 0 and "Signature verification: ok" in verdict.stdout, verdict.stdout
    # The payload's own program: signed only when asked, as a copy (the edition's file stays as it was).
    tool = verify(payload_file(setup, "tool.exe", tmp_path), keys)
    assert (tool.returncode == 0) == programs, tool.stdout
    assert (folder / "payload" / "tool.exe").read_bytes() == (KIT / "PymInstallerStub.exe").read_bytes()
    # What the engine reads is still there, beside the signature.
    assert ("LUA", "INSTSCRIPT.LUAC") in read_resources(setup)


def test_the_signed_installer_installs_and_its_uninstaller_verifies(prefix, keys, tmp_path):
    folder = signed_edition(tmp_path / "edition", keys, '{ pkcs12 = "cert.p12" }')
    setup = prefix.path / "drive_c" / "SampleSetup.exe"
    result = pymbuild("build", folder, "-q", "-o", setup, env={"PYMBUILD_SIGNING_PASSWORD": PASSWORD})
    assert result.returncode == 0, result.stderr
    assert verify(setup, keys).returncode == 0
    # Every digest the installer checks (its chunks, its edition, the uninstall script it copies) still matches.
    assert run(prefix, setup, ["/InstallPath", "C:\\Apps"]).code == 0
    installed = prefix.unix_path("C:\\Apps\\SampleWallpaper")
    assert (installed / "readme.txt").is_file()
    verdict = verify(installed / "Uninstall.exe", keys)
    assert verdict.returncode == 0 and "Signature verification: ok" in verdict.stdout, verdict.stdout


def _tsa_route(keys, folder):
    """An RFC 3161 time-stamp server's answer, made by `openssl ts -reply`."""
    (folder / "serial").write_text("01\n")
    (folder / "tsa.cnf").write_text(f"""[ tsa ]
default_tsa = tsa_config
[ tsa_config ]
serial = {folder / "serial"}
signer_cert = {keys / "tsa.pem"}
signer_key = {keys / "tsakey.pem"}
signer_digest = sha256
default_policy = 1.2.3.4.1
digests = sha256, sha384, sha512
accuracy = secs:1
ess_cert_id_alg = sha256
""")

    def route(handler, request):
        (folder / "query.tsq").write_bytes(request.body)
        openssl("ts", "-reply", "-config", "tsa.cnf", "-queryfile", "query.tsq", "-out", "reply.tsr", cwd=folder)
        HttpServer.reply(handler, (folder / "reply.tsr").read_bytes(),
                         headers=[("Content-Type", "application/timestamp-reply")])
    return route


def test_a_time_stamp_server_stamps_both_signatures(tmp_path, keys):
    (tmp_path / "tsa").mkdir()
    server = HttpServer({"/stamp": _tsa_route(keys, tmp_path / "tsa")})
    try:
        folder = signed_edition(tmp_path / "edition", keys,
                                f'{{ certificate = "cert.pem", key = "key.pem", timestamp_url = "{server.url("/stamp")}" }}')
        setup = tmp_path / "Setup.exe"
        result = pymbuild("build", folder, "-q", "-o", setup)
        assert result.returncode == 0, result.stderr
        assert len(server.requests) == 2, "one stamp for the uninstaller, one for the installer"
    finally:
        server.close()
    for program in (setup, payload_file(setup, "Uninstall.exe", tmp_path)):
        verdict = verify(program, keys, "-TSA-CAfile", keys / "tsa.pem")
        assert verdict.returncode == 0, verdict.stdout
        assert "Timestamp Server Signature verification: ok" in verdict.stdout, verdict.stdout
        assert re.search(r"Timestamp time: \w+ +\d+ [\d:]+ \d{4} GMT", verdict.stdout), verdict.stdout


def test_a_time_stamp_server_that_does_not_answer_stops_the_build(tmp_path, keys):
    release = threading.Event()
    server = HttpServer({"/stamp": lambda handler, request: release.wait(60)})
    try:
        folder = signed_edition(tmp_path / "edition", keys,
                                f'{{ pkcs12 = "cert.p12", timestamp_url = "{server.url("/stamp")}" }}', payload=False)
        out = tmp_path / "Setup.exe"
        result = pymbuild("build", folder, "-q", "-o", out,
                          env={"PYMBUILD_SIGNING_PASSWORD": PASSWORD, "PYMBUILD_SIGNING_TIMEOUT": "2"})
    finally:
        release.set()
        server.close()
    assert result.returncode == 1, result.stderr
    assert "osslsigncode did not end within 2 s (does the time-stamp server answer?)" in result.stderr, result.stderr
    assert PASSWORD not in result.stdout + result.stderr
    assert len(server.requests) == 1 and not out.exists()


def _no_osslsigncode(folder, tmp_path):
    (tmp_path / "bin").mkdir()
    return {"PATH": str(tmp_path / "bin")}


def _bad_program(folder, tmp_path):
    (folder / "payload" / "helper.dll").write_text("not a program")
    return {}


# (id, the signing table, command-line options, a change to the edition that returns environment variables,
#  the file the error names, a piece of its message)
BAD_SIGNING = [
    ("wrong password", '{ pkcs12 = "cert.p12" }', [], lambda f, t: {"PYMBUILD_SIGNING_PASSWORD": "not-" + PASSWORD},
     "Uninstall.exe", "Wrong password"),
    ("no password", '{ certificate = "cert.pem", key = "locked.pem" }', [], lambda f, t: {"PYMBUILD_SIGNING_PASSWORD": ""},
     "Uninstall.exe", "read from PYMBUILD_SIGNING_PASSWORD"),
    ("missing key file", '{ certificate = "cert.pem", key = "gone.pem" }', [], None, "edition.lua:LINE",
     'signing.key: "gone.pem": no such file'),
    ("certificate without key", '{ certificate = "cert.pem" }', [], None, "edition.lua:LINE",
     "a certificate without its key"),
    ("both kinds", '{ pkcs12 = "cert.p12", key = "key.pem", certificate = "cert.pem" }', [], None, "edition.lua:LINE",
     "either pkcs12 or certificate and key"),
    ("missing key option", None, ["--sign-cert", "cert.pem", "--sign-key", "gone.pem"], None, "gone.pem",
     "no such file (--sign-key)"),
    ("no osslsigncode", '{ pkcs12 = "cert.p12" }', [], _no_osslsigncode, "pymbuild",
     "signing needs osslsigncode on PATH"),
    ("osslsigncode fails", '{ pkcs12 = "cert.p12", sign_payload_programs = true }', [], _bad_program,
     "payload/helper.dll", "signing failed: osslsigncode: "),
]


@pytest.mark.parametrize("signing, options, change, names, message", [c[1:] for c in BAD_SIGNING],
                         ids=[c[0] for c in BAD_SIGNING])
def test_a_signing_that_cannot_be_done_is_one_clear_error(tmp_path, keys, signing, options, change, names, message):
    folder = signed_edition(tmp_path / "edition", keys, signing)
    temp = tmp_path / "temp"
    temp.mkdir()
    env = {"PYMBUILD_SIGNING_PASSWORD": PASSWORD, "TMPDIR": str(temp)}
    env.update(change(folder, tmp_path) if change else {})
    out = tmp_path / "Setup.exe"
    out.write_bytes(b"the last good build")
    result = pymbuild("build", folder, "-o", out, *options, cwd=folder, env=env)
    assert result.returncode == 1, result.stderr
    errors = result.stderr.splitlines()
    assert errors[-1] == "pymbuild: 1 error, nothing written", errors
    assert DIAGNOSTIC.match(errors[0]), errors
    line = len((folder / "edition.lua").read_text().splitlines())  # the signing table's, the manifest's last
    assert names.replace("LINE", str(line)) in errors[0] and message in errors[0], errors
    for secret in {PASSWORD, env["PYMBUILD_SIGNING_PASSWORD"]} - {""}:
        assert secret not in result.stdout + result.stderr
    assert out.read_bytes() == b"the last good build"
    assert [p.name for p in tmp_path.iterdir() if p.name.startswith(".Setup.exe")] == []
    assert list(temp.iterdir()) == [], "the signing's temporary files are removed"


def test_the_windows_builder_says_signing_needs_osslsigncode(prefix, keys):
    folder = signed_edition(prefix.path / "drive_c" / "edition", keys, '{ pkcs12 = "cert.p12" }', payload=False)
    out = prefix.path / "drive_c" / "Setup.exe"
    result = prefix.wine([KIT / "pymbuild.exe", "build", prefix.win_path(folder), "-q", "-o", prefix.win_path(out)],
                         timeout=300)
    assert result.returncode == 1, result
    assert "signing needs osslsigncode on PATH" in result.stderr.decode(errors="replace"), result
    assert not out.exists()
