"""Reads the resource tree of a PE32 file: {(type, name): bytes} with ids as ints and names as strings."""
import struct


def _sections(data):
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    assert data[pe:pe + 4] == b"PE\0\0", "not a PE file"
    count, optional_size = struct.unpack_from("<H", data, pe + 6)[0], struct.unpack_from("<H", data, pe + 20)[0]
    optional = pe + 24
    assert struct.unpack_from("<H", data, optional)[0] == 0x10B, "not PE32"
    resource_rva = struct.unpack_from("<I", data, optional + 96 + 2 * 8)[0]
    table = optional + optional_size
    sections = [struct.unpack_from("<8sIIII", data, table + 40 * i) for i in range(count)]
    return resource_rva, [(va, size, raw) for _, size, va, _, raw in sections]


def read_resources(path):
    data = open(path, "rb").read()
    resource_rva, sections = _sections(data)

    def offset(rva):
        for va, size, raw in sections:
            if va <= rva < va + max(size, 1):
                return raw + rva - va
        raise ValueError(f"rva {rva:#x} outside the sections")

    base = offset(resource_rva)

    def entries(directory):
        named, ids = struct.unpack_from("<HH", data, base + directory + 12)
        for i in range(named + ids):
            name, target = struct.unpack_from("<II", data, base + directory + 16 + 8 * i)
            if name & 0x80000000:
                at = base + (name & 0x7FFFFFFF)
                length = struct.unpack_from("<H", data, at)[0]
                name = data[at + 2:at + 2 + 2 * length].decode("utf-16-le")
            yield name, target

    resources = {}
    for kind, names in entries(0):
        for name, languages in entries(names & 0x7FFFFFFF):
            for _, leaf in entries(languages & 0x7FFFFFFF):
                rva, size = struct.unpack_from("<II", data, base + leaf)
                resources[(kind, name)] = data[offset(rva):offset(rva) + size]
    return resources


def version_string(block, key):
    """A value of the version resource's string table."""
    marker = (key + "\0").encode("utf-16-le")
    at = block.index(marker) + len(marker)
    at += (-at) % 4  # values are 32-bit aligned
    end = at
    while block[end:end + 2] != b"\0\0":
        end += 2
    return block[at:end].decode("utf-16-le")
