#!/usr/bin/env python3
"""The benchmarks, under the test machine's Wine and Xvfb.

size: the engine, each installer and the uninstaller less its resources, against the 1.5 MiB goal (BUILD_DIR/bench/
size.txt).
extract: the installer's driver (un7zbench, from memory) next to 7-Zip's own console extractor 7zr (one thread and
its default threads), the LZMA SDK's reference extractor 7zdec and native 7zz, all under one Wine prefix, on two
payloads (mixed, and several thousand small files) packed with the installer's options; beside them the driver's
floors: create-only (a stored archive) and decode-only. Ratios against their goals; everything once more pinned to
two cores (figures in BUILD_DIR/bench/extract.txt).
window: the toolkit's test window (uikitprobe) next to a bare Win32 window of the same size, run in turn: time to
the first frame and whole-process wall time, and the toolkit's full repaint (figures in BUILD_DIR/bench/window.txt).
builder: pymbuild next to NSIS's makensis, both making an installer of the mixed payload, in turn: times and sizes
against their goals, once more pinned to two cores (figures in BUILD_DIR/bench/builder.txt).
install: the product's installer of the mixed payload and the product's files next to an NSIS installer of the same
files, each installed silently in turn into one prefix and removed by its own uninstaller: times, the ratio and
the sizes against their goals, once more pinned to two cores (figures in BUILD_DIR/bench/install.txt).

Usage: run_bench.py BUILD_DIR [RUNS] [size|extract|window|builder|install]   (RUNS: counted runs of each program,
after a warm-up for extract and window; default 3 for extract, builder and install and 15 for window; every part
when none is named)"""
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
PACK = HERE.parents[1] / "cmake" / "pack_payload.py"
sys.path.insert(0, str(HERE.parent))
sys.path.insert(0, str(PACK.parent))
import pack_payload  # noqa: E402
import winemachine  # noqa: E402

MB = 1 << 20


def lzma2_blocks(data, offset, size):
    """Independent parts of one LZMA2 stream: chunks that reset the window (a decoder may start at each)."""
    blocks, pos, stop = 0, offset, offset + size
    while pos < stop and data[pos]:
        control = data[pos]
        if control < 0x80:  # stored chunk; 1 resets the window
            blocks += control == 1
            pos += 3 + int.from_bytes(data[pos + 1:pos + 3], "big") + 1
        else:
            blocks += (control >> 5) & 3 == 3
            pos += 6 + ((control >> 5) & 3 >= 2) + int.from_bytes(data[pos + 3:pos + 5], "big")
    return blocks


def describe_archive(archive):
    """Its solid blocks and, for LZMA2 ones, how many independently decodable parts each holds."""
    listing = subprocess.run(["7zz", "l", "-slt", str(archive)], capture_output=True, text=True, check=True).stdout
    packed, methods = {}, {}
    for entry in listing.split("\n\n"):
        fields = dict(line.split(" = ", 1) for line in entry.splitlines() if " = " in line)
        if fields.get("Block", "") != "" and fields["Block"] not in packed:
            packed[fields["Block"]] = int(fields["Packed Size"])
            methods[fields["Block"]] = fields["Method"]
    data, offset, parts = archive.read_bytes(), 32, []  # the packed streams follow the 32-byte start header
    for block in sorted(packed, key=int):
        if "LZMA2" in methods[block]:
            count = lzma2_blocks(data, offset, packed[block])
            parts.append(f"{methods[block]} in {count} independent part{'s' if count != 1 else ''}")
        else:
            parts.append(methods[block])
        offset += packed[block]
    return f"{archive.stat().st_size / MB:.1f} MiB, {len(packed)} solid block{'s' if len(packed) != 1 else ''}: " \
           f"{'; '.join(parts)}"


PAYLOADS = ("mixed", "small files")
STORED = ["-m0=Copy", "-mf=off"]  # the create-only archives: no decoding at all, not even the executable filter


def mixed_payload(work):
    """The mixed payload as files, kept beside its archives."""
    return work / "mixed-payload"


