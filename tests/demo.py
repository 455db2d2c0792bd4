#!/usr/bin/env python3
"""The demo: a silent installation into a throwaway Wine prefix, reported from outside, then the silent uninstall.

    demo.py BUILD_DIR INSTALLER [ARGS]   install INSTALLER with ARGS and report the debug trace, the install log,
                                         the files and registry values written and what the statistics servers
                                         received; then uninstall through the registered uninstall entry
Any installer the builder made: its own names (log, product key) come from its edition resource, and the
uninstall entries shown are the ones its installation added.
"""
import re
import os
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent / "e2e"))  # the statistics servers of the suites
sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "cmake"))
import edition  # noqa: E402
from peresources import read_resources  # noqa: E402
from statservers import StatisticsServers  # noqa: E402
from winemachine import Machine, read_trace  # noqa: E402

UNINSTALL = "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall"
RUN_KEY = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run"


def edition_of(installer):
    """The installer's edition resource as {key: value}."""
    text = read_resources(installer)[("EDITION", "EDITION")].decode("utf-16-le")
    return dict(entry.split("=", 1) for entry in text.split("\0") if "=" in entry)


def uninstall_entries(prefix):
    """The names of the machine's uninstall entries."""
    text = prefix.reg_text("system")
    return set(re.findall(r"^\[Software\\\\(?:Wow6432Node\\\\)?Microsoft\\\\Windows\\\\CurrentVersion\\\\Uninstall"
                          r"\\\\([^\]\\\\]+)\]", text, re.M | re.I))


def _print_reports(servers):
    print("\n-- statistics servers on 127.0.0.1 received:")
    for event in servers.install_events():
        print(f"   UDP {event.get('event')} kind {event.get('kind')}")
    for server in (servers.http, servers.dispatch, servers.feedback):
        for request in server.requests:
            print(f"   HTTP {request.method} :{server.port}{request.path} {request.body[:100].decode(errors='replace')}")
        server.requests.clear()
    servers.udp.received.clear()


def _demo_uninstall(prefix, servers, keys, entries):
    """Runs each uninstall entry the installation registered, silently, and shows what is left of the product."""
    for name in entries:
        entry = prefix.reg_values(f"{UNINSTALL}\\{name}") or {}
        command = entry.get("UninstallString", "").strip('"')
        if not command:
            continue
        print(f"\n== silent uninstall: {command} /S /Wait")
        result = prefix.wine([command, "/S", "/Wait"], timeout=300)
        print(f"exit code {result.returncode}")
        folder = prefix.path / "drive_c" / Path(*entry.get("InstallLocation", "C:\\").split("\\")[1:])
        print(f"   install folder {entry.get('InstallLocation')}: {'still there' if folder.exists() else 'removed'}")
        for key in keys:
            print(f"   {key}: {prefix.reg_values(key) or 'no values'}")
    _print_reports(servers)


def demo(build_dir, installer, args):
    build_dir = Path(build_dir).resolve()
    installer = Path(installer).resolve()
    tracecap = build_dir / "tests" / "tracecap.exe"
    servers = StatisticsServers(edition.load(build_dir))  # the test edition reports to 127.0.0.1
    machine = Machine(build_dir / "wine")
    prefix = machine.fresh("demo")
    own = edition_of(installer)
    try:
        before = {p for p in (prefix.path / "drive_c").rglob("*")}
        entries_before = uninstall_entries(prefix)
        trace = prefix.path / "trace.txt"
        print(f"== {installer.name}: silent installation into a throwaway Wine prefix ({prefix.path})")
        started = time.time()
        result = prefix.wine([tracecap, prefix.win_path(trace), "--", prefix.win_path(installer), *args],
                             timeout=300)
        prefix.server("-w")
        print(f"exit code {result.returncode} after {time.time() - started:.1f} s")
        print("\n-- debug trace (what a debugger attached to the installer sees):")
        for line in read_trace(trace):
            print("   " + line.rstrip("\r\n"))
        after = sorted(p for p in (prefix.path / "drive_c").rglob("*") if p not in before and p.is_file())
        logs = [p for p in after if p.name.startswith(own["install_log"])]
        print("\n-- install log:")
        for log in logs:
            print(f"   {prefix.win_path(log)} ({log.stat().st_size} bytes)")
            for line in log.read_bytes().decode("gbk", errors="replace").splitlines():
                print("     " + line)
        if not logs:
            print("   (none)")
        print("\n-- files written:")
        for path in after:
            if path not in logs:
                print(f"   {prefix.win_path(path)} ({path.stat().st_size} bytes)")
        entries = sorted(uninstall_entries(prefix) - entries_before)
        keys = [f"{root}\\{own['registry_key']}" for root in ("HKLM", "HKCU")] + \
            [f"{UNINSTALL}\\{name}" for name in entries] + [RUN_KEY]
        print("\n-- registry values written:")
        for key in keys:
            values = prefix.reg_values(key)
            for name, value in (values or {}).items():
                print(f"   {key}\\{name} = {value!r}")
        _print_reports(servers)
        _demo_uninstall(prefix, servers, keys, entries)
        return result.returncode
    finally:
        prefix.stop()
        servers.close()
        kept = machine.close(keep=bool(os.environ.get("PYM_KEEP_PREFIX")))
        if kept:
            print(f"\n(prefix kept: {kept / prefix.path.name})")


def main(argv):
    if len(argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    return demo(argv[1], argv[2], argv[3:])


if __name__ == "__main__":
    sys.exit(main(sys.argv))
