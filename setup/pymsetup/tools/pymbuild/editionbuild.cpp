// The build of an edition's installer: manifest, scripts, skin, edition resource, uninstaller, payload, installer.
#include "editionbuild.h"

#include <algorithm>
#include <fstream>
#include <random>
#include <set>
#include <system_error>

#include "base/editiontexts.h"
#include "base/sha256.h"
#include "editionresource.h"
#include "iconfile.h"
#include "lebytes.h"
#include "manifest.h"
#include "peimage.h"
#include "scriptcompiler.h"
#include "sevenzipwriter.h"
#include "signing.h"
#include "skincheck.h"
#include "skinparse.h"
#include "versioninfo.h"
#include "winname.h"
#include "zipwriter.h"

namespace fs = std::filesystem;

namespace pymbuild {

namespace {

// The resources the engine reads, by the names it looks them up with.
constexpr char kScriptType[] = "LUA";
constexpr const char* kChunkNames[] = {"GLOBAL_VAR.LUAC", "INSTSCRIPT.LUAC", "UNINSTSCRIPT.LUAC"};
constexpr char kSkinType[] = "ZIP";
constexpr uint16_t kSkinId = 249;
constexpr char kPayloadType[] = "_7Z";
constexpr char kPayloadName[] = "APP.7Z";
constexpr uint16_t kIconGroup = 128;
constexpr uint16_t kFirstIconId = 1;
constexpr uint16_t kVersionId = 1;
constexpr uint16_t kManifestId = 1;  // CREATEPROCESS_MANIFEST_RESOURCE_ID: the manifest the loader reads
// The marker resource a stub carries, naming which program it is; the builder refuses any other file.
constexpr char kStubType[] = "PYMSTUB";
constexpr char kStubName[] = "KIND";
constexpr char kUninstallerName[] = "Uninstall.exe";
constexpr size_t kLongestEntryName = 259;  // MAX_PATH less its terminator
// A compiled chunk is taken as it is (an author may ship one): Lua's signature starts it.
constexpr char kChunkSignature[] = "\x1bLua";

// A path as the progress shows it: from the current folder when it lies below it.
std::string Shown(const fs::path& path) {
    std::error_code error;
    const fs::path near = fs::proximate(path, error);
    return (error || near.empty() || *near.begin() == "..") ? path.string() : near.string();
}

std::vector<uint8_t> DigestOf(const std::vector<uint8_t>& bytes) {
    const pym::Sha256Digest digest = pym::Sha256(bytes.data(), bytes.size());
    return std::vector<uint8_t>(digest.begin(), digest.end());
}

// The stub of kind `kind` ("installer" or "uninstaller"), parsed; none after a diagnostic.
std::optional<PeImage> ReadStub(const fs::path& file, const std::string& kind, Diagnostics& diagnostics) {
    std::vector<uint8_t> bytes;
    std::string error;
    if (file.empty()) {
        diagnostics.Add("pymbuild", 0, "no " + kind + " stub given, and none beside the program");
        return std::nullopt;
    }
    if (!ReadFileBytes(file, bytes, error)) {
        diagnostics.Add(file.string(), 0, error);
        return std::nullopt;
    }
    std::optional<PeImage> image = PeImage::Parse(std::move(bytes), error);
    if (!image) {
        diagnostics.Add(file.string(), 0, "not a stub of this engine: " + error);
        return std::nullopt;
    }
    const std::vector<uint8_t>* marker = image->Find(kStubType, kStubName);
    if (!marker || std::string(marker->begin(), marker->end()) != kind) {
        diagnostics.Add(file.string(), 0, "not this engine's " + kind + " stub");
        return std::nullopt;
    }
    image->RemoveResource(kStubType, kStubName);  // what the build makes is an edition's program, no stub again
    return image;
}

bool Set(PeImage& image, const ResId& type, const ResId& name, std::vector<uint8_t> bytes, const fs::path& stub,
         Diagnostics& diagnostics) {
    std::string error;
    if (image.SetResource(type, name, std::move(bytes), error)) return true;
    diagnostics.Add(stub.string(), 0, error);
    return false;
}

// Everything of the edition both programs carry: its resource, icon and version information.
struct EditionParts {
    Manifest manifest;
    std::vector<uint8_t> edition;
    std::optional<IconFile> icon;
};

std::optional<EditionParts> ReadEdition(const BuildOptions& options, const BuildProgress& progress,
                                        Diagnostics& diagnostics) {
    if (progress.step) progress.step("reading " + (options.edition / "edition.lua").string());
    std::optional<Manifest> manifest = ReadManifest(options.edition, diagnostics, options.libraryFolder);
    if (!manifest) return std::nullopt;
    EditionParts parts{std::move(*manifest), {}, std::nullopt};
    const Manifest& m = parts.manifest;

    const EditionNames& n = m.names;
    std::vector<std::pair<std::string, std::string>> entries;
    const std::string values[] = {n.installFolder,
                                  n.installLog,
                                  n.uninstallLog,
                                  n.registryKey,
                                  n.statLibrary,
                                  n.helperFolder,
                                  n.instance,
                                  n.startupValue,
                                  n.appWindowClass,
                                  n.uninstallFolderPrefix,
                                  m.endpoints.statDispatchHost,
                                  m.endpoints.installNumberUrl};
    const std::vector<std::string> keys = EditionEntryKeys();
    for (size_t i = 0; i < keys.size(); ++i) entries.emplace_back(keys[i], values[i]);
    const std::string settings[] = {m.scope, m.nsisSwitches ? "1" : "0"};
    const std::vector<std::string> settingKeys = EditionSettingKeys();
    for (size_t i = 0; i < settingKeys.size(); ++i) entries.emplace_back(settingKeys[i], settings[i]);
    for (size_t i = 0; i < m.texts.size(); ++i)
        entries.emplace_back(EditionTextKey(pym::kEditionTexts[i].key), m.texts[i]);
    std::string error;
    std::optional<std::vector<uint8_t>> edition = EditionResourceBytes(entries, error);
    if (!edition) {
        diagnostics.Add((options.edition / "edition.lua").string(), 0, error);
        return std::nullopt;
    }
    parts.edition = std::move(*edition);

    if (m.icon) {
        std::vector<uint8_t> bytes;
        if (ReadFileBytes(*m.icon, bytes, error)) parts.icon = IconFile::Parse(bytes, error);
        if (!parts.icon) {
            diagnostics.Add(m.icon->string(), 0, "not an icon: " + error);
            return std::nullopt;
        }
    }
    return parts;
}

VersionInfo VersionOf(const Manifest& m, const std::string& description, const std::string& fileName) {
    VersionInfo info;
    info.file_version = info.product_version = m.product.versionParts;
    info.language = m.product.language;
    const std::string stem = fs::path(fileName).stem().string();
    info.strings = {{"CompanyName", m.product.company},      {"FileDescription", description},
                    {"FileVersion", m.product.version},      {"InternalName", stem},
                    {"LegalCopyright", m.product.copyright}, {"OriginalFilename", fileName},
                    {"ProductName", m.product.name},         {"ProductVersion", m.product.version}};
    return info;
}

// A per-user edition's program asks for no elevation: the stub's own application manifest, lowered to asInvoker.
bool LowerManifest(PeImage& image, const fs::path& stub, Diagnostics& diagnostics) {
    const std::vector<uint8_t>* manifest = image.Find(ResId(rt::kManifest), ResId(kManifestId));
    std::string error = "the stub has no application manifest (RT_MANIFEST 1)";
    std::optional<std::vector<uint8_t>> lowered;
    if (manifest) lowered = AsInvokerManifest(*manifest, error);
    if (!lowered) {
        diagnostics.Add(stub.string(), 0, error + ": it cannot make a per-user edition");
        return false;
    }
    return Set(image, ResId(rt::kManifest), ResId(kManifestId), std::move(*lowered), stub, diagnostics);
}

// The edition's facts, icon and version information in a stub.
bool StampEdition(PeImage& image, const EditionParts& parts, const VersionInfo& version, const fs::path& stub,
                  Diagnostics& diagnostics) {
    if (parts.manifest.scope == "user" && !LowerManifest(image, stub, diagnostics)) return false;
    std::string error;
    std::optional<std::vector<uint8_t>> versionBytes = version.Bytes(error);
    if (!versionBytes) {
        diagnostics.Add((parts.manifest.folder / "edition.lua").string(), 0, "version information: " + error);
        return false;
    }
    if (parts.icon && !parts.icon->AddTo(image, ResId(kIconGroup), kFirstIconId, error)) {
        diagnostics.Add(stub.string(), 0, error);
        return false;
    }
    return Set(image, kEditionResource, kEditionResource, parts.edition, stub, diagnostics) &&
           Set(image, kDigestType, kEditionResource, DigestOf(parts.edition), stub, diagnostics) &&
           Set(image, ResId(rt::kVersion), ResId(kVersionId), std::move(*versionBytes), stub, diagnostics);
}

std::optional<std::vector<uint8_t>> WriteImage(const PeImage& image, const fs::path& stub, Diagnostics& diagnostics) {
    std::string error;
    std::optional<std::vector<uint8_t>> bytes = image.Write(error);
    if (!bytes) diagnostics.Add(stub.string(), 0, error);
    return bytes;
}

// The files the build signs with: the manifest's, or those of the command line in their place; none: unsigned.
std::optional<SigningFiles> SigningOf(const BuildOptions& options, const Manifest& m, Diagnostics& diagnostics) {
    std::optional<SigningFiles> files = m.signing;
    if (!options.signPkcs12 && !options.signCertificate && !options.signKey) return files;
    if (!files) files.emplace();
    const std::pair<const char*, const std::optional<fs::path>*> given[] = {{"--sign-cert", &options.signCertificate},
                                                                            {"--sign-key", &options.signKey},
                                                                            {"--sign-pkcs12", &options.signPkcs12}};
    for (const auto& [option, path] : given) {
        std::error_code error;
        if (*path && !fs::is_regular_file(**path, error))
            diagnostics.Add((*path)->string(), 0, std::string("no such file (") + option + ")");
    }
    if (options.signPkcs12 && (options.signCertificate || options.signKey)) {
        diagnostics.Add("pymbuild", 0, "--sign-pkcs12 or --sign-cert with --sign-key, not both");
    } else if (options.signPkcs12) {
        files->pkcs12 = fs::absolute(*options.signPkcs12);
        files->certificate.reset();
        files->key.reset();
    } else {
        if (options.signCertificate) files->certificate = fs::absolute(*options.signCertificate);
        if (options.signKey) files->key = fs::absolute(*options.signKey);
        files->pkcs12.reset();
        if (!files->certificate || !files->key)
            diagnostics.Add(
                "pymbuild", 0,
                files->key ? "--sign-key needs a certificate (--sign-cert)" : "--sign-cert needs its key (--sign-key)");
    }
    return files;
}

// The build's signer when it signs; false after a diagnostic.
bool MakeSigner(const BuildOptions& options, const Manifest& m, Diagnostics& diagnostics,
                std::optional<Signer>& signer) {
    const size_t before = diagnostics.List().size();
    const std::optional<SigningFiles> files = SigningOf(options, m, diagnostics);
    if (diagnostics.List().size() != before) return false;
    if (!files) return true;
    std::string error;
    signer = Signer::Make(*files, m.product.name, error);
    if (!signer) diagnostics.Add("pymbuild", 0, error);
    return signer.has_value();
}

// `bytes` signed in place; false after a diagnostic naming `shown`.
bool SignBytes(const Signer& signer, std::vector<uint8_t>& bytes, const std::string& shown,
               const BuildProgress& progress, Diagnostics& diagnostics) {
    if (progress.step) progress.step("signing " + shown);
    std::string error;
    std::optional<std::vector<uint8_t>> signedBytes = signer.Sign(bytes, error);
    if (!signedBytes) {
        diagnostics.Add(shown, 0, error);
        return false;
    }
    bytes = std::move(*signedBytes);
    return true;
}

ZipTime SkinTime(const BuildOptions& options) {
    return options.sourceDateEpoch ? ZipTimeFromUnix(*options.sourceDateEpoch) : ZipTime{};
}

// An image's name without the DPI variant's "@<percent>" before its extension.
std::string WithoutDpiSuffix(const std::string& name) {
    const size_t dot = name.rfind('.');
    const size_t at = dot == std::string::npos ? dot : name.rfind('@', dot);
    if (at == std::string::npos || at + 1 == dot || name.find_first_not_of("0123456789", at + 1) != dot) return name;
    return name.substr(0, at) + name.substr(dot);
}

// The archive keys (SkinPathKey) of the images the layout at `layoutPath` among `files` names; nullopt when the skin
// has no such layout, and after a diagnostic when it cannot be read.
std::optional<std::set<std::string>> LayoutImages(const std::vector<ZipSource>& files, const char* layoutPath,
                                                  Diagnostics& diagnostics, bool& failed) {
    using namespace pym::uikit;
    const std::string layoutKey = SkinPathKey(layoutPath);
    const auto layout = std::find_if(files.begin(), files.end(),
                                     [&layoutKey](const ZipSource& f) { return SkinPathKey(f.name) == layoutKey; });
    if (layout == files.end()) return std::nullopt;
    std::vector<uint8_t> bytes;
    std::string error;
    if (!ReadFileBytes(layout->file, bytes, error)) {
        diagnostics.Add(layout->file.generic_u8string(), 0, error);
        failed = true;
        return std::nullopt;
    }
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    SkinXmlNode document;
    SkinXmlError xml;
    if (!ParseSkinXml(text, document, xml)) {
        diagnostics.Add(layout->file.generic_u8string(), LineAt(text, xml.offset), "broken XML: " + xml.description);
        failed = true;
        return std::nullopt;
    }
    std::set<std::string> images;
    for (const SkinReference& reference : LayoutReferences(document)) {
        ImageRef image;
        if (reference.kind == SkinReference::Kind::Image && ParseImageRef(reference.value, image))
            images.insert(SkinPathKey(image.path));
    }
    return images;
}

// The entries of `files` whose image (any DPI variant) is among `keys`, or the others.
void KeepImages(std::vector<ZipSource>& files, const std::set<std::string>& keys, bool among) {
    files.erase(std::remove_if(files.begin(), files.end(),
                               [&](const ZipSource& f) {
                                   return keys.count(pym::uikit::SkinPathKey(WithoutDpiSuffix(f.name))) != among;
                               }),
                files.end());
}

// The edition's skin checked once, completed with the images drawn from its look, and zipped in two parts (both
// empty for an edition without a window). The installer's: without the uninstall layout and the images only it
// names, which the uninstaller carries itself; the images the install window sets by name (the progress
// backgrounds, the partner edition's first page) always stay. The uninstaller's: the uninstall layout, the fonts and
// the images that layout names with their DPI variants; nothing when the skin has no uninstall layout. False after
// a diagnostic.
bool PackSkins(const BuildOptions& options, const Manifest& m, const BuildProgress& progress, Diagnostics& diagnostics,
               std::vector<uint8_t>& installer, std::vector<uint8_t>& uninstaller) {
    using namespace pym::uikit;
    installer.clear();
    uninstaller.clear();
    if (!m.skin) return true;
    if (progress.step) progress.step("checking the skin " + Shown(*m.skin));
    // The images the layout names and the folder lacks are drawn from the manifest's look.
    std::vector<std::string> toDraw;
    std::vector<ZipSource> files, drawn;
    Look look = m.look;
    if (!CheckSkin(*m.skin, diagnostics, &toDraw, &look.band) ||
        !DrawSkinImages(*m.skin, toDraw, look, diagnostics, drawn) || !SkinFiles(*m.skin, diagnostics, files))
        return false;
    for (ZipSource& image : drawn) files.push_back(std::move(image));
    bool failed = false;
    const std::optional<std::set<std::string>> uninstall =
        LayoutImages(files, kUninstallLayoutPath, diagnostics, failed);
    const std::optional<std::set<std::string>> install = LayoutImages(files, kLayoutPath, diagnostics, failed);
    if (failed) return false;
    if (!uninstall) return WriteZip(std::move(files), SkinTime(options), diagnostics, installer);

    std::set<std::string> kept = *uninstall;
    kept.insert({SkinPathKey(kUninstallLayoutPath), SkinPathKey(kFontsPath)});
    std::vector<ZipSource> uninstallerFiles = files;
    KeepImages(uninstallerFiles, kept, true);
    if (!WriteZip(std::move(uninstallerFiles), SkinTime(options), diagnostics, uninstaller)) return false;

    std::set<std::string> uninstallOnly = *uninstall;
    for (const std::string& key : install.value_or(std::set<std::string>{})) uninstallOnly.erase(key);
    const std::string partner = m.texts[static_cast<size_t>(pym::EditionText::PartnerBackground)];
    uninstallOnly.erase(SkinPathKey(partner));
    for (auto key = uninstallOnly.begin(); key != uninstallOnly.end();)
        key = key->rfind(SkinPathKey("Image/InstallBk"), 0) == 0 ? uninstallOnly.erase(key) : std::next(key);
    uninstallOnly.insert(SkinPathKey(kUninstallLayoutPath));
    KeepImages(files, uninstallOnly, false);
    return WriteZip(std::move(files), SkinTime(options), diagnostics, installer);
}

// The stamped uninstaller's bytes, signed when the build signs. With an uninstall layout in the skin it carries its
// part of the skin too (PackSkins), with its digest: its window takes the uninstall views from it, and a
// damaged copy only means the boxes.
std::optional<std::vector<uint8_t>> MakeUninstaller(const BuildOptions& options, const EditionParts& parts,
                                                    const std::vector<uint8_t>& skin, const Signer* signer,
                                                    const BuildProgress& progress, Diagnostics& diagnostics) {
    if (progress.step) progress.step("stamping the uninstaller");
    std::optional<PeImage> stub = ReadStub(options.uninstallerStub, "uninstaller", diagnostics);
    if (!stub) return std::nullopt;
    const VersionInfo version = VersionOf(parts.manifest, parts.manifest.product.name + " Uninstall", kUninstallerName);
    if (!StampEdition(*stub, parts, version, options.uninstallerStub, diagnostics)) return std::nullopt;
    if (!skin.empty() &&
        (!Set(*stub, kSkinType, ResId(kSkinId), skin, options.uninstallerStub, diagnostics) ||
         !Set(*stub, kDigestType, ResId(kSkinId), DigestOf(skin), options.uninstallerStub, diagnostics)))
        return std::nullopt;
    std::optional<std::vector<uint8_t>> bytes = WriteImage(*stub, options.uninstallerStub, diagnostics);
    if (bytes && signer && !SignBytes(*signer, *bytes, kUninstallerName, progress, diagnostics)) return std::nullopt;
    return bytes;
}

// The payload's programs, the ones a signature means something for.
bool IsProgram(const std::string& name) {
    const std::string key = WindowsNameKey(name);
    const auto endsWith = [&](const char* end) {
        const std::string tail(end);
        return key.size() > tail.size() && key.compare(key.size() - tail.size(), tail.size(), tail) == 0;
    };
    return endsWith(".exe") || endsWith(".dll");
}

// The payload's programs signed as copies: the edition's own files stay as they are.
bool SignPrograms(const Signer& signer, const fs::path& payload, std::vector<ArchiveEntry>& entries,
                  const BuildProgress& progress, Diagnostics& diagnostics) {
    for (ArchiveEntry& e : entries) {
        if (e.kind != EntryKind::File || e.source.empty() || !IsProgram(e.name)) continue;
        const std::string shown = (payload / fs::u8path(e.name)).string();
        std::string error;
        if (!ReadFileBytes(e.source, e.bytes, error)) {
            diagnostics.Add(shown, 0, error);
            return false;
        }
        if (!SignBytes(signer, e.bytes, shown, progress, diagnostics)) return false;
        e.source.clear();
    }
    return true;
}

// A script's chunk: compiled, or a compiled chunk given as it is.
std::optional<std::vector<uint8_t>> ChunkOf(const std::vector<ScriptFile>& files, Diagnostics& diagnostics) {
    if (files.size() == 1) {
        std::vector<uint8_t> bytes;
        std::string error;
        if (ReadFileBytes(files[0].path, bytes, error) && bytes.size() >= 4 &&
            std::equal(bytes.begin(), bytes.begin() + 4, kChunkSignature))
            return bytes;
    }
    return CompileScript(files, diagnostics);
}

uint64_t FileTimeOfEpoch(int64_t seconds) {
    constexpr int64_t kUnixToFileTime = 11644473600;  // seconds from 1601 to 1970
    return static_cast<uint64_t>(std::max<int64_t>(0, seconds + kUnixToFileTime)) * 10000000u;
}

// The payload archive as the installer carries it (its first two bytes exchanged), the uninstaller in it.
std::optional<std::vector<uint8_t>> MakePayload(const BuildOptions& options, const Manifest& m,
                                                std::vector<uint8_t> uninstaller, const Signer* signer,
                                                const BuildProgress& progress, Diagnostics& diagnostics) {
    if (progress.step) progress.step("packing the payload " + Shown(*m.payload));
    std::vector<ArchiveEntry> entries;
    SevenZipResult listed = ListFolder(*m.payload, entries);
    if (!listed.ok) {
        diagnostics.Add(listed.file.empty() ? m.payload->string() : listed.file, 0, listed.message);
        return std::nullopt;
    }
    if (entries.empty()) {
        diagnostics.Add(m.payload->string(), 0, "the payload folder is empty");
        return std::nullopt;
    }
    uint64_t newest = 0;
    bool named = true;
    for (const ArchiveEntry& e : entries) {
        newest = std::max(newest, e.mtime);
        // A longer name fits in no Windows path, whatever the install folder.
        std::u16string units;
        if (Utf8ToUtf16(e.name, units) && units.size() > kLongestEntryName) {
            diagnostics.Add((*m.payload / e.name).string(), 0,
                            "a name longer than Windows stores (" + std::to_string(units.size()) +
                                " characters, at most " + std::to_string(kLongestEntryName) + ")");
            named = false;
        }
        if (WindowsNameKey(e.name) == WindowsNameKey(kUninstallerName)) {
            diagnostics.Add((*m.payload / e.name).string(), 0,
                            "the builder puts the edition's uninstaller there itself: remove this file");
            return std::nullopt;
        }
    }
    if (!named) return std::nullopt;
    if (signer && m.signing && m.signing->signPayloadPrograms &&
        !SignPrograms(*signer, *m.payload, entries, progress, diagnostics))
        return std::nullopt;
    ArchiveEntry program;
    program.name = kUninstallerName;
    program.bytes = std::move(uninstaller);
    program.mtime = options.sourceDateEpoch ? FileTimeOfEpoch(*options.sourceDateEpoch) : newest;
    program.attributes = 0x20;  // FILE_ATTRIBUTE_ARCHIVE, as the folder's other files
    entries.push_back(std::move(program));

    // Packed into a file beside the output, read back, and removed whatever happens.
    std::error_code ignored;
    const fs::path archive =
        fs::temp_directory_path(ignored) / ("pymbuild-" + std::to_string(std::random_device{}()) + "-payload.7z");
    int shown = -1;
    const SevenZipResult written =
        WriteSevenZip(entries, archive, SevenZipOptions{}, [&](uint64_t done, uint64_t total) {
            const int percent = total ? static_cast<int>(done * 100 / total) : 100;
            if (percent != shown && progress.percent) progress.percent(percent);
            shown = percent;
        });
    std::vector<uint8_t> bytes;
    std::string error;
    const bool read = written.ok && ReadFileBytes(archive, bytes, error);
    fs::remove(archive, ignored);
    if (!written.ok) {
        diagnostics.Add(written.file.empty() ? m.payload->string() : written.file, 0, written.message);
        return std::nullopt;
    }
    if (!read || bytes.size() < 2) {
        diagnostics.Add(archive.string(), 0, "the packed payload " + (read ? std::string("is empty") : error));
        return std::nullopt;
    }
    std::swap(bytes[0], bytes[1]);  // the installer's own mark: no tool takes the resource for a plain 7z archive
    return bytes;
}

fs::path OutputOf(const BuildOptions& options, const Manifest& m) {
    return options.output.empty() ? fs::path(m.output) : options.output;
}

bool Finish(const fs::path& output, const std::vector<uint8_t>& bytes, const BuildProgress& progress,
            Diagnostics& diagnostics, BuildReport& report) {
    if (progress.step) progress.step("writing " + output.string());
    std::string error;
    if (!WriteFileAtomically(output, bytes, error)) {
        diagnostics.Add(output.string(), 0, error);
        return false;
    }
    report.output = output;
    report.size = bytes.size();
    return true;
}

}  // namespace

bool ReadFileBytes(const fs::path& file, std::vector<uint8_t>& out, std::string& error) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        error = "cannot be read";
        return false;
    }
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) {
        error = "cannot be read";
        return false;
    }
    return true;
}

