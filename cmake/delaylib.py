#!/usr/bin/env python3
"""Writes a delay-load import library for a system DLL from its regular MinGW import library, so a program links
against it by the usual name and loads the DLL on first use (from System32, see dllsearch) instead of at start.
Usage: delaylib.py NM DLLTOOL REGULAR_LIB DLL_NAME OUT_LIB"""
import re
import subprocess
import sys
from pathlib import Path


def main(nm, dlltool, regular, dll, out):
    symbols = subprocess.run([nm, regular], capture_output=True, text=True, check=True).stdout
    # Every function the import library offers: its "__imp__Name@N" pointers.
    names = sorted(set(re.findall(r"^\S* [IT] __imp__(\S+)$", symbols, flags=re.M)))
    if not names:
        sys.exit(f"delaylib: no imports found in {regular}")
    out = Path(out)
    out.parent.mkdir(parents=True, exist_ok=True)
    definition = out.with_suffix(".def")
    definition.write_text(f"LIBRARY {dll}\nEXPORTS\n" + "".join(f"{n}\n" for n in names))
    subprocess.run([dlltool, "--kill-at", "--input-def", str(definition), "--dllname", dll,
                    "--output-delaylib", str(out)], check=True)


if __name__ == "__main__":
    main(*sys.argv[1:6])
