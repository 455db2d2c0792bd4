// The bytes of a version resource (RT_VERSION): the fixed file information and one block of string values.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pymbuild {

using Version = std::array<uint16_t, 4>;  // a.b.c.d

// "a.b.c.d" (each 0..65535; fewer parts stand for zeros: "1.2" is 1.2.0.0); nullopt with the reason otherwise.
std::optional<Version> ParseVersion(std::string_view text, std::string& error);

struct VersionInfo {
    Version file_version{};
    Version product_version{};
    uint32_t file_flags_mask = 0x3F;  // VS_FFI_FILEFLAGSMASK
    uint32_t file_flags = 0;          // VS_FF_DEBUG, VS_FF_PRERELEASE ...
    uint32_t file_os = 0x40004;       // VOS_NT_WINDOWS32
    uint32_t file_type = 1;           // VFT_APP
    uint32_t file_subtype = 0;
    uint16_t language = 0x0804;  // the string block's language and code page, also written as its Translation
    uint16_t code_page = 1200;
    // The string values in the order written ("CompanyName", "FileDescription", "FileVersion", "InternalName",
    // "LegalCopyright", "OriginalFilename", "ProductName", "ProductVersion" ...), keys and values in UTF-8.
    std::vector<std::pair<std::string, std::string>> strings;

    // The VS_VERSIONINFO bytes; nullopt with the reason for text that is no UTF-8 or a block too large.
    std::optional<std::vector<uint8_t>> Bytes(std::string& error) const;
};

}  // namespace pymbuild
