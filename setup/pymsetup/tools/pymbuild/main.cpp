// pymbuild's command line: makes an installer (or only its uninstaller) from an edition folder.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

#include "editionbuild.h"

namespace fs = std::filesystem;

namespace {

constexpr char kUsage[] =
    "usage: pymbuild build EDITION_DIR [-o OUT.exe] [-q] [--stub FILE] [--uninstaller-stub FILE] [--library DIR]\n"
    "                      [SIGNING]\n"
    "       pymbuild uninstaller EDITION_DIR [-o Uninstall.exe] [-q] [--uninstaller-stub FILE] [--library DIR]\n"
    "                      [SIGNING]\n"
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
    "SOURCE_DATE_EPOCH, when set, is the time of what the build itself writes.\n"
    "PYMBUILD_SIGNING_PASSWORD, when set, is the signing key's password; PYMBUILD_SIGNING_TIMEOUT the seconds a\n"
    "signing may take (120).\n";

// The folder this program lies in (the stubs and the script library are found beside it).
fs::path ProgramFolder(const char* argv0) {
    std::error_code code;
#ifdef _WIN32
    wchar_t path[32768] = {};
    if (GetModuleFileNameW(nullptr, path, 32768) != 0) return fs::path(path).parent_path();
#else
    const fs::path self = fs::read_symlink("/proc/self/exe", code);
    if (!code) return self.parent_path();
#endif
    return fs::absolute(argv0, code).parent_path();
}

std::string Size(uint64_t bytes) {
    char text[32] = {};
    if (bytes >= (1u << 20))
        std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(bytes) / (1u << 20));
    else
        std::snprintf(text, sizeof text, "%.1f KiB", static_cast<double>(bytes) / 1024);
    return text;
}

int Usage(const std::string& problem) {
    if (!problem.empty()) std::fprintf(stderr, "pymbuild: %s\n", problem.c_str());
    std::fputs(kUsage, stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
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
    if (command != "build" && command != "uninstaller") return Usage("unknown command \"" + command + "\"");

    pymbuild::BuildOptions options;
    bool quiet = false;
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
    if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH")) {
        char* end = nullptr;
        const long long seconds = std::strtoll(epoch, &end, 10);
        if (!*epoch || *end || seconds < 0)
            return Usage("SOURCE_DATE_EPOCH is no number of seconds: " + std::string(epoch));
        options.sourceDateEpoch = seconds;
    }

    pymbuild::BuildProgress progress;
    if (!quiet) {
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
    const auto start = std::chrono::steady_clock::now();
    pymbuild::Diagnostics diagnostics;
    pymbuild::BuildReport report;
    const bool built = command == "build" ? pymbuild::BuildInstaller(options, progress, diagnostics, report)
                                          : pymbuild::BuildUninstaller(options, progress, diagnostics, report);
    for (const pymbuild::Diagnostic& d : diagnostics.List()) std::fprintf(stderr, "%s\n", d.Text().c_str());
    if (!built) {
        std::fprintf(stderr, "pymbuild: %zu error%s, nothing written\n", diagnostics.List().size(),
                     diagnostics.List().size() == 1 ? "" : "s");
        return 1;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("pymbuild: wrote %s (%s) in %.1f s\n", report.output.string().c_str(), Size(report.size).c_str(),
                seconds);
    return 0;
}