def prepare(build, work):
    """Each payload packed with the installer's options and stored (Copy), made once per generator version."""
    seeds = [build / "setup" / "pymsetup" / "pymscript.exe", build / "tests" / "tracecap.exe",
             build / "tests" / "wintool.exe"]
    stamp = hashlib.sha256((HERE / "make_payload.py").read_bytes() + PACK.read_bytes() +
                           " ".join(STORED).encode()).hexdigest()
    archives = {name: {kind: work / f"{name.replace(' ', '-')}-{kind}.7z" for kind in ("packed", "copy")}
                for name in PAYLOADS}
    if (work / "stamp").exists() and (work / "stamp").read_text() == stamp and mixed_payload(work).is_dir() and \
            all(a.exists() for kinds in archives.values() for a in kinds.values()):
        return archives
    shutil.rmtree(work, ignore_errors=True)
    work.mkdir(parents=True)
    for name, arguments in zip(PAYLOADS, ([work / "payload", *seeds], ["--small", work / "payload"])):
        subprocess.run([sys.executable, HERE / "make_payload.py", *arguments], check=True)
        pack_payload.pack(work / "payload", archives[name]["packed"])
        pack_payload.pack(work / "payload", archives[name]["copy"], STORED)
        if name == PAYLOADS[0]:  # the builders' input
            (work / "payload").rename(mixed_payload(work))
        else:
            shutil.rmtree(work / "payload")
    (work / "stamp").write_text(stamp)
    return archives


def timed(command, cwd, env=None):
    """Wall seconds, printed text and peak resident memory (bytes) of one run. The memory figure comes from
    /usr/bin/time: a child forked from this process would start with its high-water mark, not the program's."""
    with tempfile.TemporaryFile() as out, tempfile.NamedTemporaryFile("r") as rss:
        start = time.perf_counter()
        process = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", rss.name, *command], cwd=cwd, env=env,
                                 stdout=out, stderr=subprocess.STDOUT)
        elapsed = time.perf_counter() - start
        out.seek(0)
        printed = out.read().decode(errors="replace")
        peak = rss.read().split()
    if process.returncode != 0:
        raise RuntimeError(f"{' '.join(command[:2])} failed: {printed[-800:]}")
    return elapsed, printed, int(peak[-1]) * 1024


def tree_summary(root):
    """File count, total bytes and a digest of every file's relative path and contents."""
    digest, count, total = hashlib.sha256(), 0, 0
    for path in sorted(p for p in Path(root).rglob("*") if p.is_file()):
        data = path.read_bytes()
        digest.update(str(path.relative_to(root)).encode() + b"\0" + hashlib.sha256(data).digest())
        count, total = count + 1, total + len(data)
    return count, total, digest.hexdigest()[:16]


NOTHING = (0, 0, hashlib.sha256().hexdigest()[:16])  # tree_summary of an empty folder


def goal(met):
    return "met" if met else "NOT met"


def extraction_programs(build, deps, prefix):
    """Name -> (archive kind, command for an archive and an empty output folder, whether it writes the files)."""
    driver = ["wine", build / "tests" / "bench" / "un7zbench.exe"]
    sevenzr = ["wine", deps / "bin" / "7zr.exe"]
    sevendec = ["wine", deps / "bin" / "7zdec.exe"]
    win = prefix.win_path
    return {
        DRIVER: ("packed", lambda a, o: [*driver, win(a), win(o)], True),
        "driver --writers 1": ("packed", lambda a, o: [*driver, "--writers", "1", win(a), win(o)], True),
        SEVENZR_1: ("packed", lambda a, o: [*sevenzr, "x", "-mmt1", "-y", f"-o{win(o)}", win(a)], True),
        SEVENZR: ("packed", lambda a, o: [*sevenzr, "x", "-y", f"-o{win(o)}", win(a)], True),
        CREATE: ("copy", lambda a, o: [*driver, win(a), win(o)], True),
        CREATE_1: ("copy", lambda a, o: [*driver, "--writers", "1", win(a), win(o)], True),
        DECODE: ("packed", lambda a, o: [*driver, "--decode-only", win(a), win(o)], False),
        "7zdec t (decode only)": ("packed", lambda a, o: [*sevendec, "t", win(a)], False),
        "SDK reference 7zdec x": ("packed", lambda a, o: [*sevendec, "x", win(a)], True),  # writes into its cwd
        "native 7zz x -mmt1 (no Wine)": ("packed", lambda a, o: ["7zz", "x", "-mmt1", "-bd", "-bso0", "-bsp0",
                                                                    f"-o{o}", str(a)], True),
    }


