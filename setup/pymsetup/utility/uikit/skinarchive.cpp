// SkinArchive: minizip's reader over a bounds-checked memory stream.
#include "skinarchive.h"

#include "debugtrace.h"
#include "handles.h"
#include "skinparse.h"
#include "textconv.h"

#include <unzip.h>

#include <algorithm>
#include <cstring>
#include <unordered_map>

namespace pym::uikit {

namespace {

// Serves the entries of a zip from a caller's buffer by giving minizip a set of callbacks that
// read a bounded memory cursor instead of a file. Open walks the directory once and keeps both the
// stored names, in order, and a map from normalized path to directory position. Read looks a path
// up in that map, jumps minizip there, checks the header and inflates the entry into a string. All
// of this shares one zip handle with one cursor and one current entry, so calls on the same
// archive must not overlap. Exceptions raised while opening, listing or reading become a false or
// empty result.
struct MemoryStream {
    const unsigned char* data = nullptr;
    uint64_t size = 0;
    uint64_t pos = 0;
};

voidpf ZCALLBACK MemOpen(voidpf opaque, const void*, int mode) {
    // Read only: a write mode gets no stream.
    return (mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) == ZLIB_FILEFUNC_MODE_READ ? opaque : nullptr;
}

// A request that runs past the end gives a short count, as a file would: with size 10 and pos 8,
// asking for 4 copies 2 bytes. At the end n is 0 and the copy is skipped.
uLong ZCALLBACK MemRead(voidpf, voidpf stream, void* buf, uLong size) {
    auto* s = static_cast<MemoryStream*>(stream);
    const uint64_t left = s->pos < s->size ? s->size - s->pos : 0;
    const uLong n = static_cast<uLong>(size < left ? size : left);
    if (n) std::memcpy(buf, s->data + s->pos, n);
    s->pos += n;
    return n;
}

uLong ZCALLBACK MemWrite(voidpf, voidpf, const void*, uLong) { return 0; }

ZPOS64_T ZCALLBACK MemTell(voidpf, voidpf stream) { return static_cast<MemoryStream*>(stream)->pos; }

// Backward seeks cannot be expressed, and from SEEK_END only offset 0 passes. Testing offset
// against size first keeps the subtraction from wrapping: with size 100 and pos 90, a SEEK_CUR of
// 20 fails because 90 > 80. A refused seek leaves pos as it was.
long ZCALLBACK MemSeek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
    auto* s = static_cast<MemoryStream*>(stream);
    uint64_t base = 0;
    switch (origin) {
        case ZLIB_FILEFUNC_SEEK_SET: base = 0; break;
        case ZLIB_FILEFUNC_SEEK_CUR: base = s->pos; break;
        case ZLIB_FILEFUNC_SEEK_END: base = s->size; break;
        default: return -1;
    }
    // Offsets are unsigned: only seeks within [0, size] are allowed.
    if (offset > s->size || base > s->size - offset) return -1;
    s->pos = base + offset;
    return 0;
}

// Nothing to release: the stream lives inside State and the bytes belong to the caller.
int ZCALLBACK MemClose(voidpf, voidpf) { return 0; }
int ZCALLBACK MemError(voidpf, voidpf) { return 0; }

struct UnzTraits {
    static unzFile Invalid() noexcept { return nullptr; }
    static void Close(unzFile f) noexcept { unzClose(f); }
};
using UniqueUnzFile = UniqueResource<unzFile, UnzTraits>;

// Returns nothing, so callers write "return Trace(...), false" to log and fail in one statement.
void Trace(const char* what, std::string_view path = {}) {
    DebugTrace(L"uikit: skin archive: %hs %ls\r\n", what, Utf8ToWide(path).c_str());
}

}  // namespace

// The zip handle reads through a pointer to `stream`, so `stream` is declared first and is
// destroyed after `zip` has closed. A State must stay at one address while open, which is why the
// archive holds it by pointer.
struct SkinArchive::State {
    MemoryStream stream;
    UniqueUnzFile zip;
    std::vector<std::string> names;
    std::unordered_map<std::string, unz64_file_pos> index;
};

SkinArchive::SkinArchive() = default;
SkinArchive::~SkinArchive() = default;
// Moving hands over the State pointer only; the State itself stays put, so the stream address held
// by minizip remains valid.
SkinArchive::SkinArchive(SkinArchive&&) noexcept = default;
SkinArchive& SkinArchive::operator=(SkinArchive&&) noexcept = default;

bool SkinArchive::IsOpen() const { return state_ != nullptr; }
void SkinArchive::Close() { state_.reset(); }

