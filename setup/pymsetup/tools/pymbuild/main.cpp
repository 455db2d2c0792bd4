// pymbuild's command line: makes an installer (or only its uninstaller) from an edition folder.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>

#include "base/commandline.h"
#include "base/textconv.h"
#endif

#include "editionbuild.h"
#include "newedition.h"

namespace fs = std::filesystem;

namespace {

// Both places that show this text read it here: Usage sends it to stderr, --help to stdout. The
// option names are written out again in main's `valued` table and in NewCommand, so an option
// added there needs its line here by hand.
constexpr char kUsage[] =
    "usage: pymbuild build EDITION_DIR [-o OUT.exe] [-q] [--stub FILE] [--uninstaller-stub FILE] [--library DIR]\n"
    "                      [SIGNING]\n"
    "       pymbuild uninstaller EDITION_DIR [-o Uninstall.exe] [-q] [--uninstaller-stub FILE] [--library DIR]\n"
    "                      [SIGNING]\n"
    "       pymbuild new DIR [--name NAME] [--company COMPANY] [--force] [--template DIR]\n"
    "       pymbuild --version\n"
    "Makes the installer of the edition in EDITION_DIR (its edition.lua names everything it holds).\n"
    "  -o FILE                 the output (default: the manifest's output name, in the current folder)\n"
    "  -q                      no progress, only errors and the summary line\n"
    "  --stub FILE             the installer stub (default: PymInstallerStub.exe beside pymbuild)\n"
    "  --uninstaller-stub FILE the uninstaller stub (default: UninstallStub.exe beside pymbuild)\n"
    "  --library DIR           the standard script library, the scripts \"@pym/NAME.lua\" (default: library\n"
    "                          beside pymbuild)\n"
    "SIGNING, in place of the manifest's signing files (osslsigncode on PATH signs):\n"
    "  --sign-cert FILE --sign-key FILE   a certificate and its key (PEM)\n"
    "  --sign-pkcs12 FILE                 both in one PKCS#12 file\n"
    "new writes a complete edition that builds as it is into DIR (empty or new):\n"
    "  --name NAME             the product's name (default: DIR's name)\n"
    "  --company COMPANY       its maker (default: \"NAME Developers\")\n"
    "  --force                 write into a folder that holds files, over files of the template's names\n"
    "  --template DIR          the template to copy (default: template beside pymbuild)\n"
    "SOURCE_DATE_EPOCH, when set, is the time of what the build itself writes.\n"
    "PYMBUILD_SIGNING_PASSWORD, when set, is the signing key's password; PYMBUILD_SIGNING_TIMEOUT the seconds a\n"
    "signing may take (120).\n";

// The folder this program lies in (the stubs and the script library are found beside it).
fs::path ProgramFolder(const char* argv0) {
    // Shared by the Linux branch and the fallback at the end, where the filesystem calls report
    // failure through it instead of throwing.
    std::error_code code;
#ifdef _WIN32
    // A return of 0 means Windows gave no path; control then drops to the argv[0] fallback below.
    wchar_t path[32768] = {};
    if (GetModuleFileNameW(nullptr, path, 32768) != 0) return fs::path(path).parent_path();
#else
    // On Linux this link names the running binary itself, so the folder is right even when the
    // shell found the program through PATH and argv[0] is a bare name.
    const fs::path self = fs::read_symlink("/proc/self/exe", code);
    if (!code) return self.parent_path();
#endif
    // Last resort: argv[0] is taken relative to the current folder, which holds only if the
    // program was started by a path.
    return fs::absolute(argv0, code).parent_path();
}

// Sizes from 1 MiB (1048576 bytes) up are shown in MiB, smaller ones in KiB: 1536 gives "1.5 KiB",
// 5242880 gives "5.0 MiB".
std::string Size(uint64_t bytes) {
    char text[32] = {};
    if (bytes >= (1u << 20))
        std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(bytes) / (1u << 20));
    else
        std::snprintf(text, sizeof text, "%.1f KiB", static_cast<double>(bytes) / 1024);
    return text;
}

// Returns the exit code 2 so that callers can write `return Usage(...)`. A command line error thus
// differs from a failed build or `new`, which exit with 1. An empty problem prints the usage text
// alone.
int Usage(const std::string& problem) {
    if (!problem.empty()) std::fprintf(stderr, "pymbuild: %s\n", problem.c_str());
    std::fputs(kUsage, stderr);
    return 2;
}

