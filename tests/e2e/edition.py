"""The test edition's values: the PYM_* settings the build wrote to tests/e2e/edition.json, and its ports."""
import json
from pathlib import Path
from urllib.parse import urlsplit


def load(build_dir):
    return json.loads((Path(build_dir) / "tests" / "e2e" / "edition.json").read_text(encoding="utf-8"))


def port(edition, name):
    """The port of a URL or HOST:PORT value, or of a value that is a port number."""
    value = edition[name]
    if value.isdigit():
        return int(value)
    return urlsplit(value if "//" in value else "//" + value).port
