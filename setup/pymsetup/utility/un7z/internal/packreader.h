// Reading one packed stream of a block in pieces, from memory or through the archive's stream.
#pragma once

#include <7zTypes.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#include "blockdecoder.h"

namespace un7z {

constexpr size_t kReadPiece = 1 << 20;  // packed bytes read from a stream at once

// One packed stream of the block: [offset, offset + size) after the archive's data start, read in pieces.
class PackReader {
public:
    PackReader(const ArchiveInput& input, UInt64 offset, UInt64 size) : input_(input), pos_(offset), left_(size) {}
    PackReader(const PackReader&) = delete;
    PackReader& operator=(const PackReader&) = delete;

    // The next unconsumed bytes (none at the stream's end); the archive ending early is SZ_ERROR_INPUT_EOF.
    SRes Look(const Byte** data, size_t* size) {
        if (cur_ == end_ && left_ > 0) RINOK(Fill())
        *data = cur_;
        *size = static_cast<size_t>(end_ - cur_);
        return SZ_OK;
    }
    void Skip(size_t count) { cur_ += count; }
    // Packed bytes not yet consumed.
    UInt64 Left() const { return left_ + static_cast<UInt64>(end_ - cur_); }

private:
    SRes Fill() {
        const size_t want = static_cast<size_t>(std::min<UInt64>(left_, kReadPiece));
        if (input_.memory) {
            if (pos_ >= input_.memorySize) return SZ_ERROR_INPUT_EOF;
            const size_t got = static_cast<size_t>(std::min<UInt64>(want, input_.memorySize - pos_));
            cur_ = input_.memory + pos_;
            end_ = cur_ + got;
        } else {
            if (buffer_.empty()) buffer_.resize(kReadPiece);
            Int64 at = static_cast<Int64>(pos_);
            RINOK(ISeekInStream_Seek(input_.stream, &at, SZ_SEEK_SET))
            size_t got = 0;
            while (got < want) {
                size_t piece = want - got;
                RINOK(ISeekInStream_Read(input_.stream, buffer_.data() + got, &piece))
                if (piece == 0) break;
                got += piece;
            }
            if (got == 0) return SZ_ERROR_INPUT_EOF;
            cur_ = buffer_.data();
            end_ = cur_ + got;
        }
        const size_t got = static_cast<size_t>(end_ - cur_);
        pos_ += got;
        left_ -= got;
        return SZ_OK;
    }

    const ArchiveInput& input_;
    UInt64 pos_;
    UInt64 left_;
    std::vector<Byte> buffer_;
    const Byte* cur_ = nullptr;
    const Byte* end_ = nullptr;
};

// Takes the next `count` packed bytes, copying them to `into` unless it is null; the archive ending first is
// SZ_ERROR_INPUT_EOF.
inline SRes Consume(PackReader& reader, UInt64 count, Byte* into) {
    while (count) {
        const Byte* data = nullptr;
        size_t size = 0;
        RINOK(reader.Look(&data, &size))
        if (size == 0) return SZ_ERROR_INPUT_EOF;
        const size_t step = static_cast<size_t>(std::min<UInt64>(count, size));
        if (into) {
            std::memcpy(into, data, step);
            into += step;
        }
        reader.Skip(step);
        count -= step;
    }
    return SZ_OK;
}

}  // namespace un7z
