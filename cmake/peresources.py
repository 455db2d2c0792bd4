"""The resource tree of a PE32 file for the tests: read it ({(type, name): bytes}), find a resource's bytes in the
file, read a version string (the builder writes every installer's resources)."""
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


class _Tree:
    def __init__(self, data):
        self.data = data
        resource_rva, self.sections = _sections(data)
        self.base = self.offset(resource_rva)

    def offset(self, rva):
        for va, size, raw in self.sections:
            if va <= rva < va + max(size, 1):
                return raw + rva - va
        raise ValueError(f"rva {rva:#x} outside the sections")

    def entries(self, directory):
        """(position of the 8-byte entry, name or id, target) for each entry of a directory."""
        data, base = self.data, self.base
        named, ids = struct.unpack_from("<HH", data, base + directory + 12)
        for i in range(named + ids):
            at = base + directory + 16 + 8 * i
            name, target = struct.unpack_from("<II", data, at)
            if name & 0x80000000:
                text = base + (name & 0x7FFFFFFF)
                length = struct.unpack_from("<H", data, text)[0]
                name = data[text + 2:text + 2 + 2 * length].decode("utf-16-le")
            yield at, name, target


def _spans(path):
    """(type, name) -> (file offset, size) of every resource's data."""
    tree = _Tree(open(path, "rb").read())
    spans = {}
    for _, kind, names in tree.entries(0):
        for _, name, languages in tree.entries(names & 0x7FFFFFFF):
            for _, _, leaf in tree.entries(languages & 0x7FFFFFFF):
                rva, size = struct.unpack_from("<II", tree.data, tree.base + leaf)
                spans[(kind, name)] = (tree.offset(rva), size)
    return tree.data, spans


def read_resources(path):
    data, spans = _spans(path)
    return {key: data[at:at + size] for key, (at, size) in spans.items()}


def resource_span(path, kind, name):
    """Where one resource's bytes lie in the file: (offset, size); for tests that damage a copy in place."""
    return _spans(path)[1][(kind, name)]


def version_string(block, key):
    """A value of the version resource's string table."""
    marker = (key + "\0").encode("utf-16-le")
    at = block.index(marker) + len(marker)
    at += (-at) % 4  # values are 32-bit aligned
    end = at
    while block[end:end + 2] != b"\0\0":
        end += 2
    return block[at:end].decode("utf-16-le")