DRIVER, SEVENZR_1, SEVENZR = "driver", "7zr x -mmt1", "7zr x (default threads)"
CREATE, CREATE_1, DECODE = "create-only (driver, Copy)", "one-writer create-only", "decode-only (driver)"


class Measured:
    """One run of the whole extraction part: times, peak resident memory, the driver's own figures, output checks."""

    def __init__(self):
        self.times, self.peaks, self.figures, self.private, self.checks = {}, {}, {}, {}, {}


def extraction_round(programs, archives, work, env, runs, pin, warm_up):
    """All programs on all payloads, RUNS rounds, after one that warms the caches, is not counted and checks what
    each program wrote (when warm_up)."""
    out, m = work / "out", Measured()
    for round_ in range(0 if warm_up else 1, runs + 1):
        for payload in PAYLOADS:
            for name, (kind, command, writes) in programs.items():
                shutil.rmtree(out, ignore_errors=True)
                out.mkdir(parents=True)
                elapsed, printed, rss = timed([*pin, *map(str, command(archives[payload][kind], out))], out, env)
                key = (payload, name)
                m.peaks[key] = max(m.peaks.get(key, 0), rss)
                if name == DRIVER:
                    line = next(l for l in printed.splitlines() if l.startswith("status="))
                    m.figures[payload] = dict(item.split("=") for item in line.split())
                    m.private[payload] = max(m.private.get(payload, 0), int(m.figures[payload]["peak_private"]))
                if round_:
                    m.times.setdefault(key, []).append(elapsed)
                else:  # once: what each program left, compared with 7zr's (nothing for the decode-only ones)
                    m.checks[key] = tree_summary(out)
    shutil.rmtree(out, ignore_errors=True)
    return m


def extraction_report(title, cores, programs, archives, m, checks):
    lines = [title]
    for payload in PAYLOADS:
        archive = archives[payload]["packed"]
        reference = checks[(payload, SEVENZR_1)]
        lines.append(f"  payload {payload}: {reference[0]} files, {reference[1] / MB:.1f} MiB of output; archive "
                     f"{describe_archive(archive)}; Copy archive {archives[payload]['copy'].stat().st_size / MB:.1f}"
                     f" MiB")
        differ = [name for name, (_, _, writes) in programs.items()
                  if checks[(payload, name)] != (reference if writes else NOTHING)]
        lines.append(f"    output check (files, bytes, digest of names and contents against {SEVENZR_1}; nothing "
                     f"from the decode-only ones): {'DIFFERENT for ' + ', '.join(differ) if differ else 'as expected'}")
        median = {name: statistics.median(m.times[(payload, name)]) for name in programs}
        for name in programs:
            values = m.times[(payload, name)]
            lines.append(f"    {name:30s} {median[name]:7.2f} s  {reference[1] / MB / median[name]:7.1f} MB/s"
                         f"  (min {min(values):.2f}, max {max(values):.2f})"
                         f"  peak resident {m.peaks[(payload, name)] / MB:.0f} MiB")
        invalid = "  (not valid: a driver's output differs)" if {DRIVER, DECODE, CREATE} & set(differ) else ""
        driver = median[DRIVER]
        for peer in (SEVENZR_1, SEVENZR):
            ratio = median[peer] / driver
            lines.append(f"    ratio {peer} / driver (time) {ratio:.2f}x  goal >= 3.0x: {goal(ratio >= 3.0)}"
                         f"{invalid}")
        floor = max(median[DECODE], median[CREATE])
        lines.append(f"    ratio driver / max(decode-only, create-only) {driver / floor:.2f}x  goal <= 1.25x: "
                     f"{goal(driver / floor <= 1.25)}{invalid}")
        if cores > 1:
            lines.append(f"    driver {driver:.2f} s against one-writer create-only {median[CREATE_1]:.2f} s  goal "
                         f"driver < one-writer create-only: {goal(driver < median[CREATE_1])}{invalid}")
        figure = m.figures[payload]
        threads = int(figure["decode_threads"])
        limit = int(figure["archive"]) + int(figure["dictionary"]) + 32 * MB * max(threads, 1)
        counted = " (none reported: counted as 1)" if not threads else ""
        lines.append(f"    driver peak private memory (system figure) {m.private[payload] / MB:.1f} MiB  goal <= "
                     f"archive {int(figure['archive']) / MB:.1f} + dictionary {int(figure['dictionary']) / MB:.1f}"
                     f" + 32 MiB x {threads} decoding threads{counted} = "
                     f"{limit / MB:.1f} MiB: {goal(m.private[payload] <= limit)}")
        lines.append(f"    driver time inside the process (extraction only) {float(figure['seconds']):.2f} s, "
                     f"largest solid block {int(figure['largest_block']) / MB:.1f} MiB")
    return lines


