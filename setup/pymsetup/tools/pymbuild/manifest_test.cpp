// The manifest reader: each kind of mistake at its line, a full manifest, the defaults, the reference's keys.
#include "manifest.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <tuple>

#include "base/editiontexts.h"
#include "testfolder.h"

namespace pymbuild {
namespace {

namespace fs = std::filesystem;

// The smallest valid manifest, a key or two to a line; cases replace or add lines.
const std::vector<std::string> kBase = {
    "-- the test edition",         // 1
    "product = {",                 // 2
    "  name = \"Acme Notes\",",    // 3
    "  company = \"Acme Ltd.\",",  // 4
    "  version = \"1.2.0.0\",",    // 5
    "}",                           // 6
    "scripts = {",                 // 7
    "  settings = \"global_var.lua\", install = {\"common.lua\", \"instscript.lua\"}, uninstall = \"un/script.lua\",",
    "}",                                  // 9
    "skin = \"skin\"",                    // 10
    "names = {",                          // 11
    "  install_folder = \"AcmeNotes\",",  // 12
    "  install_log = \"AcmeNotesInstall\", uninstall_log = \"AcmeNotesUninstall\",",
    "  registry_key = \"SOFTWARE\\\\Acme\\\\Notes\",",                     // 14
    "  stat_library = \"rederi.dll\",",                                    // 15
    "  helper_folder = \"Acme\\\\Notes\",",                                // 16
    "  instance = \"Global\\\\{2F1B0C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D}\",",  // 17
    "  startup_value = \"AcmeNotes\",",                                    // 18
    "  app_window_class = \"AcmeNotesWnd\",",                              // 19
    "  uninstall_folder_prefix = \"AcmeUninst-\",",                        // 20
    "}",                                                                   // 21
};
constexpr int kAppend = 0;  // a case's line: add its text after the base

// Each test gets a fresh folder and fresh diagnostics. A test changes the base manifest, writes it
// to that folder as edition.lua, reads it back through ReadManifest, then checks either the
// Manifest or the list from Errors().
class ManifestTest : public ::testing::Test {
protected:
    // The reader checks that what a manifest names is there and is a file or folder as needed, so
    // those files must exist before the first read. Their content does not matter to it: app.ico
    // holds a Lua comment and still passes as icon, logo and PKCS#12 file.
    void SetUp() override {
        for (const char* file : {"global_var.lua", "common.lua", "instscript.lua", "un/script.lua", "skin/Layout.xml",
                                 "payload/bin/app.exe", "app.ico", "sub/readme.txt"})
            folder_.Write(file, "-- fixture\n");
        // Made without any file in it, for the cases that name a payload folder with nothing
        // inside.
        fs::create_directories(folder_.Path() / "empty");
    }

    // Replaces edition.lua on every call, so one test may read several manifests in turn. It
    // leaves diagnostics_ as it is: a test that reads again after an error has to reset it first.
    // No library folder is passed, so "@pym/" scripts cannot be read through here.
    std::optional<Manifest> Read(const std::vector<std::string>& lines) {
        std::string text;
        // One newline per element makes element i line i + 1 of the file, the number the
        // diagnostics report. An element that holds newlines itself moves the lines after it down.
        for (const std::string& line : lines) text += line + "\n";
        folder_.Write("edition.lua", text);
        return ReadManifest(folder_.Path(), diagnostics_);
    }

    // The base with line `line` replaced by `text` (kAppend: text added at the end; it may hold several lines).
    std::optional<Manifest> ReadChanged(int line, const std::string& text) {
        // A copy, because kBase is shared by all the tests and each change has to start from the
        // valid manifest.
        std::vector<std::string> lines = kBase;
        if (line == kAppend)
            lines.push_back(text);
        else
            lines[line - 1] = text;
        return Read(lines);
    }

    // "LINE: message" of each diagnostic, after checking they all name the manifest.
    std::vector<std::string> Errors() const {
        std::vector<std::string> errors;
        for (const Diagnostic& d : diagnostics_.List()) {
            // EXPECT and not ASSERT: gtest's ASSERT macros return without a value, which does not
            // compile in a function that returns a vector. The expected name is the folder as it
            // was passed in, with forward slashes, not an absolute form worked out again.
            EXPECT_EQ(d.file, (folder_.Path() / "edition.lua").generic_string());
            errors.push_back(std::to_string(d.line) + ": " + d.message);
        }
        return errors;
    }