bool SkinArchive::Open(const void* data, size_t size) {
    // Closing first means that a failed Open leaves the archive closed, not on its previous
    // contents.
    Close();
    if (!data || size == 0) return Trace("empty"), false;
    try {
        auto st = std::make_unique<State>();
        st->stream = {static_cast<const unsigned char*>(data), size, 0};
        zlib_filefunc64_def io{};
        io.zopen64_file = MemOpen;
        io.zread_file = MemRead;
        io.zwrite_file = MemWrite;
        io.ztell64_file = MemTell;
        io.zseek64_file = MemSeek;
        io.zclose_file = MemClose;
        io.zerror_file = MemError;
        // minizip passes this to MemOpen, which returns it as the stream handed to the other
        // callbacks.
        io.opaque = &st->stream;
        st->zip.reset(unzOpen2_64("skin", &io));
        if (!st->zip) return Trace("not a zip archive"), false;

        unz_global_info64 global{};
        // The stated count is checked before the walk, and the loop counts again, so `names`
        // cannot grow past kMaxEntries whatever the directory claims.
        if (unzGetGlobalInfo64(st->zip.get(), &global) != UNZ_OK || global.number_entry > kMaxEntries)
            return Trace("bad or oversized directory"), false;
        for (int rc = unzGoToFirstFile(st->zip.get()); rc != UNZ_END_OF_LIST_OF_FILE;
             rc = unzGoToNextFile(st->zip.get())) {
            if (rc != UNZ_OK || st->names.size() >= kMaxEntries) return Trace("damaged directory"), false;
            char name[kMaxNameBytes + 1];
            unz_file_info64 info{};
            if (unzGetCurrentFileInfo64(st->zip.get(), &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK)
                return Trace("damaged directory entry"), false;
            // minizip adds no terminator when a name fills the buffer, so a name of 1024 bytes or
            // more is cut here to 1023.
            name[sizeof name - 1] = '\0';
            unz64_file_pos where{};
            if (unzGetFilePos64(st->zip.get(), &where) != UNZ_OK) return Trace("damaged directory entry"), false;
            // A repeated path is listed again here although the index keeps one position for it.
            st->names.emplace_back(name);
            st->index.emplace(SkinPathKey(name), where);  // the first of two equal paths wins
        }
        // Published only after the whole directory was read; on the earlier returns `st` closes
        // the zip by itself.
        state_ = std::move(st);
        return true;
    } catch (...) {
        return Trace("out of memory"), false;
    }
}

std::vector<std::string> SkinArchive::Entries() const {
    try {
        return state_ ? state_->names : std::vector<std::string>{};
    } catch (...) {
        return {};
    }
}

bool SkinArchive::Read(std::string_view path, std::string& out) {
    out.clear();
    if (!state_) return false;
    try {
        const auto it = state_->index.find(SkinPathKey(path));
        if (it == state_->index.end()) return Trace("no entry", path), false;
        unzFile zip = state_->zip.get();
        unz64_file_pos where = it->second;
        unz_file_info64 info{};
        if (unzGoToFilePos64(zip, &where) != UNZ_OK ||
            unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
            return Trace("damaged entry", path), false;
        // Bit 0 of a zip entry's general purpose flags marks encryption.
        if (info.flag & 1) return Trace("encrypted entry", path), false;
        // Checked before the resize below, so a false size in the header cannot force a huge
        // allocation.
        if (info.uncompressed_size > kMaxEntryBytes) return Trace("entry too large", path), false;
        if (unzOpenCurrentFile(zip) != UNZ_OK) return Trace("cannot open entry", path), false;
        out.resize(static_cast<size_t>(info.uncompressed_size));
        size_t got = 0;
        bool ok = true;
        // Reads one byte past the stated size to catch an entry longer than its header says.
        for (;;) {
            char probe;
            char* dst = got < out.size() ? &out[got] : &probe;
            // Large entries arrive in steps of at most 1 MiB. For a 5-byte entry the first call
            // asks for 5, the next asks for 1 into `probe` and must get 0. An empty entry goes
            // straight to the probe.
            const unsigned want =
                got < out.size() ? static_cast<unsigned>(std::min<size_t>(out.size() - got, 1u << 20)) : 1;
            const int n = unzReadCurrentFile(zip, dst, want);
            if (n < 0) {
                ok = false;
                break;
            }
            if (n == 0) break;
            if (got >= out.size()) {
                ok = false;
                break;
            }
            got += static_cast<size_t>(n);
        }
        const int closeRc = unzCloseCurrentFile(zip);  // UNZ_CRCERROR for damaged data
        // A short entry shows up as got below out.size(), and a failed checksum only when the
        // entry is closed, so the bytes count as good only after all three tests.
        if (!ok || got != out.size() || closeRc != UNZ_OK) {
            out.clear();
            return Trace("damaged entry data", path), false;
        }
        return true;
    } catch (...) {
        out.clear();
        return Trace("out of memory", path), false;
    }
}

}  // namespace pym::uikit
