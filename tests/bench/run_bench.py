#!/usr/bin/env python3
"""The benchmarks, under the test machine's Wine and Xvfb.

extract: the installer's driver (from memory, under Wine) next to the LZMA SDK's reference extractor (same sources,
same Wine, same archive) and native 7zz with one thread, run in turn (figures in BUILD_DIR/bench/extract.txt).
window: the toolkit's test window (uikitprobe) next to a bare Win32 window of the same size, run in turn: time to
the first frame and whole-process wall time, and the toolkit's full repaint (figures in BUILD_DIR/bench/window.txt).

Usage: run_bench.py BUILD_DIR [RUNS] [extract|window]   (RUNS: counted runs of each program after a warm-up,
default 5 for extract and 15 for window; both parts when none is named)"""
import hashlib
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent))
import winemachine  # noqa: E402

MB = 1 << 20


def prepare(build, work):
    """The payload and its archive, made once per generator version."""
    seeds = [build / "setup" / "pymsetup" / "pymscript.exe", build / "tests" / "tracecap.exe",
             build / "tests" / "wintool.exe"]
    stamp = hashlib.sha256((HERE / "make_payload.py").read_bytes()).hexdigest()
    archive = work / "payload.7z"
    if (work / "stamp").exists() and (work / "stamp").read_text() == stamp and archive.exists():
        return archive
    shutil.rmtree(work, ignore_errors=True)
    work.mkdir(parents=True)
    subprocess.run([sys.executable, HERE / "make_payload.py", work / "payload", *seeds], check=True)
    # The installer's own packing options (solid LZMA2, executable filter), without the byte exchange.
    subprocess.run(["7zz", "a", "-t7z", "-m0=LZMA2", "-mx=7", "-ms=on", "-mf=on", "-bd", "-bso0", "-bsp0",
                    str(archive), "*"], cwd=work / "payload", check=True)
    shutil.rmtree(work / "payload")
    (work / "stamp").write_text(stamp)
    return archive


def timed(command, cwd, env=None):
    """Wall seconds, printed text and peak resident memory (bytes) of one run."""
    with tempfile.TemporaryFile() as out:
        start = time.perf_counter()
        process = subprocess.Popen(command, cwd=cwd, env=env, stdout=out, stderr=subprocess.STDOUT)
        _, status, usage = os.wait4(process.pid, 0)
        elapsed = time.perf_counter() - start
        process.returncode = os.waitstatus_to_exitcode(status)
        out.seek(0)
        printed = out.read().decode(errors="replace")
    if process.returncode != 0:
        raise RuntimeError(f"{' '.join(command[:2])} failed: {printed[-800:]}")
    return elapsed, printed, usage.ru_maxrss * 1024


def tree_bytes(root):
    return sum(p.stat().st_size for p in Path(root).rglob("*") if p.is_file())


def extraction(build, work, prefix, runs):
    archive = prepare(build, work / "extract")
    env = prefix.env()
    deps = Path(subprocess.run(["bash", build.parents[1] / "cmake" / "deps" / "build-deps.sh"],
                               capture_output=True, text=True, check=True).stdout.split()[-1])
    out = work / "out"
    tools = {
        "driver (from memory, Wine)": lambda: ["wine", build / "tests" / "bench" / "un7zbench.exe",
                                               prefix.win_path(archive), prefix.win_path(out)],
        "SDK reference 7zdec (Wine)": lambda: ["wine", deps / "bin" / "7zdec.exe", "x", prefix.win_path(archive)],
        "native 7zz -mmt1": lambda: ["7zz", "x", "-mmt1", "-bd", "-bso0", "-bsp0", str(archive)],
    }
    times = {name: [] for name in tools}
    peak_rss = {name: 0 for name in tools}
    driver_figures = ""
    try:
        for _ in range(runs + 1):  # the first round warms the caches and is not counted
            for name, command in tools.items():
                shutil.rmtree(out, ignore_errors=True)
                out.mkdir(parents=True)
                elapsed, printed, rss = timed([str(c) for c in command()], out, env)
                times[name].append(elapsed)
                peak_rss[name] = max(peak_rss[name], rss)
                if name.startswith("driver"):
                    driver_figures = printed.strip()
        output_bytes = tree_bytes(out)
    finally:
        shutil.rmtree(out, ignore_errors=True)

    figures = dict(item.split("=") for item in driver_figures.split())
    medians = {name: statistics.median(values[1:]) for name, values in times.items()}
    names = list(tools)
    lines = [f"extraction benchmark: {output_bytes / MB:.1f} MiB of output from a {archive.stat().st_size / MB:.1f}"
             f" MiB archive, {runs} runs after a warm-up, whole-process wall time, medians"]
    for name in names:
        lines.append(f"  {name:30s} {medians[name]:7.2f} s  {output_bytes / MB / medians[name]:7.1f} MB/s"
                     f"  (min {min(times[name][1:]):.2f}, max {max(times[name][1:]):.2f})"
                     f"  peak resident {peak_rss[name] / MB:.0f} MiB")
    lines.append(f"  ratio driver / reference  (throughput) {medians[names[1]] / medians[names[0]]:.2f}x  goal >= 1.0x")
    lines.append(f"  ratio driver / native 7zz (throughput) {medians[names[2]] / medians[names[0]]:.2f}x  goal >= 0.8x")
    limit = int(figures["archive"]) + int(figures["largest_block"]) + 32 * MB
    lines.append(f"  driver peak private memory (system figure) {int(figures['peak_private']) / MB:.1f} MiB, peak "
                 f"resident (Linux, Wine included) {peak_rss[names[0]] / MB:.1f} MiB; limit archive "
                 f"{int(figures['archive']) / MB:.1f} + largest solid block {int(figures['largest_block']) / MB:.1f}"
                 f" + 32 MiB = {limit / MB:.1f} MiB")
    lines.append(f"  driver time inside the process (extraction only): {float(figures['seconds']):.2f} s")
    return lines