    // Holds edition.lua and the fixture files; expected paths are built from its Path().
    test::Folder folder_;
    // Passed to each read by reference. The loops assign a new Diagnostics before each case, so
    // that Errors() shows the messages of that case alone.
    Diagnostics diagnostics_;
};

// The ground for the other tests: the error cases compare complete lists, so a mistake in the base
// itself would add a message to nearly every one of them. This test then shows that mistake by
// itself.
TEST_F(ManifestTest, TheBaseIsValid) { EXPECT_TRUE(Read(kBase)) << testing::PrintToString(Errors()); }

// One change to the base and everything the reader must say about it.
struct ErrorCase {
    // Only printed when the case fails, to tell it from the others in the loop.
    const char* name;
    // The base line to replace, 1 to 21, or kAppend.
    int line;
    // Lua source inside a C++ literal, so a backslash is escaped twice: four in this file are two
    // in edition.lua and one in the value Lua makes of them.
    const char* text;
    // The complete list in the order reported. A message too many fails the case just as a missing
    // one does.
    std::vector<std::string> errors;
};

// The end of the message for a forbidden character, shared by the cases below and the test of file
// names. Cases that use it build a std::string, since two char pointers cannot be joined with +.
const char kNoName[] = "a name Windows cannot store (none of < > : \" / \\ | ? *)";

// The line is that of the statement or field which set the value: product.version set again after
// the base is reported at 22, not 5, and a text on the second line of an appended table at 23.
// What has no line of its own takes its table's: the misspelt "versoin" gives a missing key at 2,
// where product opens, and an unknown key at 5. A missing top-level key and a bad default have no
// line and give 0. The zero-byte case joins its parts as std::string because a plain literal would
// end at the zero.
const ErrorCase kErrorCases[] = {
    {"unknown key", kAppend, "prodcut = {}", {"22: unknown key \"prodcut\" (did you mean \"product\"?)"}},
    {"unknown key, far from any", kAppend, "colour = 1", {"22: unknown key \"colour\""}},
    {"unknown nested key",
     5,
     "  versoin = \"1.2.0.0\",",
     {"2: missing required key \"product.version\"", "5: unknown key \"product.versoin\" (did you mean \"version\"?)"}},
    {"missing key", 10, "", {"0: missing required key \"skin\""}},
    {"wrong type", 10, "skin = 5", {"10: skin: a folder or false expected, got number"}},
    {"wrong nested type", 3, "  name = 7,", {"3: product.name: a string expected, got number"}},
    {"a record that is no table", kAppend, "endpoints = \"none\"", {"22: endpoints: a table expected, got string"}},
    {"a key that is not a name", 6, "  5 }", {"2: product: a number key where names are expected"}},
    {"empty required text", 4, "  company = \"\",", {"4: product.company: must not be empty"}},
    {"control character",
     kAppend,
     "product.copyright = \"(C)\\n2026\"",
     {"22: product.copyright: a control character in \"(C)\n2026\""}},
    {"zero byte",
     15,
     "  stat_library = \"rederi\\0.dll\",",
     {std::string("15: names.stat_library: \"rederi") + '\0' + ".dll\": a control character in a name"}},
    {"not UTF-8", 3, "  name = \"Acme \\xD6\\xD0\",", {"3: product.name: not UTF-8 text (save edition.lua as UTF-8)"}},
    {"text not UTF-8",
     kAppend,
     "texts = { close_caption = \"\\xED\\xA0\\x80\" }",
     {"22: texts.close_caption: not UTF-8 text (save edition.lua as UTF-8)"}},
    {"nested key set by a later statement",
     kAppend,
     "product.version = \"1.2\"",
     {"22: product.version: \"1.2\" is not a version a.b.c.d with each part 0 to 65535"}},
    {"version of three parts",
     5,
     "  version = \"1.2.0\",",
     {"5: product.version: \"1.2.0\" is not a version a.b.c.d with each part 0 to 65535"}},
    {"version part too big",
     5,
     "  version = \"1.2.0.65536\",",
     {"5: product.version: \"1.2.0.65536\" is not a version a.b.c.d with each part 0 to 65535"}},
    {"version with a letter",
     5,
     "  version = \"1.2.0.x\",",
     {"5: product.version: \"1.2.0.x\" is not a version a.b.c.d with each part 0 to 65535"}},
    {"language out of range",
     5,
     "  version = \"1.2.0.0\", language = 0x10000,",
     {"5: product.language: a language id 0 to 0xFFFF expected (0x0409 English, 0x0804 Chinese)"}},
    {"language not whole",
     5,
     "  version = \"1.2.0.0\", language = 1.5,",
     {"5: product.language: a language id 0 to 0xFFFF expected (0x0409 English, 0x0804 Chinese)"}},
    {"GUID too short",
     17,
     "  instance = \"Global\\\\{2F1B0C3D}\",",
     {"17: names.instance: \"Global\\{2F1B0C3D}\" is not Global\\ or Local\\ followed by a {GUID}"}},
    {"GUID without scope",
     17,
     "  instance = \"{2F1B0C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D}\",",
     {"17: names.instance: \"{2F1B0C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D}\" is not Global\\ or Local\\ followed by a {GUID}"}},
    {"GUID not hex",
     17,
     "  instance = \"Local\\\\{2F1B0C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4X}\",",
     {"17: names.instance: \"Local\\{2F1B0C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4X}\" is not Global\\ or Local\\ followed by a "
      "{GUID}"}},
    {"output with a folder",
     kAppend,
     "output = \"dir/setup.exe\"",
     {std::string("22: output: \"dir/setup.exe\": ") + kNoName}},
    {"registry key with an empty part",
     14,
     "  registry_key = \"SOFTWARE\\\\\\\\Acme\",",
     {"14: names.registry_key: \"SOFTWARE\\\\Acme\" is not a registry key (names of 1 to 255 characters joined by \\)"}},
    {"helper folder with a bad part",
     16,
     "  helper_folder = \"Acme\\\\Notes.\",",
     {"16: names.helper_folder: \"Acme\\Notes.\" is not a folder path (file names joined by \\) (\"Notes.\": a name "
      "Windows cannot store (it ends in a dot or space))"}},
    {"prefix with a bad character",
     20,
     "  uninstall_folder_prefix = \"Acme|\",",
     {std::string("20: names.uninstall_folder_prefix: \"Acme|\": ") + kNoName}},
    {"bad host",
     kAppend,
     "endpoints = { stat_dispatch_host = \"stat host:80\" }",
     {"22: endpoints.stat_dispatch_host: \"stat host:80\" is not a host name with an optional :port"}},
    {"bad port",
     kAppend,
     "endpoints = { stat_dispatch_host = \"stat.example:99999\" }",
     {"22: endpoints.stat_dispatch_host: \"stat.example:99999\" is not a host name with an optional :port"}},
    {"bad address",
     kAppend,
     "endpoints = { install_number_url = \"ftp://x.example/\" }",
     {"22: endpoints.install_number_url: \"ftp://x.example/\" is not an http:// or https:// address"}},
    {"path outside the folder that is not there",
     kAppend,
     "icon = \"sub/../../app.ico\"",
     {"22: icon: \"sub/../../app.ico\": no such file"}},
    {"backslash path",
     kAppend,
     "icon = \"sub\\\\app.ico\"",
     {"22: icon: \"sub\\app.ico\": a path with '\\' (write / between folders)"}},
    {"absolute path that is not there",
     kAppend,
     "icon = \"/nonexistent-pym/app.ico\"",
     {"22: icon: \"/nonexistent-pym/app.ico\": no such file"}},
    {"missing file", kAppend, "icon = \"none.ico\"", {"22: icon: \"none.ico\": no such file"}},
    {"folder for a file", kAppend, "icon = \"sub\"", {"22: icon: \"sub\": not a file"}},
    {"file for a folder", 10, "skin = \"app.ico\"", {"10: skin: \"app.ico\": not a folder"}},
    {"missing folder", 10, "skin = \"skins\"", {"10: skin: \"skins\": no such folder"}},
    {"empty payload",
     kAppend,
     "payload = \"empty\"",
     {"22: payload: \"empty\": the folder is empty (leave payload out for none)"}},
    {"missing script",
     8,
     "  settings = \"global_var.lua\", install = {\"common.lua\", \"gone.lua\"}, uninstall = \"un/script.lua\",",
     {"8: scripts.install: \"gone.lua\": no such file"}},
    {"script list with a number",
     8,
     "  settings = \"global_var.lua\", install = {\"common.lua\", 2}, uninstall = \"un/script.lua\",",
     {"8: scripts.install: a list of file names expected, as {\"a.lua\", \"b.lua\"}"}},
    {"empty script list",
     8,
     "  settings = {}, install = \"common.lua\", uninstall = \"un/script.lua\",",
     {"8: scripts.settings: a list of file names expected, as {\"a.lua\", \"b.lua\"}"}},
    {"unknown text",
     kAppend,
     "texts = { progres = \"%d\" }",
     {"22: unknown key \"texts.progres\" (did you mean \"progress\"?)"}},
    {"text placeholders differ",
     kAppend,
     "texts = {\n  disk_space = \"%d MB\",\n}",
     {"23: texts.disk_space: placeholders %d where the text takes %0.2f"}},
    {"text without its placeholder",
     kAppend,
     "texts = { window_title = \"Setup\" }",
     {"22: texts.window_title: placeholders none where the text takes %s"}},
    {"text with a stray percent",
     kAppend,
     "texts = { progress = \"%d%\" }",
     {"22: texts.progress: a '%' that starts no placeholder (write %% for a percent sign)"}},
    {"text that is no string",
     kAppend,
     "texts = { close_caption = false }",
     {"22: texts.close_caption: a string expected, got boolean"}},
    {"default output not a file name",
     3,
     "  name = \"A/B\",",
     {std::string("0: output: the default \"A/B Setup.exe\": ") + kNoName + "; set output"}},
    {"several errors, all reported",
     kAppend,
     "icon = \"none.ico\"\npayload = \"empty\"\noutptu = \"x.exe\"",
     {"22: icon: \"none.ico\": no such file",
      "23: payload: \"empty\": the folder is empty (leave payload out for none)",
      "24: unknown key \"outptu\" (did you mean \"output\"?)"}},
    // Signing: one way to name the signer, files that are there, the flag a boolean.
    {"signing file missing",
     kAppend,
     "signing = { certificate = \"sub/readme.txt\", key = \"gone.pem\" }",
     {"22: signing.key: \"gone.pem\": no such file"}},
    {"signing certificate without key",
     kAppend,
     "signing = { certificate = \"sub/readme.txt\" }",
     {"22: signing: a certificate without its key"}},
    {"signing key without certificate",
     kAppend,
     "signing = {\n  key = \"sub/readme.txt\",\n}",
     {"22: signing: a key without its certificate"}},
    {"signing both kinds",
     kAppend,
     "signing = { pkcs12 = \"app.ico\", certificate = \"app.ico\", key = \"app.ico\" }",
     {"22: signing: either pkcs12 or certificate and key, not both"}},
    {"signing empty", kAppend, "signing = {}", {"22: signing: certificate and key, or pkcs12, expected"}},
    {"signing password in the manifest",
     kAppend,
     "signing = { pkcs12 = \"app.ico\",\n  password = \"x\" }",
     {"23: unknown key \"signing.password\""}},
    {"signing flag no boolean",
     kAppend,
     "signing = { pkcs12 = \"app.ico\", sign_payload_programs = \"yes\" }",
     {"22: signing.sign_payload_programs: true or false expected, got string"}},
    {"signing time-stamp server no address",
     kAppend,
     "signing = { pkcs12 = \"app.ico\", timestamp_url = \"ftp://stamp\" }",
     {"22: signing.timestamp_url: \"ftp://stamp\" is not an http:// or https:// address"}},
    {"scope of another word",
     kAppend,
     "scope = \"all\"",
     {"22: scope: \"all\" is neither \"machine\" (all users, the default) nor \"user\" (the current user only)"}},
    {"scope in capitals",
     kAppend,
     "scope = \"User\"",
     {"22: scope: \"User\" is neither \"machine\" (all users, the default) nor \"user\" (the current user only)"}},
    {"scope no string", kAppend, "scope = true", {"22: scope: a string expected, got boolean"}},
    {"NSIS switches no boolean",
     kAppend,
     "nsis_switches = 1",
     {"22: nsis_switches: true or false expected, got number"}},
    // The manifest as a program: its own errors, the sandbox, the limits.
    {"syntax error", kAppend, "icon = = \"app.ico\"", {"22: unexpected symbol near '='"}},
    {"runtime error",
     kAppend,
     "icon = product.name .. nothing",
     {"22: attempt to concatenate global 'nothing' (a nil value)"}},
    {"no io", kAppend, "io.write('x')", {"22: attempt to index global 'io' (a nil value)"}},
    {"no os", kAppend, "icon = os.getenv('HOME')", {"22: attempt to index global 'os' (a nil value)"}},
    {"no require", kAppend, "require('x')", {"22: attempt to call global 'require' (a nil value)"}},
    {"no load", kAppend, "load('x = 1')()", {"22: attempt to call global 'load' (a nil value)"}},
    {"no dofile", kAppend, "dofile('other.lua')", {"22: attempt to call global 'dofile' (a nil value)"}},
    {"endless loop", kAppend, "while true do end", {"22: the manifest runs too long (a loop that does not end?)"}},
    {"huge string", kAppend, "output = string.rep('x', 100000000)", {"0: the manifest uses too much memory"}},
    {"colour without its hash",
     kAppend,
     "look = { accent = \"2F6FED\" }",
     {"22: look.accent: \"2F6FED\" is not a colour \"#RRGGBB\" (as \"#2F6FED\")"}},
    {"short colour",
     kAppend,
     "look = { background = \"#FFF\" }",
     {"22: look.background: \"#FFF\" is not a colour \"#RRGGBB\" (as \"#2F6FED\")"}},
    {"colour not hex",
     kAppend,
     "look = { accent2 = \"#12345G\" }",
     {"22: look.accent2: \"#12345G\" is not a colour \"#RRGGBB\" (as \"#2F6FED\")"}},
    {"colour as a number", kAppend, "look = { accent = 0x2F6FED }", {"22: look.accent: a colour expected, got number"}},
    {"a colour in the hero list",
     kAppend,
     "look = {\n  hero = {\"#2F6FED\", \"blue\"},\n}",
     {"23: look.hero: \"blue\" is not a colour \"#RRGGBB\" (as \"#2F6FED\")"}},
    {"a hero list too long",
     kAppend,
     "look = { hero = {\"#000000\", \"#000000\", \"#000000\", \"#000000\"} }",
     {"22: look.hero: a list of two or three colours expected, as {\"#2F6FED\", \"#6C4FF6\"}"}},
    {"a logo that is not there",
     kAppend,
     "look = { logo = \"logo.png\" }",
     {"22: look.logo: \"logo.png\": no such file"}},
    {"unknown look key",
     kAppend,
     "look = { acent = \"#2F6FED\" }",
     {"22: unknown key \"look.acent\" (did you mean \"accent\"?)"}},
};

// Runs the table above through one fixture. The checks are EXPECTs that print the case's name, so
// one failing case does not hide those after it.
TEST_F(ManifestTest, EachMistakeIsReportedAtItsLine) {
    for (const ErrorCase& c : kErrorCases) {
        // Without this the messages of earlier cases would still be in the list compared below.
        diagnostics_ = Diagnostics();
        // A single error is enough for a null result, even when the rest of the manifest could be
        // read.
        EXPECT_FALSE(ReadChanged(c.line, c.text)) << c.name;
        EXPECT_EQ(Errors(), c.errors) << c.name;
    }
}

TEST_F(ManifestTest, FileNamesFollowWindowsRules) {
    // The name as Lua source, then a part of the message expected for it. "a\\\\b" reaches the
    // reader as a\b, and "tab\\there" holds a real tab. Device names are refused in either case
    // and with an extension too, as "con.txt" and "LPT9.log" show.
    const char* const bad[][2] = {
        {"a<b", kNoName},
        {"a:b", kNoName},
        {"a\\\\b", kNoName},
        {"a?", kNoName},
        {"tab\\there", "a control character in a name"},
        {"name.", "a name Windows cannot store (it ends in a dot or space)"},
        {"name ", "a name Windows cannot store (it ends in a dot or space)"},
        {"CON", "a name Windows reserves for a device"},
        {"con.txt", "a name Windows reserves for a device"},
        {"Com3", "a name Windows reserves for a device"},
        {"LPT9.log", "a name Windows reserves for a device"},
        {"NUL", "a name Windows reserves for a device"},
    };
    for (const auto& [name, problem] : bad) {
        diagnostics_ = Diagnostics();
        // The name is pasted between the quotes of a Lua string, so it must already be escaped for
        // Lua.
        EXPECT_FALSE(ReadChanged(15, std::string("  stat_library = \"") + name + "\","));
        // An ASSERT, because the next lines take element 0, which is not there if no error was
        // reported.
        ASSERT_EQ(diagnostics_.List().size(), 1u) << name;
        EXPECT_EQ(diagnostics_.List()[0].line, 15);
        // A search and not a comparison: the full message also holds the key and the name in
        // quotes, which differ for each row.
        EXPECT_NE(diagnostics_.List()[0].message.find(problem), std::string::npos) << diagnostics_.List()[0].message;
    }
    // Near misses that must pass: COM10 has two digits, LPT has none, and console.dll only begins
    // like CON. Dots inside a name, spaces and parentheses are fine as well.
    for (const char* good : {"COM10", "console.dll", "LPT", "a.b.c", "name-1_2 (x)"}) {
        diagnostics_ = Diagnostics();
        EXPECT_TRUE(ReadChanged(15, std::string("  stat_library = \"") + good + "\",")) << good;
    }
}

// Needs the base with skin = false: skin is a required key, so leaving it out is an error, and
// false is how an edition says that it has no window.
TEST_F(ManifestTest, TheDefaultsFillWhatIsLeftOut) {
    const std::optional<Manifest> m = ReadChanged(10, "skin = false");
    // The lines below read through `m`, so the test has to stop here if the read failed; the
    // errors are printed to say why.
    ASSERT_TRUE(m) << testing::PrintToString(Errors());
    // Made from product.company, as the description and the output name below are made from
    // product.name: "Acme Notes" gives "Acme Notes Setup" and "Acme Notes Setup.exe".
    EXPECT_EQ(m->product.copyright, "Copyright (C) Acme Ltd.");
    EXPECT_EQ(m->product.description, "Acme Notes Setup");
    EXPECT_EQ(m->product.language, 0x0409);
    EXPECT_EQ(m->output, "Acme Notes Setup.exe");
    EXPECT_FALSE(m->icon);
    EXPECT_FALSE(m->payload);
    EXPECT_FALSE(m->skin);
    EXPECT_EQ(m->endpoints.statDispatchHost, "");
    EXPECT_EQ(m->endpoints.installNumberUrl, "");
    EXPECT_FALSE(m->signing);
    EXPECT_EQ(m->scope, "machine");
    EXPECT_FALSE(m->nsisSwitches);
    // The loop indexes both lists with the same i, so the size is settled first. It also relies on
    // kEditionTexts standing in the order of the EditionText values.
    ASSERT_EQ(m->texts.size(), static_cast<size_t>(pym::EditionText::Count));
    for (size_t i = 0; i < m->texts.size(); ++i) EXPECT_EQ(m->texts[i], pym::kEditionTexts[i].english);
}

// Gives a value to optional keys the base leaves out and checks that each value, the base's
// included, lands in its own field. Signing, look, scope and the NSIS switches have tests of their
// own below.
TEST_F(ManifestTest, AFullManifestFillsEveryField) {
    std::vector<std::string> lines = kBase;
    lines[4] = "  version = \"1.2.3.65535\", copyright = \"(C) Acme\", description = \"Notes\", language = 0x0804,";
    lines.insert(lines.end(), {
                                  "output = \"AcmeNotesSetup.exe\"",
                                  "icon = \"./app.ico\"",
                                  "payload = \"payload\"",
                                  "endpoints = { stat_dispatch_host = \"127.0.0.1:8080\",",
                                  "  install_number_url = \"https://n.example/api.php\" }",
                                  "texts = { progress = \"Setting up...  (%d%%)\", feedback_skip = \"Later\" }",
                              });
    const std::optional<Manifest> m = Read(lines);
    ASSERT_TRUE(m) << testing::PrintToString(Errors());
    // The reader returns absolute, normal paths, while folder_.Path() is only what was passed in.
    // The same two steps here make the two comparable: "./app.ico" must come out as root /
    // "app.ico", without the dot.
    const fs::path root = fs::absolute(folder_.Path()).lexically_normal();
    EXPECT_EQ(m->folder, root);
    EXPECT_EQ(m->product.name, "Acme Notes");
    EXPECT_EQ(m->product.company, "Acme Ltd.");
    EXPECT_EQ(m->product.copyright, "(C) Acme");
    EXPECT_EQ(m->product.version, "1.2.3.65535");
    // 65535 is the largest value a part may have, the limit of uint16_t; the case with 65536 above
    // is refused.
    EXPECT_EQ(m->product.versionParts, (std::array<uint16_t, 4>{1, 2, 3, 65535}));
    EXPECT_EQ(m->product.description, "Notes");
    EXPECT_EQ(m->product.language, 0x0804);
    EXPECT_EQ(m->output, "AcmeNotesSetup.exe");
    // An optional compared with a path is unequal when it is empty, so an icon that was not read
    // fails here without a check of its own. The same holds for payload and skin.
    EXPECT_EQ(m->icon, root / "app.ico");
    EXPECT_EQ(m->payload, root / "payload");
    EXPECT_EQ(m->skin, root / "skin");
    // The sizes are settled before the elements are used. settings and uninstall are plain strings
    // in the base and must become lists of one; install is a list whose order has to be kept, as
    // its scripts run in that order.
    ASSERT_EQ(m->scripts.settings.size(), 1u);
    ASSERT_EQ(m->scripts.install.size(), 2u);
    ASSERT_EQ(m->scripts.uninstall.size(), 1u);
    EXPECT_EQ(m->scripts.install[0].path, root / "common.lua");
    EXPECT_EQ(m->scripts.install[1].path, root / "instscript.lua");
    EXPECT_EQ(m->scripts.uninstall[0].path, root / "un" / "script.lua");
    // `shown` is the name for messages, built from the folder as given, while `path` is the
    // absolute one used to open the file.
    EXPECT_EQ(m->scripts.uninstall[0].shown, (folder_.Path() / "un/script.lua").generic_string());
    EXPECT_EQ(m->names.installFolder, "AcmeNotes");
    EXPECT_EQ(m->names.installLog, "AcmeNotesInstall");
    EXPECT_EQ(m->names.uninstallLog, "AcmeNotesUninstall");
    // The base writes each separator as an escaped backslash in Lua; the value holds single ones.
    EXPECT_EQ(m->names.registryKey, "SOFTWARE\\Acme\\Notes");
    EXPECT_EQ(m->names.statLibrary, "rederi.dll");
    EXPECT_EQ(m->names.helperFolder, "Acme\\Notes");
    EXPECT_EQ(m->names.instance, "Global\\{2F1B0C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D}");
    EXPECT_EQ(m->names.startupValue, "AcmeNotes");
    EXPECT_EQ(m->names.appWindowClass, "AcmeNotesWnd");
    EXPECT_EQ(m->names.uninstallFolderPrefix, "AcmeUninst-");
    EXPECT_EQ(m->endpoints.statDispatchHost, "127.0.0.1:8080");
    EXPECT_EQ(m->endpoints.installNumberUrl, "https://n.example/api.php");
    // The %% is kept as it was written: the reader checks the placeholders but does not format the
    // text.
    EXPECT_EQ(m->texts[static_cast<size_t>(pym::EditionText::Progress)], "Setting up...  (%d%%)");
    EXPECT_EQ(m->texts[static_cast<size_t>(pym::EditionText::FeedbackSkip)], "Later");
    // texts was given without this key, so the English text fills its place. A partial table does
    // not empty the other texts.
    EXPECT_EQ(m->texts[static_cast<size_t>(pym::EditionText::FeedbackSubmit)], "Submit");
}

// The two ways to name the signer, each with the other left out. Giving both, or half of the pair,
// is among the error cases above.
TEST_F(ManifestTest, TheSigningTableNamesItsFiles) {
    std::optional<Manifest> m =
        ReadChanged(kAppend,
                    "signing = { pkcs12 = \"app.ico\", timestamp_url = \"http://127.0.0.1:8080/ts\",\n"
                    "  sign_payload_programs = true }");
    // Both must be there before m->signing-> is used: the manifest was read, and it has a signing
    // table.
    ASSERT_TRUE(m && m->signing) << testing::PrintToString(Errors());
    // Compared with folder_.Path() directly, which works only because that path is already
    // absolute and normal, as the manifest's paths are.
    EXPECT_EQ(m->signing->pkcs12, folder_.Path() / "app.ico");
    EXPECT_FALSE(m->signing->certificate || m->signing->key);
    EXPECT_EQ(m->signing->timestampUrl, "http://127.0.0.1:8080/ts");
    EXPECT_TRUE(m->signing->signPayloadPrograms);
    // The second read may use the same diagnostics, since the first has just been seen to succeed.
    m = ReadChanged(kAppend, "signing = { certificate = \"app.ico\", key = \"sub/readme.txt\" }");
    ASSERT_TRUE(m && m->signing) << testing::PrintToString(Errors());
    EXPECT_EQ(m->signing->certificate, folder_.Path() / "app.ico");
    EXPECT_EQ(m->signing->key, folder_.Path() / "sub" / "readme.txt");
    // Left out this time, so no time stamp is asked for and the payload's programs are not signed.
    EXPECT_EQ(m->signing->timestampUrl, "");
    EXPECT_FALSE(m->signing->signPayloadPrograms);
}

// Each row is the text to append, then the scope and the switch expected from it. The rows show
// that the two keys are independent, that either may come first, and that a default written out is
// accepted.
TEST_F(ManifestTest, APerUserEditionWithNsisSwitches) {
    // The first row spells out its type because the compiler cannot deduce one from braces alone;
    // the rows after it take the same type.
    for (const auto& [text, scope, nsis] :
         {std::tuple<const char*, const char*, bool>{"scope = \"user\"", "user", false},
          {"scope = \"machine\"\nnsis_switches = true", "machine", true},
          {"nsis_switches = false\nscope = \"user\"", "user", false}}) {
        const std::optional<Manifest> m = ReadChanged(kAppend, text);
        ASSERT_TRUE(m) << testing::PrintToString(Errors());
        EXPECT_EQ(m->scope, scope) << text;
        EXPECT_EQ(m->nsisSwitches, nsis) << text;
    }
}

// Three reads: the base without a look, a look with every key given, and a hero of one colour.
// Between them the defaults in the key table are compared with those of the Look struct.
TEST_F(ManifestTest, TheLookTakesColoursAndALogo) {
    std::optional<Manifest> m = Read(kBase);
    ASSERT_TRUE(m);
    // The defaults are the documented ones.
    const Look defaults;
    EXPECT_EQ(m->look.accent, defaults.accent);
    EXPECT_EQ(m->look.hero, defaults.hero);
    EXPECT_FALSE(m->look.logo);
    // The defaults exist twice, as text in the key table and as values in Look. This loop fails
    // when one is changed without the other.
    for (const ManifestKeyInfo& key : ManifestKeys()) {
        // Only single colours have a default of the form read below; the other keys are passed
        // over.
        if (key.type != "colour") continue;
        // `need` holds the colour in quotes. The part starts after the first quote and is 7
        // characters long: the hash and six hex digits. With no quote in the text, npos + 1 wraps
        // to 0 and the first 7 characters are taken instead.
        const std::string fallback = key.need.substr(key.need.find('"') + 1, 7);
        const std::optional<Rgb> colour = ParseColour(fallback);
        ASSERT_TRUE(colour) << key.path;
        // Any colour key but the first two is compared with the background, so a new single colour
        // needs a branch of its own here.
        const Rgb expected = key.path == "look.accent"    ? defaults.accent
                             : key.path == "look.accent2" ? defaults.accent2
                                                          : defaults.background;
        EXPECT_EQ(*colour, expected) << key.path;
    }
    // Mixes small and capital hex digits on purpose; "#10b981" must read as 0x10, 0xB9, 0x81.
    m = ReadChanged(kAppend,
                    "look = { accent = \"#10b981\", accent2 = \"#0D9488\", hero = {\"#009688\", \"#60C478\"},\n"
                    "  background = \"#F8FAFC\", logo = \"app.ico\" }");
    ASSERT_TRUE(m) << testing::PrintToString(Errors());
    EXPECT_EQ(m->look.accent, (Rgb{0x10, 0xB9, 0x81}));
    EXPECT_EQ(m->look.accent2, (Rgb{0x0D, 0x94, 0x88}));
    EXPECT_EQ(m->look.hero, (std::vector<Rgb>{{0x00, 0x96, 0x88}, {0x60, 0xC4, 0x78}}));
    EXPECT_EQ(m->look.background, (Rgb{0xF8, 0xFA, 0xFC}));
    EXPECT_EQ(m->look.logo, folder_.Path() / "app.ico");
    // One colour may stand as a plain string and becomes a list of one. Written as a list, hero
    // takes two or three colours.
    m = ReadChanged(kAppend, "look = { hero = \"#123456\" }");
    ASSERT_TRUE(m) << testing::PrintToString(Errors());
    EXPECT_EQ(m->look.hero, (std::vector<Rgb>{{0x12, 0x34, 0x56}}));
}

// The manifest is a Lua program, so later statements can use product from the base and add to it.
// The string functions remain in the sandbox although io, os and require do not.
TEST_F(ManifestTest, TheManifestMayComputeItsValues) {
    std::vector<std::string> lines = kBase;
    // string.gsub also returns the number of replacements, and the single local drops it. "Acme
    // Notes" becomes "AcmeNotes", and the output "AcmeNotesSetup.exe" in place of the default with
    // its spaces.
    lines.insert(lines.end(), {"local base = string.gsub(product.name, ' ', '')", "output = base .. 'Setup.exe'",
                               "product.description = string.format('%s %s', product.name, 'Installer')"});
    const std::optional<Manifest> m = Read(lines);
    ASSERT_TRUE(m) << testing::PrintToString(Errors());
    EXPECT_EQ(m->output, "AcmeNotesSetup.exe");
    EXPECT_EQ(m->product.description, "Acme Notes Installer");
}

// "@pym/NAME.lua" is a file of the library folder, alone or in a list, and is shown by that name; an unknown one,
// or one with no library at all, is an error that lists what there is.
TEST_F(ManifestTest, LibraryScriptsComeFromTheLibraryFolder) {
    // A folder apart from the edition's, so a script found in the wrong one of the two shows up as
    // a wrong path.
    test::Folder library;
    library.Write("record.lua", "pym_record = {}\n");
    library.Write("removal.lua", "pym_removal = {}\n\nlocal x = = 1\n");
    // This file and the folder on the next line must be neither accepted as scripts nor listed:
    // one lacks the .lua ending, the other has it but is no file.
    library.Write("notes.txt", "not a script");
    fs::create_directories(library.Path() / "nested.lua");
    const std::string scripts =
        "  settings = \"global_var.lua\", install = {\"@pym/record.lua\", \"instscript.lua\"}, uninstall = "
        "\"@pym/removal.lua\",";
    std::vector<std::string> lines = kBase;
    lines[7] = scripts;
    // Written here and not through Read, which would pass no library folder.
    folder_.Write("edition.lua", [&] {
        std::string text;
        for (const std::string& line : lines) text += line + "\n";
        return text;
    }());
    std::optional<Manifest> m = ReadManifest(folder_.Path(), diagnostics_, library.Path());
    ASSERT_TRUE(m) << testing::PrintToString(Errors());
    ASSERT_EQ(m->scripts.install.size(), 2u);
    EXPECT_EQ(m->scripts.install[0].path, library.Path() / "record.lua");
    EXPECT_EQ(m->scripts.install[0].shown, "@pym/record.lua");
    // A plain name in the same list still belongs to the edition folder; the prefix counts for its
    // own entry alone.
    EXPECT_EQ(m->scripts.install[1].path, fs::absolute(folder_.Path()).lexically_normal() / "instscript.lua");
    ASSERT_EQ(m->scripts.uninstall.size(), 1u);
    EXPECT_EQ(m->scripts.uninstall[0].shown, "@pym/removal.lua");
    // A library script's own errors name it as the author named it.
    Diagnostics compiled;
    // Takes the list as the manifest gave it, so this also checks that `shown` carries through to
    // the compiler's messages.
    EXPECT_FALSE(CompileScript(m->scripts.uninstall, compiled));
    ASSERT_EQ(compiled.List().size(), 1u);
    EXPECT_EQ(compiled.List()[0].file, "@pym/removal.lua");
    EXPECT_EQ(compiled.List()[0].line, 3);

    // The end of each message: the two scripts by name, without notes.txt and nested.lua.
    const std::string listed = " (the library has: record.lua, removal.lua)";
    // A name that is not there, a file of another kind, a folder, a path that climbs out of the
    // library and an empty name. All get the same answer, so only the names listed in the message
    // can be used.
    for (const auto& [name, error] : std::vector<std::pair<std::string, std::string>>{
             {"@pym/x.lua", "8: no library script \"@pym/x.lua\"" + listed},
             {"@pym/notes.txt", "8: no library script \"@pym/notes.txt\"" + listed},
             {"@pym/nested.lua", "8: no library script \"@pym/nested.lua\"" + listed},
             {"@pym/../edition.lua", "8: no library script \"@pym/../edition.lua\"" + listed},
             {"@pym/", "8: no library script \"@pym/\"" + listed},
         }) {
        diagnostics_ = Diagnostics();
        // Only settings has the bad name; install and uninstall are good, which leaves exactly one
        // error to expect.
        lines[7] = "  settings = \"" + name + "\", install = \"common.lua\", uninstall = \"un/script.lua\",";
        std::string text;
        for (const std::string& line : lines) text += line + "\n";
        folder_.Write("edition.lua", text);
        EXPECT_FALSE(ReadManifest(folder_.Path(), diagnostics_, library.Path())) << name;
        EXPECT_EQ(Errors(), std::vector<std::string>{error}) << name;
    }
    // Clears the last case's error before the read without a library.
    diagnostics_ = Diagnostics();
    // ReadChanged gives no library folder. Both library names are reported, install before
    // uninstall, so the first does not stop the check of the other scripts.
    EXPECT_FALSE(ReadChanged(8, scripts));
    EXPECT_EQ(Errors(), (std::vector<std::string>{"8: no library script \"@pym/record.lua\" (no library in \"\")",
                                                  "8: no library script \"@pym/removal.lua\" (no library in \"\")"}));
}

// Even the folder is not there. The result is a single error and not one for each required key,
// and its text goes from file name to message with no line number between them.
TEST_F(ManifestTest, AMissingManifestIsOneError) {
    const std::optional<Manifest> m = ReadManifest(folder_.Path() / "nowhere", diagnostics_);
    EXPECT_FALSE(m);
    ASSERT_EQ(diagnostics_.List().size(), 1u);
    EXPECT_EQ(diagnostics_.List()[0].Text(),
              (folder_.Path() / "nowhere" / "edition.lua").generic_string() + ": no such file");
}

// Runs the product's own translated texts through the same check as any edition's, so a wrong
// placeholder in that file fails here.
TEST_F(ManifestTest, TheProductsTextsPassTheCheck) {
    // Opened as binary so that the bytes reach the manifest unchanged. If the file cannot be
    // opened the text stays empty, the base alone is still valid, and the checks after the read
    // fail.
    std::ifstream in(fs::path(PYM_SOURCE_DIR) / "setup/pymsetup/product/edition_texts.lua", std::ios::binary);
    std::stringstream texts;
    texts << in.rdbuf();
    std::vector<std::string> lines = kBase;
    lines.push_back(texts.str());
    const std::optional<Manifest> m = Read(lines);
    ASSERT_TRUE(m) << testing::PrintToString(Errors());
    // The percent sign in this text is the full-width character and not '%', so it needs no
    // doubling and starts no placeholder.
    EXPECT_EQ(m->texts[static_cast<size_t>(pym::EditionText::Progress)], "安装中...  (%d％)");
    // A text left out would silently be the English one, so each key is looked for in the source
    // itself. The search expects every key on a new line, indented by two spaces, with its value
    // in double quotes.
    for (const pym::EditionTextInfo& text : pym::kEditionTexts)
        EXPECT_NE(texts.str().find(std::string("\n  ") + text.key + " = \""), std::string::npos)
            << "the product leaves out " << text.key;
}

// A C literal's view of a text, as the reference shows it.
std::string Escaped(const std::string& text) {
    // Only the double quote, carriage return and line feed are replaced, so a text with a line
    // break stays on one row of the table. Every other character, a backslash included, is copied
    // as it is.
    std::string escaped;
    for (char c : text) escaped += c == '"' ? "\\\"" : c == '\r' ? "\\r" : c == '\n' ? "\\n" : std::string(1, c);
    return escaped;
}

// docs/manifest.md is written by hand from the key table: each key's row with its type and need, each text's
// with its English text.
TEST(ManifestKeys, TheReferenceListsEveryKey) {
    std::ifstream in(fs::path(PYM_SOURCE_DIR) / "docs/manifest.md", std::ios::binary);
    std::stringstream doc;
    doc << in.rdbuf();
    const std::vector<ManifestKeyInfo> keys = ManifestKeys();
    // An empty or cut-off key list would let the loop below pass with little or nothing checked.
    EXPECT_GT(keys.size(), 30u);
    for (const ManifestKeyInfo& key : keys) {
        // The row must match to the character, spaces and backquotes included: path, type and need
        // between bars.
        std::string row = "| `" + key.path + "` | " + key.type + " | " + key.need + " |";
        // A key under "texts." has a row of another shape, with the English text in quotes in
        // place of type and need. The key is recognised by comparing its full path with each
        // text's key.
        for (const pym::EditionTextInfo& text : pym::kEditionTexts)
            if (key.path == std::string("texts.") + text.key)
                row = "| `" + key.path + "` | `\"" + Escaped(text.english) + "\"` |";
        // Each missing row is reported with the exact line expected, and the loop goes on, so one
        // run shows all that the reference lacks.
        EXPECT_NE(doc.str().find(row), std::string::npos) << row << " is not in docs/manifest.md";
    }
}

// An empty list and null mean different things here: a text without placeholders is valid, one
// with a stray '%' is not. Comparing with List{} keeps them apart, since a null optional equals no
// list.
TEST(TextPlaceholders, ConversionsInOrder) {
    using List = std::vector<std::string>;
    EXPECT_EQ(TextPlaceholders("plain"), List{});
    EXPECT_EQ(TextPlaceholders("100%% done"), List{});
    // A conversion ends at its letter, so "MB" after %0.2f is plain text, and the %% after %d adds
    // nothing to the list.
    EXPECT_EQ(TextPlaceholders("%s needs %0.2fMB (%d%%)"), (List{"%s", "%0.2f", "%d"}));
    EXPECT_EQ(TextPlaceholders("error %u"), List{"%u"});
    // A '%' at the very end has nothing to convert; in the next line a letter follows, but not one
    // that is taken as a conversion.
    EXPECT_FALSE(TextPlaceholders("100%"));
    EXPECT_FALSE(TextPlaceholders("%y"));
}

// The placeholders of a given text are checked against what the English one takes, so the English
// texts have to be readable by the same function first.
TEST(TextPlaceholders, EveryEnglishTextIsWellFormed) {
    for (const pym::EditionTextInfo& text : pym::kEditionTexts) EXPECT_TRUE(TextPlaceholders(text.english)) << text.key;
}

}  // namespace
}  // namespace pymbuild