def extraction(build, work, prefix, runs):
    archives = prepare(build, work / "extract")
    env = prefix.env()
    deps = Path(subprocess.run(["bash", build.parents[1] / "cmake" / "deps" / "build-deps.sh"],
                               capture_output=True, text=True, check=True).stdout.split()[-1])
    programs = extraction_programs(build, deps, prefix)
    lines = [f"extraction benchmark: {runs} runs of each program on each payload after a warm-up, whole-process wall "
             f"time (Wine included), medians; every program writes into an empty folder under one Wine prefix",
             f"  packing options {' '.join(pack_payload.OPTIONS)}; the create-only archives: {' '.join(STORED)}"]
    cores = len(os.sched_getaffinity(0))
    first = extraction_round(programs, archives, work, env, runs, [], True)
    lines += extraction_report(f"all cores ({cores})", cores, programs, archives, first, first.checks)
    # A warm-up round of its own: the first pinned runs otherwise pay for the caches the pinned programs fill
    # (Wine's loaded DLLs, the prefix's folders) and swing the pinned medians.
    pinned = extraction_round(programs, archives, work, env, runs, ["taskset", "-c", "0,1"], True)
    lines += extraction_report("pinned to 2 cores (taskset -c 0,1 before every program, after a warm-up round)", 2,
                               programs, archives, pinned, first.checks)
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
    """First frame and wall time of the toolkit's test window and of the installers next to a bare window; the
    toolkit's full repaint. Programs with the first-frame hook report their end of first paint; the example edition
    has none and is seen from outside (firstwindow: its install window visible and answering), beside the bare
    window seen the same way."""
    hooked = prefix.env({"PYM_FIRST_FRAME": "1"})
    plain = prefix.env()
    bare = build / "tests" / "bench" / "barewindow.exe"
    outside = build / "tests" / "bench" / "firstwindow.exe"
    probe = build / "tests" / "uikitprobe.exe"
    skin = build / "tests" / "uikit" / "testskin.zip"
    product = build / "tests" / "e2e" / "e2e_product.exe"  # the product installer with the test hooks
    example = build / "examples" / "SampleNotesSetup.exe"
    names = {"bare": "bare Win32 window (barewindow)", "probe": "toolkit window (uikitprobe)",
             "product": "product installer (install window)", "bare-out": "bare window, seen from outside",
             "product-out": "product installer, seen from outside", "example": "example edition (SampleNotesSetup)"}
    programs = {"bare": (["wine", bare, "--first-frame"], hooked)}
    missing = [p for p in (probe, skin) if not p.exists()]
    if not missing:
        programs["probe"] = (["wine", probe, "--skin", prefix.win_path(skin), "--first-frame"], hooked)
    if product.exists():
        programs["product"] = (["wine", product], hooked)
    programs["bare-out"] = (["wine", outside, "PymBareWindow", prefix.win_path(bare)], plain)
    if product.exists():
        programs["product-out"] = (["wine", outside, "CDlgInstall", prefix.win_path(product)], plain)
    if example.exists():
        programs["example"] = (["wine", outside, "CDlgInstall", prefix.win_path(example)], plain)
    repaint_command = ["wine", probe, "--skin", prefix.win_path(skin), "--repaint", "200"]
    first = {key: [] for key in programs}
    wall = {key: [] for key in programs}
    repaint = []
    for round_ in range(runs + 1):  # the first round warms the caches and is not counted
        for key, (command, env) in programs.items():
            elapsed, printed, _ = timed([str(c) for c in command], work, env)
            if round_:
                first[key].append(figure(printed, "first-frame-ms"))
                wall[key].append(elapsed)
        if not missing:
            _, printed, _ = timed([str(c) for c in repaint_command], work, hooked)
            if round_:
                repaint.append(figure(printed, "repaint-median-ms"))

    def ratio(key, reference, what=first):
        return statistics.median(what[key]) / statistics.median(what[reference])

    lines = [f"window benchmark: 600 x 460 windows, {runs} runs after a warm-up, medians; first frame: from the "
             f"process's creation (system figure) to the end of its first paint (seen from outside: to its window "
             f"shown and answering a message); wall: the whole process, Wine included"]
    for key in programs:
        lines.append(f"  {names[key]:38s} first frame {spread(first[key], 'ms')}  "
                     f"wall {spread(wall[key], 's', digits=2)}")
    if missing:
        lines.append(f"  toolkit window: skipped, {' and '.join(str(p) for p in missing)} not built yet")
    else:
        lines.append(f"  ratio toolkit / bare (first frame) {ratio('probe', 'bare'):.2f}x  goal <= 1.5x")
        lines.append(f"  ratio toolkit / bare (wall)        {ratio('probe', 'bare', wall):.2f}x")
        lines.append(f"  toolkit full repaint of its window (median of 200 in each run) "
                     f"{spread(repaint, 'ms', digits=2)}")
    for key, reference in (("product", "bare"), ("product-out", "bare-out"), ("example", "bare-out")):
        if key in programs:
            value = ratio(key, reference)
            lines.append(f"  ratio {names[key]} / {names[reference]} (first frame) {value:.2f}x  goal <= 1.5x: "
                         f"{goal(value <= 1.5)}")
    return lines