// SOURCE_DATE_EPOCH's seconds; false for a value that is no number of seconds (none set: `seconds` untouched).
bool SourceDateEpoch(std::optional<int64_t>& seconds) {
    const char* epoch = std::getenv("SOURCE_DATE_EPOCH");
    // An unset variable is no error: the optional stays empty and the caller decides what time to
    // use.
    if (!epoch) return true;
    char* end = nullptr;
    const long long value = std::strtoll(epoch, &end, 10);
    // The first test is for a variable set to nothing, where strtoll converts no digit and `end`
    // also stands on the terminator. "12x" fails because `end` stops at the x, "-5" because it is
    // negative.
    if (!*epoch || *end || value < 0) return false;
    seconds = value;
    return true;
}

// For failed runs only, as its last line says that nothing was written. Each diagnostic gets a
// line, then the count: "1 error" but "2 errors".
void PrintDiagnostics(const pymbuild::Diagnostics& diagnostics) {
    for (const pymbuild::Diagnostic& d : diagnostics.List()) std::fprintf(stderr, "%s\n", d.Text().c_str());
    std::fprintf(stderr, "pymbuild: %zu error%s, nothing written\n", diagnostics.List().size(),
                 diagnostics.List().size() == 1 ? "" : "s");
}

// The arguments after the program's name as UTF-8, which the template's files are written in (Windows passes
// `argv` in the ANSI code page: there they are read from the wide command line).
std::vector<std::string> Utf8Arguments(int argc, char** argv) {
#ifdef _WIN32
    const std::vector<std::wstring> wide = pym::SplitCommandLine(GetCommandLineW());
    // The wide arguments are used only if splitting gives as many as argc; otherwise the two views
    // of the command line disagree and argv is taken as it is. Index 0 is the program's name,
    // hence the start at 1.
    if (wide.size() == static_cast<size_t>(argc)) {
        std::vector<std::string> out;
        for (size_t i = 1; i < wide.size(); ++i) out.push_back(pym::WideToUtf8(wide[i]));
        return out;
    }
#endif
    return std::vector<std::string>(argv + 1, argv + argc);
}

