#!/usr/bin/env python3
"""Reads what the builder's resource writer wrote with python3-pefile: the tree and its order, the version strings,
the icon group, the section and size fields, the checksum. Run alone it writes into small stubs of every layout
(no resources, resources last, resources before another section) with pymbuild_restool.
Usage: check_resources.py RESTOOL WORK_DIR"""
import struct
import subprocess
import sys
from pathlib import Path

import pefile

RT_ICON, RT_GROUP_ICON, RT_VERSION = 3, 14, 16
STRINGS = {"CompanyName": "Quorvex 科技", "FileDescription": "Vela Wallpaper Installer", "FileVersion": "1.2.0.7",
           "InternalName": "VelaSetup", "LegalCopyright": "© Quorvex", "OriginalFilename": "VelaSetup.exe",
           "ProductName": "Vela Wallpaper", "ProductVersion": "1.2.0.7"}


def key(entry):
    return str(entry.name) if entry.name is not None else entry.id


def upper_order(keys):
    """The loader's order of a directory: names by their upper-case UTF-16 units, then ids ascending."""
    names = sorted((k for k in keys if isinstance(k, str)), key=lambda k: list(k.upper().encode("utf-16-le")))
    return names + sorted(k for k in keys if isinstance(k, int))


def resources(pe):
    """{(type, name, language): bytes}, checking each directory's entries are in the loader's order."""
    found = {}

    def in_order(directory, where):
        keys = [key(e) for e in directory.entries]
        assert keys == upper_order(keys), f"{where}: entries {keys} not in the loader's order"
        named = sum(isinstance(k, str) for k in keys)
        assert (directory.struct.NumberOfNamedEntries, directory.struct.NumberOfIdEntries) == (named, len(keys) - named)

    in_order(pe.DIRECTORY_ENTRY_RESOURCE, "root")
    for kind in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        in_order(kind.directory, key(kind))
        for name in kind.directory.entries:
            for language in name.directory.entries:
                data = language.data.struct
                assert data.OffsetToData % 8 == 0, f"{key(kind)}/{key(name)}: data not 8-byte aligned"
                found[(key(kind), key(name), language.id)] = pe.get_data(data.OffsetToData, data.Size)
    return found


def version_strings(pe):
    tables = [table for info in pe.FileInfo[0] if info.Key == b"StringFileInfo" for table in info.StringTable]
    assert len(tables) == 1, "one string table"
    return tables[0].LangID.decode(), {k.decode(): v.decode("utf-8") for k, v in tables[0].entries.items()}