BUILDER, MAKENSIS = "pymbuild build", "makensis (NSIS, solid LZMA)"
NSIS_SCRIPT = """; The same payload as an NSIS installer, for the builder and install benchmarks.
Name "Bench"
OutFile "{out}"
InstallDir "$PROGRAMFILES\\Bench"
RequestExecutionLevel admin
SetCompressor /SOLID lzma
Section
SetOutPath $INSTDIR
File /r "{payload}/*"
SectionEnd
"""


def builder_round(programs, work, runs, pin):
    """Each builder RUNS times, in turn."""
    times = {name: [] for name in programs}
    for _ in range(runs):
        for name, command in programs.items():
            times[name].append(timed([*pin, *map(str, command)], work)[0])
    return times


def builder_report(title, times):
    median = {name: statistics.median(values) for name, values in times.items()}
    ratio = median[BUILDER] / median[MAKENSIS]
    return [title, *(f"  {name:30s} {spread(values, 's')}" for name, values in times.items()),
            f"  ratio pymbuild / makensis (time) {ratio:.2f}x  goal <= 0.5x: {goal(ratio <= 0.5)}"]


def builder_bench(build, work, prefix, runs):
    """pymbuild next to makensis, each making an installer of the mixed payload; all cores, then two."""
    payload = mixed_payload(work / "extract")
    prepare(build, work / "extract")
    folder = work / "builder"
    shutil.rmtree(folder, ignore_errors=True)
    edition = folder / "edition"
    shutil.copytree(build.parents[1] / "tests" / "e2e" / "editions" / "wallpaper", edition)  # its skin and icon drawn by the build
    manifest = edition / "edition.lua"  # the sample's own payload, if it names one, gives way to the benchmark's
    kept = [line for line in manifest.read_text().splitlines() if not line.startswith("payload =")]
    manifest.write_text("\n".join([*kept, f'payload = "{payload}"']) + "\n")
    outputs = {BUILDER: folder / "PymInstaller-bench.exe", MAKENSIS: folder / "nsis-bench.exe"}
    (folder / "bench.nsi").write_text(NSIS_SCRIPT.format(out=outputs[MAKENSIS], payload=payload))
    programs = {BUILDER: [build.parent / "native" / "pymbuild", "build", edition, "-q", "-o", outputs[BUILDER]],
                MAKENSIS: ["makensis", "-V1", folder / "bench.nsi"]}
    count, total, _ = tree_summary(payload)
    cores = len(os.sched_getaffinity(0))
    lines = [f"builder benchmark: {runs} runs of each builder in turn, whole-process wall time, medians; the mixed "
             f"payload, {count} files, {total / MB:.1f} MiB; pymbuild with the sample edition, makensis with a "
             f"one-section script (SetCompressor /SOLID lzma, File /r)"]
    lines += builder_report(f"all cores ({cores})", builder_round(programs, folder, runs, []))
    size = {name: out.stat().st_size for name, out in outputs.items()}
    difference = size[BUILDER] - size[MAKENSIS]
    lines += [f"  {name:30s} installer {size[name] / 1024:9.0f} KiB" for name in programs]
    lines.append(f"  size pymbuild - makensis {difference / 1024:.0f} KiB  goal <= 1.5 MiB: "
                 f"{goal(difference <= int(1.5 * MB))}")
    lines += builder_report("pinned to 2 cores (taskset -c 0,1 before every builder)",
                            builder_round(programs, folder, runs, ["taskset", "-c", "0,1"]))
    return lines