bool WriteFileAtomically(const fs::path& path, const std::vector<uint8_t>& bytes, std::string& error) {
    std::error_code code;
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    if (!fs::is_directory(folder, code)) {
        error = "cannot write: the folder " + folder.string() + " does not exist";
        return false;
    }
    const fs::path temporary =
        folder / ("." + path.filename().string() + ".pymbuild-" + std::to_string(std::random_device{}()));
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (out) out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (out) out.close();
        if (!out) {
            fs::remove(temporary, code);
            error = "cannot write (the folder is not writable, or the disk is full)";
            return false;
        }
    }
    // A program, runnable where the system asks for it (Wine on Linux); where it does not, nothing changes.
    using fs::perms;
    fs::permissions(temporary,
                    perms::owner_all | perms::group_read | perms::group_exec | perms::others_read | perms::others_exec,
                    code);
    fs::rename(temporary, path, code);
    if (code) {
        fs::remove(temporary, code);
        error = "cannot write: " + code.message();
        return false;
    }
    return true;
}

bool BuildUninstaller(const BuildOptions& options, const BuildProgress& progress, Diagnostics& diagnostics,
                      BuildReport& report) {
    const std::optional<EditionParts> parts = ReadEdition(options, progress, diagnostics);
    if (!parts) return false;
    // The whole skin is checked as for the installer; the uninstaller carries its part.
    std::vector<uint8_t> whole, skin;
    if (!PackSkins(options, parts->manifest, progress, diagnostics, whole, skin)) return false;
    std::optional<Signer> signer;
    if (!MakeSigner(options, parts->manifest, diagnostics, signer)) return false;
    const std::optional<std::vector<uint8_t>> uninstaller =
        MakeUninstaller(options, *parts, skin, signer ? &*signer : nullptr, progress, diagnostics);
    if (!uninstaller) return false;
    return Finish(options.output.empty() ? fs::path(kUninstallerName) : options.output, *uninstaller, progress,
                  diagnostics, report);
}