def check_image(path, expected, version=None, strings=None, icon=None, group=128):
    """Every field the loader and the shell read: the headers, the sections, the checksum, the tree (`expected`:
    {(type, name, language): bytes} that must all be there), the version (a.b.c.d) and strings, the icon group
    (`icon`: the image bytes in order)."""
    pe = pefile.PE(str(path))
    warnings = [w for w in pe.get_warnings() if "makes up" not in w]  # byte statistics of tiny test stubs
    assert not warnings, warnings
    optional = pe.OPTIONAL_HEADER
    assert pe.FILE_HEADER.Machine == 0x14C and optional.Magic == 0x10B
    assert optional.CheckSum == pe.generate_checksum(), "checksum"
    last = pe.sections[-1]
    assert last.Name.rstrip(b"\0") == b".rsrc", "the resources are the last section"
    resource_directory = optional.DATA_DIRECTORY[2]
    assert (resource_directory.VirtualAddress, resource_directory.Size) == (last.VirtualAddress, last.Misc_VirtualSize)
    assert last.SizeOfRawData % optional.FileAlignment == 0 and last.SizeOfRawData >= last.Misc_VirtualSize
    assert last.PointerToRawData + last.SizeOfRawData == len(pe.__data__), "nothing after the last section"
    end = last.VirtualAddress + last.Misc_VirtualSize
    assert optional.SizeOfImage == -(-end // optional.SectionAlignment) * optional.SectionAlignment, "SizeOfImage"
    assert last.Characteristics == 0x40000040
    for before, after in zip(pe.sections, pe.sections[1:]):
        assert before.VirtualAddress + before.Misc_VirtualSize <= after.VirtualAddress, "sections overlap"
    tree = resources(pe)
    for item, data in expected.items():
        assert tree.get(item) == data, f"resource {item}"
    if version:
        fixed = pe.VS_FIXEDFILEINFO[0]
        a, b, c, d = version
        assert fixed.Signature == 0xFEEF04BD
        assert (fixed.FileVersionMS, fixed.FileVersionLS) == (a << 16 | b, c << 16 | d)
        assert (fixed.ProductVersionMS, fixed.ProductVersionLS) == (a << 16 | b, c << 16 | d)
        assert version_strings(pe) == ("080404b0", strings)
        translation = [v.entry for info in pe.FileInfo[0] if info.Key == b"VarFileInfo" for v in info.Var]
        assert translation == [{b"Translation": "0x0804 0x04b0"}], translation
    if icon:
        groups = [v for (t, n, _), v in tree.items() if (t, n) == (RT_GROUP_ICON, group)]
        assert len(groups) == 1, "one icon group"
        reserved, kind, count = struct.unpack_from("<HHH", groups[0])
        assert (reserved, kind, count) == (0, 1, len(icon))
        images = {n: v for (t, n, _), v in tree.items() if t == RT_ICON}
        for i, image in enumerate(icon):
            *_, size, ident = struct.unpack_from("<BBBBHHIH", groups[0], 6 + 14 * i)
            assert images.get(ident) == image and size == len(image), f"icon image {i + 1}"
    return tree


def bitmap_icon(*sizes):
    """A .ico of 32-bit bitmaps."""
    images = []
    for n in sizes:
        header = struct.pack("<IiiHHIIiiII", 40, n, 2 * n, 1, 32, 0, 0, 0, 0, 0, 0)
        pixels = (bytes(range(256)) * (n * n * 4 // 256 + 1))[:n * n * 4]
        images.append(header + pixels + bytes((n + 31) // 32 * 4 * n))
    data = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for n, image in zip(sizes, images):
        data += struct.pack("<BBBBHHII", n, n, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    return data + b"".join(images), images


def main(restool, work):
    work.mkdir(parents=True, exist_ok=True)
    inputs = {"chunk": b"\x1bLuaR\x00\x01\x04\x04\x04\x08\x00" + bytes(100), "payload": bytes(range(256)) * 40,
              "skin": b"PK\x05\x06" + bytes(18), "chunk2": b"another chunk"}
    for name, data in inputs.items():
        (work / name).write_bytes(data)
    ico, images = bitmap_icon(32, 16)
    (work / "app.ico").write_bytes(ico)
    stub_resources = {("MUI", "CFG", 0): b"cfg", (24, 1, 1033): b'<assembly manifestVersion="1.0"/>'}
    for layout in ("plain", "rsrc-last", "rsrc-not-last"):
        stub, out, again = (work / f"{layout}{suffix}.exe" for suffix in ("", "-out", "-again"))
        subprocess.run([restool, "make-stub", stub, layout], check=True)
        strings = [f"{k}={v}" for k, v in STRINGS.items()]
        subprocess.run([restool, stub, out, "--set", "_7Z", "APP.7Z", work / "payload", "--set", "LUA",
                        "GLOBAL_VAR.LUAC", work / "chunk", "--set", "ZIP", "249", work / "skin", "--icon",
                        work / "app.ico", "128", "1", "--version", "1.2.0.7"]
                       + [arg for s in strings for arg in ("--string", s)], check=True)
        expected = {("_7Z", "APP.7Z", 0): inputs["payload"], ("LUA", "GLOBAL_VAR.LUAC", 0): inputs["chunk"],
                    ("ZIP", 249, 0): inputs["skin"]}
        if layout != "plain":
            expected.update(stub_resources)
        check_image(out, expected, (1, 2, 0, 7), STRINGS, images)
        sections = len(pefile.PE(str(out)).sections)
        # Written again from its own output the resources are the last section: replaced in place.
        subprocess.run([restool, out, again, "--set", "LUA", "GLOBAL_VAR.LUAC", work / "chunk2"], check=True)
        expected[("LUA", "GLOBAL_VAR.LUAC", 0)] = inputs["chunk2"]
        check_image(again, expected, (1, 2, 0, 7), STRINGS, images)
        assert len(pefile.PE(str(again)).sections) == sections, f"{layout}: replaced in place"
        print(f"{layout}: ok")


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    main(sys.argv[1], Path(sys.argv[2]))
