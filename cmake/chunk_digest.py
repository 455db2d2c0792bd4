#!/usr/bin/env python3
"""Records the SHA-256 of a compiled script chunk (32 raw bytes), which the programs check before loading it.
Usage: chunk_digest.py CHUNK OUTPUT"""
import hashlib
import sys

if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    with open(sys.argv[1], "rb") as chunk:
        digest = hashlib.sha256(chunk.read()).digest()
    with open(sys.argv[2], "wb") as out:
        out.write(digest)