bool BuildInstaller(const BuildOptions& options, const BuildProgress& progress, Diagnostics& diagnostics,
                    BuildReport& report) {
    std::optional<EditionParts> parts = ReadEdition(options, progress, diagnostics);
    if (!parts) return false;
    const Manifest& m = parts->manifest;

    // Every check runs before the first error stops the build: the author sees them all at once.
    if (progress.step) progress.step("compiling the scripts");
    std::optional<std::vector<uint8_t>> chunks[3] = {ChunkOf(m.scripts.settings, diagnostics),
                                                     ChunkOf(m.scripts.install, diagnostics),
                                                     ChunkOf(m.scripts.uninstall, diagnostics)};
    std::vector<uint8_t> skin, uninstallerSkin;
    PackSkins(options, m, progress, diagnostics, skin, uninstallerSkin);
    std::optional<PeImage> installer = ReadStub(options.installerStub, "installer", diagnostics);
    std::optional<Signer> signer;
    MakeSigner(options, m, diagnostics, signer);
    if (!diagnostics.Empty()) return false;
    const Signer* signing = signer ? &*signer : nullptr;

    std::optional<std::vector<uint8_t>> payload;
    if (m.payload) {
        std::optional<std::vector<uint8_t>> uninstaller =
            MakeUninstaller(options, *parts, uninstallerSkin, signing, progress, diagnostics);
        if (!uninstaller) return false;
        payload = MakePayload(options, m, std::move(*uninstaller), signing, progress, diagnostics);
        if (!payload) return false;
    }

    if (progress.step) progress.step("writing the resources");
    const fs::path& stub = options.installerStub;
    const fs::path output = OutputOf(options, m);
    const VersionInfo version = VersionOf(m, m.product.description, output.filename().string());
    for (size_t i = 0; i < 3; ++i) {
        std::vector<uint8_t> digest = DigestOf(*chunks[i]);
        if (!Set(*installer, kScriptType, kChunkNames[i], std::move(*chunks[i]), stub, diagnostics) ||
            !Set(*installer, kDigestType, kChunkNames[i], std::move(digest), stub, diagnostics))
            return false;
    }
    if (m.skin && !Set(*installer, kSkinType, ResId(kSkinId), std::move(skin), stub, diagnostics)) return false;
    if (payload && !Set(*installer, kPayloadType, kPayloadName, std::move(*payload), stub, diagnostics)) return false;
    if (!StampEdition(*installer, *parts, version, stub, diagnostics)) return false;
    std::optional<std::vector<uint8_t>> bytes = WriteImage(*installer, stub, diagnostics);
    // Last: a signature covers every resource.
    if (bytes && signing && !SignBytes(*signing, *bytes, output.string(), progress, diagnostics)) return false;
    return bytes && Finish(output, *bytes, progress, diagnostics, report);
}

}  // namespace pymbuild
