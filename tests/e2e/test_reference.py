"""The authors' reference, docs/reference.md, against the engine's sources (no Wine): every native, hook, exit code,
command-line option, text and engine global has its entry, and the page names none that the engine lacks."""
import re
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
SETUP = ROOT / "setup" / "pymsetup"
REFERENCE = ROOT / "docs" / "reference.md"


def source(relative):
    return (SETUP / relative).read_text(encoding="utf-8")


def engine_sources():
    """Every C++ source of the programs and the engine, tests left out."""
    return [path.read_text(encoding="utf-8") for path in sorted(SETUP.rglob("*.cpp")) if not path.stem.endswith("_test")]


def page():
    return REFERENCE.read_text(encoding="utf-8")


def section(title):
    """The text of one "## " section of the page."""
    parts = re.split(r"^## ", page(), flags=re.M)
    found = [part for part in parts if part.startswith(title + "\n")]
    assert len(found) == 1, f"one section {title!r}"
    return found[0]


def tables(text):
    """Each table of a text as a list of rows, each row its cells (header and rule lines dropped)."""
    result, rows = [], None
    for line in text.splitlines() + [""]:
        if line.startswith("|"):
            cells = [cell.strip() for cell in re.split(r"(?<!\\)\|", line.strip())[1:-1]]
            if rows is None:
                rows = []  # the header
            elif not all(re.fullmatch(r":?-+:?", cell) for cell in cells):
                rows.append(cells)
        elif rows is not None:
            result.append(rows)
            rows = None
    return result


def difference(engine, documented):
    """(what the engine has and the page lacks, what the page names and the engine lacks)."""
    return sorted(set(engine) - set(documented)), sorted(set(documented) - set(engine))


def registered_natives():
    table = re.search(r"kNatives\[\] = \{(.*?)\n\};", source("utility/pymscriptengine/nativelib.cpp"), re.S)
    natives = re.findall(r'\{"(Lua_\w+)",\s*Lua_\w+\}', table.group(1))
    assert len(natives) >= 42, "the registration table was read"
    for text in engine_sources():  # natives a program registers for its own scripts
        natives += re.findall(r'lua_register\(\s*\w+,\s*"(Lua_\w+)"', text)
    return natives


def test_every_native_has_one_entry_and_every_entry_is_a_native():
    natives = registered_natives()
    headings = re.findall(r"^#### `(Lua_\w+)`$", page(), flags=re.M)
    assert difference(natives, headings) == ([], []), "natives without an entry, entries of no native"
    assert len(headings) == len(set(headings)), "one entry per native"
    # Nor does the text anywhere call a native that does not exist.
    assert difference(natives, re.findall(r"\bLua_\w+", page()))[1] == []


def called_hooks(folder):
    hooks = []
    for path in sorted((SETUP / folder).glob("*.cpp")):
        hooks += re.findall(r'(?:CallHook|\.Call)\("(PYMSE_\w+)"\)', path.read_text(encoding="utf-8"))
    assert hooks, f"the hooks of {folder} were read"
    return hooks


@pytest.mark.parametrize("folder, title", [
    ("pyminstaller", "The installer's run"),
    ("uninstaller", "The uninstaller's run"),
])
def test_every_hook_a_program_calls_is_in_its_run(folder, title):
    hooks = called_hooks(folder)
    steps = re.findall(r"\*\*`(PYMSE_\w+)`\*\*", section(title))
    assert difference(hooks, steps) == ([], [])


def test_the_page_names_no_hook_that_is_never_called():
    hooks = called_hooks("pyminstaller") + called_hooks("uninstaller")
    assert difference(hooks, re.findall(r"\bPYMSE_\w+", page()))[1] == []


def installer_exit_codes():
    codes = {}
    for relative in ("pyminstaller/installerswitches.h", "utility/pymscriptengine/pymscriptengine.h",
                     "utility/base/dllsearch_init.cpp"):
        codes.update(re.findall(r"constexpr (?:int|UINT) (k\w*Exit\w*) = (\d+);", source(relative)))
    return codes