// pymbuild new DIR ...: the template filled into DIR.
int NewCommand(const std::vector<std::string>& args, const fs::path& programFolder) {
    pymbuild::NewEditionOptions options;
    // Set before the options are read, so that --template simply overwrites it.
    options.templateFolder = programFolder / "template";
    bool folderGiven = false;
    // args[0] is the command word "new", so the options start at 1.
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const bool valued = arg == "--name" || arg == "--company" || arg == "--template";
        // Tested before any branch reads args[++i], which would otherwise run past the end when
        // the option is the last argument.
        if (valued && i + 1 >= args.size()) return Usage(arg + " needs a value");
        if (arg == "--name") {
            options.name = args[++i];
        } else if (arg == "--company") {
            options.company = args[++i];
        } else if (arg == "--template") {
            // These arguments come from Utf8Arguments, so the path is built with u8path rather
            // than from the platform's narrow encoding.
            options.templateFolder = fs::u8path(args[++i]);
        } else if (arg == "--force") {
            options.force = true;
        } else if (!arg.empty() && arg[0] == '-') {
            return Usage("unknown option \"" + arg + "\"");
        } else if (!folderGiven) {
            options.folder = fs::u8path(arg);
            folderGiven = true;
        } else {
            return Usage("one folder only (\"" + arg + "\" is a second)");
        }
    }
    // An empty argument ("") does count as a folder in the loop above, so the path itself is
    // tested as well.
    if (!folderGiven || options.folder.empty()) return Usage("no folder given");
    std::optional<int64_t> epoch;
    if (!SourceDateEpoch(epoch)) return Usage("SOURCE_DATE_EPOCH is no number of seconds");
    // With SOURCE_DATE_EPOCH set the new edition gets that fixed time, otherwise the clock's.
    options.unixTime = epoch ? *epoch : static_cast<int64_t>(std::time(nullptr));
    pymbuild::Diagnostics diagnostics;
    std::vector<fs::path> written;
    if (!pymbuild::NewEdition(options, diagnostics, written)) {
        PrintDiagnostics(diagnostics);
        return 1;
    }
    for (const fs::path& file : written) std::printf("pymbuild: wrote %s\n", file.generic_u8string().c_str());
    std::printf("pymbuild: next: pymbuild build %s\n", options.folder.u8string().c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    // Recognised only as the sole argument: `pymbuild --version x` goes on and ends as an unknown
    // command.
    if (args.size() == 1 && args[0] == "--version") {
        std::puts("pymbuild 1.0");
        return 0;
    }
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (args.empty()) return Usage("");
    const std::string command = args[0];
    // Branches off before the build options are set up, and with the arguments converted to UTF-8;
    // the build commands below keep using argv's own encoding.
    if (command == "new") return NewCommand(Utf8Arguments(argc, argv), ProgramFolder(argv[0]));
    if (command != "build" && command != "uninstaller") return Usage("unknown command \"" + command + "\"");

    pymbuild::BuildOptions options;
    bool quiet = false;
    // The defaults beside the program go in first; the options parsed below replace them, and a
    // repeated option keeps its last value.
    const fs::path folder = ProgramFolder(argv[0]);
    options.installerStub = folder / "PymInstallerStub.exe";
    options.uninstallerStub = folder / "UninstallStub.exe";
    options.libraryFolder = folder / "library";
    // The options that take a file, and where it goes.
    const std::pair<const char*, std::function<void(const fs::path&)>> valued[] = {
        {"-o", [&](const fs::path& v) { options.output = v; }},
        {"--stub", [&](const fs::path& v) { options.installerStub = v; }},
        {"--uninstaller-stub", [&](const fs::path& v) { options.uninstallerStub = v; }},
        {"--library", [&](const fs::path& v) { options.libraryFolder = v; }},
        {"--sign-cert", [&](const fs::path& v) { options.signCertificate = v; }},
        {"--sign-key", [&](const fs::path& v) { options.signKey = v; }},
        {"--sign-pkcs12", [&](const fs::path& v) { options.signPkcs12 = v; }},
    };
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const auto option =
            std::find_if(std::begin(valued), std::end(valued), [&](const auto& entry) { return arg == entry.first; });
        if (arg == "-q") {
            quiet = true;
        } else if (option != std::end(valued) && i + 1 < args.size()) {
            // The next argument is taken whatever it looks like: in `-o -q` the output is named
            // "-q" and quiet stays off.
            option->second(args[++i]);
        } else if (option != std::end(valued)) {
            return Usage(arg + " needs a value");
        } else if (!arg.empty() && arg[0] == '-') {
            return Usage("unknown option \"" + arg + "\"");
        } else if (options.edition.empty()) {
            options.edition = arg;
        } else {
            return Usage("one edition folder only (\"" + arg + "\" is a second)");
        }
    }
    if (options.edition.empty()) return Usage("no edition folder given");
    // SourceDateEpoch returns false only for a variable that is set, so the second getenv in the
    // message cannot yield null here.
    if (!SourceDateEpoch(options.sourceDateEpoch))
        return Usage("SOURCE_DATE_EPOCH is no number of seconds: " + std::string(std::getenv("SOURCE_DATE_EPOCH")));

    pymbuild::BuildProgress progress;
    // With -q the callbacks stay unset; the summary line at the end is printed either way.
    if (!quiet) {
        // Flushed after each line, since stdout into a pipe or a log is usually buffered and the
        // step would show up late.
        progress.step = [](const std::string& step) {
            std::printf("pymbuild: %s\n", step.c_str());
            std::fflush(stdout);
        };
        progress.percent = [](int percent) {
            // One line a tenth: a log stays short, a terminal still sees it move.
            if (percent % 10 == 0) std::printf("pymbuild:   %d%%\n", percent);
            std::fflush(stdout);
        };
    }
    // A steady clock, so that setting the system time during a build does not distort the
    // duration.
    const auto start = std::chrono::steady_clock::now();
    pymbuild::Diagnostics diagnostics;
    pymbuild::BuildReport report;
    // Both commands share the options, the progress callbacks and the report; only the function
    // called differs.
    const bool built = command == "build" ? pymbuild::BuildInstaller(options, progress, diagnostics, report)
                                          : pymbuild::BuildUninstaller(options, progress, diagnostics, report);
    if (!built) {
        PrintDiagnostics(diagnostics);
        return 1;
    }
    // A build that succeeds may still have left diagnostics; they go to stderr while the exit code
    // stays 0.
    for (const pymbuild::Diagnostic& d : diagnostics.List()) std::fprintf(stderr, "%s\n", d.Text().c_str());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("pymbuild: wrote %s (%s) in %.1f s\n", report.output.string().c_str(), Size(report.size).c_str(),
                seconds);
    return 0;
}