def figure(printed, name):
    """The number after `name` on a line of a program's output."""
    match = re.search(rf"^{re.escape(name)}\s+([0-9.]+)\s*$", printed, re.M)
    if not match:
        raise RuntimeError(f"no {name} line in: {printed[-800:]}")
    return float(match.group(1))


def spread(values, unit, scale=1.0, digits=1):
    return (f"{statistics.median(values) * scale:7.{digits}f} {unit} (min {min(values) * scale:.{digits}f}, "
            f"max {max(values) * scale:.{digits}f})")


def window_bench(build, work, prefix, runs):
    """First frame and wall time of the toolkit's test window next to a bare one; the toolkit's full repaint."""
    env = prefix.env({"PYM_FIRST_FRAME": "1"})
    bare = build / "tests" / "bench" / "barewindow.exe"
    probe = build / "tests" / "uikitprobe.exe"
    skin = build / "tests" / "uikit" / "testskin.zip"
    programs = {"bare Win32 window (barewindow)": ["wine", bare, "--first-frame"]}
    missing = [p for p in (probe, skin) if not p.exists()]
    if not missing:
        programs["toolkit window (uikitprobe)"] = ["wine", probe, "--skin", prefix.win_path(skin), "--first-frame"]
    product = build / "tests" / "e2e" / "e2e_product.exe"  # the product installer with the test hooks
    if product.exists():
        programs["product installer (install window)"] = ["wine", product]
    repaint_command = ["wine", probe, "--skin", prefix.win_path(skin), "--repaint", "200"]
    first = {name: [] for name in programs}
    wall = {name: [] for name in programs}
    repaint = []
    for round_ in range(runs + 1):  # the first round warms the caches and is not counted
        for name, command in programs.items():
            elapsed, printed, _ = timed([str(c) for c in command], work, env)
            if round_:
                first[name].append(figure(printed, "first-frame-ms"))
                wall[name].append(elapsed)
        if not missing:
            _, printed, _ = timed([str(c) for c in repaint_command], work, env)
            if round_:
                repaint.append(figure(printed, "repaint-median-ms"))

    lines = [f"window benchmark: 600 x 460 windows, {runs} runs after a warm-up, medians; first frame: from the "
             f"process's creation (system figure) to the end of its first paint; wall: the whole process, Wine "
             f"included"]
    for name in programs:
        lines.append(f"  {name:32s} first frame {spread(first[name], 'ms')}  wall {spread(wall[name], 's', digits=2)}")
    if missing:
        lines.append(f"  toolkit window: skipped, {' and '.join(str(p) for p in missing)} not built yet")
        return lines
    names = list(programs)
    ratio = statistics.median(first[names[1]]) / statistics.median(first[names[0]])
    lines.append(f"  ratio toolkit / bare (first frame) {ratio:.2f}x  goal <= 1.5x")
    lines.append(f"  ratio toolkit / bare (wall)        "
                 f"{statistics.median(wall[names[1]]) / statistics.median(wall[names[0]]):.2f}x")
    lines.append(f"  toolkit full repaint of its window (median of 200 in each run) {spread(repaint, 'ms', digits=2)}")
    if len(names) > 2:
        lines.append(f"  ratio installer / bare (first frame) "
                     f"{statistics.median(first[names[2]]) / statistics.median(first[names[0]]):.2f}x  goal <= 1.5x")
    return lines


PARTS = {"extract": (extraction, 5), "window": (window_bench, 15)}  # each part's default count of runs


def main(build, runs=None, parts=tuple(PARTS)):
    build = Path(build).resolve()
    work = build / "bench"
    work.mkdir(parents=True, exist_ok=True)
    machine = winemachine.Machine(build / "wine")
    prefix = machine.fresh("bench")
    try:
        subprocess.run(["wineserver", "-p"], env=prefix.env(), timeout=30)
        prefix.wine(["cmd", "/c", "exit"])
        for part in parts:
            run_part, default_runs = PARTS[part]
            report = "\n".join(run_part(build, work, prefix, runs or default_runs)) + "\n"
            (work / f"{part}.txt").write_text(report)
            print(report, end="")
            print(f"(written to {work / f'{part}.txt'})")
    finally:
        prefix.stop()
        machine.close()


if __name__ == "__main__":
    counts = [int(a) for a in sys.argv[2:] if a.isdigit()]
    chosen = [a for a in sys.argv[2:] if a in PARTS]
    main(sys.argv[1], counts[0] if counts else None, chosen or tuple(PARTS))
