// The skin's zip archive read from memory: entry list and entry bytes by path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pym::uikit {

class SkinArchive {
public:
    static constexpr size_t kMaxEntryBytes = 64u << 20;  // larger entries are refused
    static constexpr size_t kMaxEntries = 65536;         // archives with more are refused
    static constexpr size_t kMaxNameBytes = 1023;        // longer entry names are cut to this

    SkinArchive();
    ~SkinArchive();
    SkinArchive(SkinArchive&&) noexcept;
    SkinArchive& operator=(SkinArchive&&) noexcept;

    // Opens a zip held in memory; the bytes must stay alive and unchanged while the archive is open.
    // False (with a trace line) for an empty, truncated or damaged archive. Encrypted entries are not read.
    bool Open(const void* data, size_t size);
    bool IsOpen() const;
    void Close();

    // Entry paths as stored in the archive (folders included), in archive order.
    std::vector<std::string> Entries() const;
    // An entry's bytes; the path matches ASCII letters of any case and '/' or '\\' as the separator.
    // False for a missing, damaged, encrypted or oversized entry.
    bool Read(std::string_view path, std::string& out);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace pym::uikit