# The install benchmark's: the same with an uninstaller, for /S /D=DIR.
INSTALL_NSIS = NSIS_SCRIPT.replace('File /r "{payload}/*"\n',
                                   'File /r "{payload}/*"\nWriteUninstaller "$INSTDIR\\uninst.exe"\n') + \
    'Section "Uninstall"\nRMDir /r $INSTDIR\nSectionEnd\n'
PRODUCT_WAIT = 2.0  # the product's install script waits two seconds on purpose (instscript.lua, stage 6)


def install_round(installs, runs, pin, prefix):
    """Each installer RUNS times in turn, silently into an empty folder, then its uninstaller on that install:
    {name: ([install seconds], [uninstall seconds])}."""
    times = {name: ([], []) for name in installs}
    for number in range(runs):
        for name, (install, uninstall) in installs.items():
            folder = f"C:\\bench-{number}-{len(pin)}"
            seconds = timed([*pin, "wine", *install(folder)], prefix.path, prefix.env())[0]
            times[name][0].append(seconds)
            times[name][1].append(timed([*pin, "wine", *uninstall(folder)], prefix.path, prefix.env())[0])
            shutil.rmtree(prefix.unix_path(folder), ignore_errors=True)
    return times


def install_bench(build, work, prefix, runs):
    """The whole silent install of the mixed payload with the product's files: the product's installer (its own
    scripts) next to an NSIS installer of the same files, in one prefix, in turn; each one's uninstaller after it."""
    prepare(build, work / "extract")
    folder = work / "install"
    shutil.rmtree(folder, ignore_errors=True)
    payload = folder / "payload"
    shutil.copytree(build / "payload" / "product", payload)
    shutil.copytree(mixed_payload(work / "extract"), payload / "bench", copy_function=os.link)
    edition = folder / "edition"
    shutil.copytree(build / "tests" / "e2e" / "e2e_product_nostats.edition", edition)
    manifest = edition / "edition.lua"
    kept = [line for line in manifest.read_text().splitlines() if not line.startswith("payload =")]
    manifest.write_text("\n".join([*kept, f'payload = "{payload}"']) + "\n")
    setups = {"PymInstaller": folder / "product-bench.exe", "NSIS": folder / "nsis-bench.exe"}
    subprocess.run([build.parent / "native" / "pymbuild", "build", edition, "-q", "-o", setups["PymInstaller"]],
                   check=True)
    (folder / "bench.nsi").write_text(INSTALL_NSIS.format(out=setups["NSIS"], payload=payload))
    subprocess.run(["makensis", "-V1", folder / "bench.nsi"], check=True)
    for setup in setups.values():
        shutil.copy(setup, prefix.path / "drive_c" / setup.name)
    win = {name: "C:\\" + setup.name for name, setup in setups.items()}
    installs = {
        "PymInstaller": (lambda f: [win["PymInstaller"], "/InstallSlience", "true", "/InstallPath", f],
                         lambda f: [prefix.unix_path(f + "\\VelaWallpaper\\Uninstall.exe"), "/S", "/Wait"]),
        # NSIS's uninstaller copies itself away and returns at once unless _?= names its folder: then it runs there.
        "NSIS": (lambda f: [win["NSIS"], "/S", "/D=" + f],
                 lambda f: [prefix.unix_path(f + "\\uninst.exe"), "/S", "_?=" + f]),
    }
    count, total, _ = tree_summary(payload)
    lines = [f"install benchmark: {runs} runs of each installer in turn into an empty folder of one prefix, "
             f"whole-process wall time, medians; the mixed payload and the product's files, {count} files, "
             f"{total / MB:.1f} MiB; the product's installer silent (/InstallSlience true), NSIS with /S /D=DIR "
             f"(SetCompressor /SOLID lzma, File /r); then each one's uninstaller silently on that install"]
    for title, pin in ((f"all cores ({len(os.sched_getaffinity(0))})", []),
                       ("pinned to 2 cores (taskset -c 0,1)", ["taskset", "-c", "0,1"])):
        times = install_round(installs, runs, pin, prefix)
        product = statistics.median(times["PymInstaller"][0]) - PRODUCT_WAIT
        nsis = statistics.median(times["NSIS"][0])
        lines += [title,
                  f"  PymInstaller install {spread(times['PymInstaller'][0], 's')} (less its script's "
                  f"{PRODUCT_WAIT:.0f} s wait: {product:.2f} s)",
                  f"  NSIS install         {spread(times['NSIS'][0], 's')}",
                  f"  ratio NSIS / PymInstaller (install) {nsis / product:.2f}x  goal >= 3.0x: "
                  f"{goal(nsis / product >= 3.0)}",
                  f"  PymInstaller uninstall (Uninstall.exe /S /Wait) {spread(times['PymInstaller'][1], 's')}",
                  f"  NSIS uninstall (uninst.exe /S)                  {spread(times['NSIS'][1], 's')}"]
    size = {name: setup.stat().st_size for name, setup in setups.items()}
    difference = size["PymInstaller"] - size["NSIS"]
    lines += [f"  {name:12s} installer {size[name] / 1024:9.0f} KiB" for name in setups]
    lines.append(f"  size PymInstaller - NSIS {difference / 1024:.0f} KiB  goal <= 1.5 MiB: "
                 f"{goal(difference <= int(1.5 * MB))}")
    return lines


