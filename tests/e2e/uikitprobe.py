"""The toolkit's test program (uikitprobe.exe) with the test skin, driven from outside."""
from conftest import TOOLS, wait_for
import uiwindow

CLASS = "UikitProbe"
SKIN = TOOLS / "uikit" / "testskin.zip"


class Probe(uiwindow.Window):
    """The toolkit's test program with its notification log (type, sender, wParam, lParam, ms, thread)."""

    def __init__(self, prefix, *args, skin=SKIN):
        self.log = prefix.path / "drive_c" / "probe.txt"
        self.process = prefix.popen([TOOLS / "uikitprobe.exe", "--skin", prefix.win_path(skin),
                                     "--log", prefix.win_path(self.log), *args])
        super().__init__(prefix, CLASS)

    def events(self, kinds=("click", "selectchanged")):
        lines = self.log.read_text().splitlines() if self.log.exists() else []
        return [line.split() for line in lines if line.split()[0] in kinds]

    def names(self, kinds=("click", "selectchanged")):
        return [f"{e[0]} {e[1]}" for e in self.events(kinds)]

    def wait_events(self, expected, seconds=10):
        wait_for(lambda: self.names() == expected, f"{expected} (log: {self.names()})", seconds)

    def close(self):
        self.prefix.wine([TOOLS / "wintool.exe", "close", "--class", CLASS])
        return self.process.finish(30)
