#!/usr/bin/env python3
"""Writes an edition resource (UTF-16LE "key=value" entries each ended by a NUL, the first "pym-edition=1"; the
texts as "text.<key>=...") and its SHA-256 digest (32 bytes).
Usage: edition_resource.py OUT DIGEST TEXTS key=value...
TEXTS: a Lua file with a `texts = { key = "...", ... }` table (one key a line), or "-" for the English texts of
utility/base/editiontexts.h; a text the file does not give is the English one."""
import ast
import hashlib
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
TEXTS_HEADER = os.path.join(HERE, "..", "setup", "pymsetup", "utility", "base", "editiontexts.h")
STRING = r'"(?:[^"\\]|\\.)*"'


def english_texts():
    """(key, English text) in the header's order."""
    source = open(TEXTS_HEADER, encoding="utf-8").read().replace("\\\n", "\n")
    source = re.sub(r"/\*.*?\*/", "", source, flags=re.S)
    entries = re.findall(r"X\(\w+,\s*(" + STRING + r"),\s*((?:" + STRING + r"\s*)+)\)", source)
    return [(ast.literal_eval(key), "".join(ast.literal_eval(s) for s in re.findall(STRING, text)))
            for key, text in entries]


def lua_texts(path):
    texts = {}
    for line in open(path, encoding="utf-8"):
        match = re.match(r"\s*(\w+)\s*=\s*(" + STRING + r")\s*,?\s*$", line)
        if match:
            texts[match.group(1)] = ast.literal_eval(match.group(2))
    return texts


def main(out, digest, texts_file, *entries):
    for entry in entries:
        if "=" not in entry or "\0" in entry:
            sys.exit(f"edition_resource.py: bad entry {entry!r}")
    own = lua_texts(texts_file) if texts_file != "-" else {}
    texts = [f"text.{key}={own.get(key, english)}" for key, english in english_texts()]
    data = "".join(e + "\0" for e in ("pym-edition=1", *entries, *texts)).encode("utf-16-le")
    for path, content in ((out, data), (digest, hashlib.sha256(data).digest())):
        tmp = path + ".tmp"
        with open(tmp, "wb") as f:
            f.write(content)
        os.replace(tmp, path)


if __name__ == "__main__":
    main(*sys.argv[1:])