def uninstaller_exit_codes():
    enum = re.search(r"enum ExitCode \{(.*?)\}", source("uninstaller/uninstalloptions.h"), re.S).group(1)
    return dict(re.findall(r"(k\w+) = (\d+)", enum))


def documented_exit_codes(rows):
    """{constant: code} of the table's rows (code, constants, meaning); the codes each once."""
    codes = [row[0] for row in rows]
    assert len(codes) == len(set(codes)), "each code once"
    return {name: row[0] for row in rows for name in re.findall(r"`(k\w+)`", row[1])}


def test_every_exit_code_constant_is_in_its_table_with_its_value():
    installer, uninstaller = tables(section("Exit codes"))
    for engine, rows in ((installer_exit_codes(), installer), (uninstaller_exit_codes(), uninstaller)):
        assert len(engine) >= 4, "the constants were read"
        assert documented_exit_codes(rows) == engine


def option_names(relative):
    names = re.findall(r'kOption\w+ = L"(\w+)"', source(relative))
    assert names, f"the options of {relative} were read"
    return names


def test_every_command_line_option_is_in_its_table():
    installer, uninstaller = tables(section("Command-line options"))
    for relative, rows in (("pyminstaller/installerswitches.h", installer),
                           ("uninstaller/uninstalloptions.h", uninstaller)):
        documented = [re.match(r"`/(\w+)", row[0]).group(1) for row in rows]
        assert difference(option_names(relative), documented) == ([], [])


def edition_texts():
    """{key: English text with its C escapes} of the texts list."""
    text = source("utility/base/editiontexts.h")
    text = re.sub(r"/\*.*?\*/", "", text, flags=re.S).replace("\\\n", "\n")
    entries = re.findall(r'X\(\w+,\s*"(\w+)",\s*((?:"(?:[^"\\]|\\.)*"\s*)+)\)', text)
    assert len(entries) >= 40, "the texts were read"
    return {key: "".join(re.findall(r'"((?:[^"\\]|\\.)*)"', pieces)) for key, pieces in entries}


def conversions(english):
    return re.findall(r"%(?:%|[-+ #0]*\d*(?:\.\d+)?[sduxf])", english)


def test_every_text_has_its_english_and_its_conversions():
    (rows,) = tables(section("Texts"))
    documented = {}
    for row in rows:
        key = re.fullmatch(r"`(\w+)`", row[0]).group(1)
        english = re.fullmatch(r'`"(.*)"`', row[1]).group(1)
        documented[key] = english
        assert re.findall(r"`([^`]+)`", row[2]) == conversions(english), f"conversions of {key}"
    engine = edition_texts()
    assert difference(engine, documented) == ([], [])
    assert {key: documented[key] for key in engine} == engine


def engine_globals():
    """The script globals the engine reads or writes by name."""
    names = re.findall(r'constexpr const char\* k\w+ =\s*"(\w+)"', source("pyminstaller/scriptglobals.h"))
    for program in ("uninstaller/uninstall.cpp", "uninstaller/uninstallwindow.cpp"):
        names += re.findall(r'(?:Get|Set)Global(?:Text|Bool|Int|Number)\("(\w+)"', source(program))
    assert len(names) >= 20, "the globals were read"
    return names


def test_every_engine_global_is_in_the_globals_tables():
    rows = [row for title in ("Globals the engine reads", "Globals the engine writes")
            for rows in tables(section(title)) for row in rows]
    documented = [match.group(1) for row in rows if (match := re.fullmatch(r"`(\w+)`", row[0]))]
    assert difference(engine_globals(), documented) == ([], [])


def test_every_library_function_has_one_entry_and_every_entry_is_a_function():
    functions = []
    for path in sorted((SETUP / "scripts" / "library").glob("*.lua")):
        functions += re.findall(r"^function (pym_\w+\.\w+)\(", path.read_text(encoding="utf-8"), flags=re.M)
    assert len(functions) >= 30, "the library's functions were read"
    headings = re.findall(r"^#### `(pym_\w+\.\w+)`$", section("The standard script library"), flags=re.M)
    assert difference(functions, headings) == ([], []), "functions without an entry, entries of no function"
    assert len(headings) == len(set(headings)), "one entry per function"
