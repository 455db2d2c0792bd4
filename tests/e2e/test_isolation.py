"""The test machine's own promises: a worker has a network of its own, and nothing it starts outlives it."""
import errno
import os
import socket
import subprocess
import sys
import time
from pathlib import Path

import pytest

from conftest import EDITION, NETNS
from edition import port

WORKER = os.environ.get("PYTEST_XDIST_WORKER")


@pytest.mark.skipif(not WORKER, reason="only the parallel run's workers are isolated")
def test_worker_has_only_its_own_loopback():
    launcher = os.getppid()  # netns.py, started by the run's controller in the machine's own namespace
    controller = int(Path(f"/proc/{launcher}/stat").read_text().rsplit(")", 1)[1].split()[1])
    assert os.readlink(f"/proc/{launcher}/ns/net") == os.readlink("/proc/self/ns/net")
    assert os.readlink(f"/proc/{controller}/ns/net") != os.readlink("/proc/self/ns/net")
    interfaces = [line.split(":")[0].strip() for line in Path("/proc/net/dev").read_text().splitlines()[2:]]
    assert interfaces == ["lo"]
    with socket.socket() as s:  # nothing leaves the machine: there is no route
        with pytest.raises(OSError) as failure:
            s.connect(("192.0.2.1", 80))
        assert failure.value.errno == errno.ENETUNREACH
    with socket.socket() as s:  # the test edition's fixed ports are free here, whatever holds them outside
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        s.bind(("127.0.0.1", port(EDITION, "PYM_STAT_URL")))


def test_what_a_command_leaves_running_is_ended_with_it(tmp_path):
    """netns.py ends a command's leftovers by process id: a detached child and one that ignores SIGTERM, and an
    X server, whose lock file must not stay behind."""
    pids = tmp_path / "pids"
    script = f"""
import os, signal, subprocess, time
from pathlib import Path
stubborn = subprocess.Popen(["sh", "-c", "trap '' TERM; while :; do sleep 1; done"], start_new_session=True)
detached = subprocess.Popen(["sleep", "600"], start_new_session=True)
for number in range(700, 800):
    if not Path(f"/tmp/.X{{number}}-lock").exists():
        break
x = subprocess.Popen(["Xvfb", f":{{number}}", "-nolisten", "tcp"], stderr=subprocess.DEVNULL)
while not Path(f"/tmp/.X11-unix/X{{number}}").exists():
    time.sleep(0.05)
Path({str(pids)!r}).write_text(f"{{stubborn.pid}} {{detached.pid}} {{x.pid}} {{number}}")
os._exit(3)
"""
    result = subprocess.run([sys.executable, NETNS, sys.executable, "-c", script], timeout=60)
    assert result.returncode == 3  # the command's own exit code
    *started, number = pids.read_text().split()
    time.sleep(0.2)
    for pid in map(int, started):
        assert not Path(f"/proc/{pid}").exists() or "Z" in Path(f"/proc/{pid}/stat").read_text().split()[2]
    assert not Path(f"/tmp/.X{number}-lock").exists()
