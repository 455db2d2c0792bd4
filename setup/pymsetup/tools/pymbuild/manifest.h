// The edition's manifest, edition.lua: evaluated in a sandbox, checked against the one table of its keys.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "diagnostics.h"
#include "scriptcompiler.h"
#include "skinimages.h"

namespace pymbuild {

struct ProductInfo {
    std::string name;
    std::string company;
    std::string copyright;  // default "Copyright (C) <company>"
    std::string version;    // "a.b.c.d" as written
    std::array<uint16_t, 4> versionParts{};
    std::string description;  // default "<name> Setup"
    uint16_t language = 0x0409;
};

// The edition's fixed names the engine and the uninstaller are built with.
struct EditionNames {
    std::string installFolder;
    std::string installLog;
    std::string uninstallLog;
    std::string registryKey;
    std::string statLibrary;
    std::string helperFolder;
    std::string instance;
    std::string startupValue;
    std::string appWindowClass;
    std::string uninstallFolderPrefix;
};

struct Endpoints {
    std::string statDispatchHost;  // empty: statistics off
    std::string installNumberUrl;
};

// Each script's sources, run in order as one chunk.
struct EditionScripts {
    std::vector<ScriptFile> settings;
    std::vector<ScriptFile> install;
    std::vector<ScriptFile> uninstall;
};

// The certificate and key the programs are signed with (paths as the manifest's others: absolute and normal).
struct SigningFiles {
    std::optional<std::filesystem::path> certificate;  // PEM, with `key`
    std::optional<std::filesystem::path> key;
    std::optional<std::filesystem::path> pkcs12;  // or both in one PKCS#12 file
    std::string timestampUrl;                     // empty: no time stamp
    bool signPayloadPrograms = false;             // the payload's own .exe and .dll too
};

struct Manifest {
    std::filesystem::path folder;  // the edition folder; every path below is absolute and normal
    ProductInfo product;
    std::string output;                         // a plain file name, default "<name> Setup.exe"
    std::optional<std::filesystem::path> icon;  // none: the stub's own
    EditionScripts scripts;
    std::optional<std::filesystem::path> payload;  // none: no payload
    std::optional<std::filesystem::path> skin;     // none: an edition without a window (skin = false)
    EditionNames names;
    std::string scope = "machine";  // or "user": installs for the current user only, without elevation
    bool nsisSwitches = false;      // the installer also takes NSIS's /S and /D=DIR
    Endpoints endpoints;
    std::vector<std::string> texts;       // UTF-8, indexed by pym::EditionText; the English text where none is given
    std::optional<SigningFiles> signing;  // none: the programs stay unsigned
    Look look;                            // the colours and logo of the images the builder draws for the skin
};

// Reads <editionFolder>/edition.lua; null after a diagnostic for every error found (file and line as the user
// sees them: the folder as given, joined with the file's name). A script named "@pym/NAME.lua" is the file NAME.lua
// of the standard script library in `libraryFolder`, shown as "@pym/NAME.lua" in diagnostics.
std::optional<Manifest> ReadManifest(const std::filesystem::path& editionFolder, Diagnostics& diagnostics,
                                     const std::filesystem::path& libraryFolder = {});

// The prefix of a library script's name in a manifest.
inline constexpr char kLibraryPrefix[] = "@pym/";

// One row per key ("product.name", "texts.progress", ...): what the reference in docs/manifest.md lists.
struct ManifestKeyInfo {
    std::string path;
    std::string type;
    std::string need;  // "required", "optional" or "default ..."
};
std::vector<ManifestKeyInfo> ManifestKeys();

// The printf conversions of a text in order ("%s", "%0.2f"; "%%" is none); null for a '%' that starts none.
std::optional<std::vector<std::string>> TextPlaceholders(const std::string& text);

}  // namespace pymbuild
