// Making an installer from an edition folder: every step from the manifest to the written file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "diagnostics.h"

namespace pymbuild {

struct BuildOptions {
    std::filesystem::path edition;          // the edition folder (its edition.lua)
    std::filesystem::path output;           // empty: the manifest's output name in the current folder
    std::filesystem::path installerStub;    // the engine without an edition
    std::filesystem::path uninstallerStub;  // the uninstaller without an edition
    std::filesystem::path libraryFolder;    // the standard script library, whose files "@pym/NAME.lua" names
    // Seconds since 1970 (SOURCE_DATE_EPOCH) for the times the build itself writes (the skin zip's entries, the
    // uninstaller in the payload); none: the newest time among the payload's files, else the manifest's own.
    std::optional<int64_t> sourceDateEpoch;
    // Signing files in place of the manifest's (a certificate and key, or a PKCS#12 file); given without a
    // signing table in the manifest, they sign the edition's programs all the same.
    std::optional<std::filesystem::path> signCertificate;
    std::optional<std::filesystem::path> signKey;
    std::optional<std::filesystem::path> signPkcs12;
};

// What the build tells as it goes: a line per step; a step that takes long also reports its percentage.
struct BuildProgress {
    std::function<void(const std::string& step)> step;
    std::function<void(int percent)> percent;
};

struct BuildReport {
    std::filesystem::path output;
    uint64_t size = 0;
};

// The installer of the edition, written to its output atomically: after any error nothing is written (and a file
// of that name stays as it was). False after a diagnostic for each error found.
bool BuildInstaller(const BuildOptions& options, const BuildProgress& progress, Diagnostics& diagnostics,
                    BuildReport& report);

// Only the edition's uninstaller (the stub with the edition, its icon and version information), written the same
// way: what the installer carries in its payload.
bool BuildUninstaller(const BuildOptions& options, const BuildProgress& progress, Diagnostics& diagnostics,
                      BuildReport& report);

// The whole file; the reason otherwise.
bool ReadFileBytes(const std::filesystem::path& file, std::vector<uint8_t>& out, std::string& error);

// Writes `bytes` to `path` through a temporary file beside it, renamed over it once complete; the reason otherwise.
bool WriteFileAtomically(const std::filesystem::path& path, const std::vector<uint8_t>& bytes, std::string& error);

}  // namespace pymbuild
