#!/usr/bin/env python3
"""Runs a command in a network namespace of its own, then ends whatever the command left running there.

    netns.py [--scratch-in FOLDER] COMMAND [ARGS...]

Inside, the only interface is loopback (brought up), so the fixed ports the test edition names on 127.0.0.1
belong to the command alone and nothing it sends can leave the machine. When the command ends, however it ends,
every process still in the namespace (an Xvfb, a wineserver, a program a scenario started) is asked to stop and
then killed, by its process id. With --scratch-in, the command gets a folder of its own in FOLDER, named by
this launcher's process id and passed as PYM_SCRATCH (the test machine keeps its prefixes there), which is
removed at the end as well: a command killed outright leaves nothing behind. Needs root (CAP_SYS_ADMIN), as the
test machine runs.
"""
import ctypes
import fcntl
import os
import shutil
import signal
import socket
import struct
import subprocess
import sys
import time
from pathlib import Path

CLONE_NEWNET = 0x40000000
SIOCGIFFLAGS, SIOCSIFFLAGS, IFF_UP = 0x8913, 0x8914, 0x1
IFREQ = "16sH22x"  # struct ifreq: the name, then ifr_flags in a 24-byte union


def enter_namespace():
    """Moves this process into a new network namespace and brings its loopback interface up."""
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.unshare(CLONE_NEWNET) != 0:
        error = os.strerror(ctypes.get_errno())
        raise SystemExit(f"netns: cannot create a network namespace ({error}); the test machine runs as root")
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        flags = struct.unpack(IFREQ, fcntl.ioctl(s, SIOCGIFFLAGS, struct.pack(IFREQ, b"lo", 0)))[1]
        fcntl.ioctl(s, SIOCSIFFLAGS, struct.pack(IFREQ, b"lo", flags | IFF_UP))


def namespace_pids(namespace):
    """Processes other than this one whose network namespace is `namespace` (zombies have none)."""
    me = os.getpid()
    for entry in os.listdir("/proc"):
        if not entry.isdigit() or int(entry) == me:
            continue
        try:
            if os.readlink(f"/proc/{entry}/ns/net") == namespace:
                yield int(entry)
        except OSError:
            pass  # gone meanwhile


def _signal_all(pids, sig):
    for pid in pids:
        try:
            os.kill(pid, sig)
        except ProcessLookupError:
            pass


def _forget_displays(killed):
    """An X server killed outright leaves its lock and socket behind; later displays would skip that number."""
    for lock in Path("/tmp").glob(".X*-lock"):
        try:
            owner = int(lock.read_text().strip())
        except (OSError, ValueError):
            continue
        if owner in killed:
            number = lock.name[2:-5]
            lock.unlink(missing_ok=True)
            Path(f"/tmp/.X11-unix/X{number}").unlink(missing_ok=True)


def end_all(namespace, grace=3.0):
    """Ends every process left in the namespace: SIGTERM, a grace period, then SIGKILL until none is left."""
    pids = set(namespace_pids(namespace))
    if not pids:
        return
    _signal_all(pids, signal.SIGTERM)
    deadline = time.time() + grace
    while time.time() < deadline and any(True for _ in namespace_pids(namespace)):
        time.sleep(0.05)
    killed = set()
    for _ in range(100):  # a dying process may still start another: repeat until the namespace is empty
        left = set(namespace_pids(namespace))
        if not left:
            break
        _signal_all(left, signal.SIGKILL)
        killed |= left
        time.sleep(0.05)
    _forget_displays(killed)


def main(argv):
    scratch = None
    if argv[:1] == ["--scratch-in"] and len(argv) > 1:
        scratch = Path(argv[1]).resolve() / str(os.getpid())
        argv = argv[2:]
    if not argv:
        print(__doc__, file=sys.stderr)
        return 2
    enter_namespace()
    namespace = os.readlink("/proc/self/ns/net")
    env = dict(os.environ)
    if scratch:
        shutil.rmtree(scratch, ignore_errors=True)
        scratch.mkdir(parents=True)
        env["PYM_SCRATCH"] = str(scratch)
    child = subprocess.Popen(argv, env=env)
    # Ctrl-C reaches the whole process group, the command included; this launcher stays to clean up after it.
    # (Ignored only now: a child started with SIGINT ignored would keep ignoring it.)
    signal.signal(signal.SIGINT, signal.SIG_IGN)
    signal.signal(signal.SIGTERM, lambda *_: child.send_signal(signal.SIGTERM))
    code = child.wait()
    end_all(namespace)
    if scratch:
        shutil.rmtree(scratch, ignore_errors=True)
    return code if code >= 0 else 128 - code


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
