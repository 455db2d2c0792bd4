"""The installer's window driven from outside under the trace harness: the product's and e2e_window's."""
from conftest import answer_box, installer, start, wait_for
from product import PRODUCT
import uiwindow

WINDOW = installer("e2e_window")
CLASS = "CDlgInstall"


class InstallWindow(uiwindow.Window):
    """An installer in window mode under the trace harness, with its hook records."""

    def __init__(self, prefix, exe, args=(), env=None):
        self.prefix = prefix
        self.hooks = prefix.path / "drive_c" / "window-hooks.txt"
        self.finish = start(prefix, exe, args, dict(env or {}, PYM_WINDOW_HOOKS="C:\\window-hooks.txt"))
        super().__init__(prefix, CLASS)

    def records(self):
        """(hook, thread id, elapse global, progress global) per hook call of e2e_window's script."""
        lines = self.hooks.read_text(encoding="utf-8").splitlines() if self.hooks.exists() else []
        return [tuple(line.split("|")) for line in lines]

    def hook_names(self):
        return [r[0] for r in self.records()]

    def wait_completion(self, seconds=90):
        wait_for(lambda: self.shown("VertCompleteView"), "the completion view", seconds)


class Window(uiwindow.Window):
    """The installer in window mode, under the trace harness."""

    def __init__(self, prefix, exe=PRODUCT, env=None):
        self.prefix = prefix
        self.record = prefix.path / "drive_c" / "view-globals.txt"
        self.finish = start(prefix, exe, env=dict(env or {}, PYM_VIEW_LOG="C:\\view-globals.txt"))
        super().__init__(prefix, CLASS)

    def type_path(self, text):
        self.click("EditInstallPath")
        uiwindow.key(self.prefix, "ctrl+a")
        uiwindow.type_text(self.prefix, text)
        wait_for(lambda: self.control("EditInstallPath")["text"] == text, f"{text!r} in the path box")

    def path_text(self):
        return self.control("EditInstallPath")["text"]

    def choices(self):
        """What the window wrote into the user's choices (e2e_view only), as name=value lines in order, and
        "hook=BeforeInstall" when that hook ran."""
        return self.record.read_text(encoding="utf-8").splitlines() if self.record.exists() else []

    def close(self, clicks=1):
        """Closes from the first view (the confirmation answered OK); returns the run. With more `clicks`, a click
        that brought no box within 10 s is made again (the first click after another program took the activation
        may only give it back to the window under Wine)."""
        for _ in range(clicks - 1):
            self.click("BtnClose")
            box = answer_box(self.prefix, 10)
            if "caption" in box:
                assert box["caption"] == "提醒"
                return self.finish()
        self.click("BtnClose")
        assert answer_box(self.prefix)["caption"] == "提醒"
        return self.finish()