ENGINE_LIMIT = int(1.5 * MB)


def pe_sections(path):
    """(name, raw size) of each section of a PE file."""
    data = Path(path).read_bytes()
    pe = int.from_bytes(data[0x3C:0x40], "little")
    count = int.from_bytes(data[pe + 6:pe + 8], "little")
    table = pe + 24 + int.from_bytes(data[pe + 20:pe + 22], "little")
    return len(data), [(data[table + 40 * i:table + 40 * i + 8].rstrip(b"\0").decode(),
                        int.from_bytes(data[table + 40 * i + 16:table + 40 * i + 20], "little")) for i in range(count)]


def size_report(build, work, prefix, runs):
    """The engine: each installer and uninstaller less its resources (the scripts, payload, skin and icon)."""
    lines = ["engine size: the executable less its resources (.rsrc), in bytes"]
    for rel in ("PymInstaller.exe", "examples/SampleNotesSetup.exe", "Uninstall.exe"):
        path = build / rel
        if not path.exists():
            lines.append(f"  {rel}: not built")
            continue
        total, sections = pe_sections(path)
        engine = total - sum(size for name, size in sections if name == ".rsrc")
        goal = f"  goal <= 1.5 MiB: {'met' if engine <= ENGINE_LIMIT else 'NOT met'}" if "Setup" in rel or \
            rel == "PymInstaller.exe" else ""
        lines.append(f"  {rel:36s} {engine:9d} ({engine / MB:.3f} MiB) of {total:9d}{goal}")
    return lines


PARTS = {"size": (size_report, 1), "extract": (extraction, 3), "window": (window_bench, 15),
         "builder": (builder_bench, 3), "install": (install_bench, 3)}  # default runs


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
