"""A minimal 7z writer (stored files, one Copy folder per file) for crafting archives that 7zz refuses to make:
any entry name, any declared size, broken structure."""
import struct
import zlib

SIGNATURE = b"7z\xbc\xaf\x27\x1c\x00\x04"


def number(n):
    """The 7z variable-length number: the first byte's leading ones count the little-endian bytes after it."""
    for extra in range(9):
        if extra == 8 or n < (1 << (7 * (extra + 1))):
            first = 0xFF if extra == 8 else ((0xFF << (8 - extra)) & 0xFF) | (n >> (8 * extra))
            return bytes([first]) + (n & ((1 << (8 * extra)) - 1)).to_bytes(extra, "little")
    raise ValueError(n)


def bits(flags):
    out = bytearray((len(flags) + 7) // 8)
    for i, flag in enumerate(flags):
        if flag:
            out[i // 8] |= 0x80 >> (i % 8)
    return bytes(out)


def archive(entries, unpack_sizes=None, pack_sizes=None, crcs=None, file_count=None):
    """entries: (name, bytes or None for a folder). The optional lists replace the declared sizes or CRCs of
    the non-empty files' folders (to make lying headers)."""
    data = [content for _, content in entries if content]
    packed = b"".join(data)
    header = bytearray(b"\x01")
    if data:
        header += b"\x04\x06" + number(0) + number(len(data)) + b"\x09"
        for i, content in enumerate(data):
            header += number(pack_sizes[i] if pack_sizes else len(content))
        header += b"\x00\x07\x0b" + number(len(data)) + b"\x00"
        header += b"\x01\x01\x00" * len(data)  # one simple coder each: id size 1, id 0 (Copy)
        header += b"\x0c"
        for i, content in enumerate(data):
            header += number(unpack_sizes[i] if unpack_sizes else len(content))
        header += b"\x0a\x01"
        for i, content in enumerate(data):
            header += struct.pack("<I", crcs[i] if crcs else zlib.crc32(content))
        header += b"\x00\x00"
    header += b"\x05" + number(file_count if file_count is not None else len(entries))
    empty = [not content for _, content in entries]
    if any(empty):
        stream_bits = bits(empty)
        header += b"\x0e" + number(len(stream_bits)) + stream_bits
        empty_files = bits([content is not None for _, content in entries if not content])
        header += b"\x0f" + number(len(empty_files)) + empty_files
    names = b"\x00" + b"".join(name.encode("utf-16-le") + b"\x00\x00" for name, _ in entries)
    header += b"\x11" + number(len(names)) + names + b"\x00\x00"
    start = struct.pack("<QQI", len(packed), len(header), zlib.crc32(header))
    return SIGNATURE + struct.pack("<I", zlib.crc32(start)) + start + packed + bytes(header)
