// Skin images decoded once (PNG through GDI+ loaded at run time) into premultiplied DIB sections, per DPI.
#pragma once

#include "handles.h"
#include "skinarchive.h"
#include "skinparse.h"

#include <windows.h>

#include <map>
#include <thread>
#include <utility>
#include <vector>
#include <string>
#include <string_view>

namespace pym::uikit {

// A new 32bpp top-down DIB section (zeroed); null when GDI refuses or a side is not positive.
HBITMAP CreateDib32(int width, int height, void** bits);

struct Image {                 // a premultiplied 32bpp BGRA top-down DIB section
    HBITMAP bitmap = nullptr;  // owned by the cache
    void* bits = nullptr;
    int width = 0, height = 0;
};

// GDI+ for the whole process from construction to destruction, started on a thread of its own so that nothing
// waits for it (the caches use the same instance).
class DecoderSession {
public:
    DecoderSession();
    ~DecoderSession();
    DecoderSession(const DecoderSession&) = delete;
    DecoderSession& operator=(const DecoderSession&) = delete;

private:
    std::thread start_;
};

class ImageCache {
public:
    explicit ImageCache(SkinArchive& archive);  // the archive outlives the cache
    ~ImageCache();
    ImageCache(const ImageCache&) = delete;
    ImageCache& operator=(const ImageCache&) = delete;

    // The image at `path` for `dpi`: the skin's variant "name@<percent>.ext" (e.g. "Image/Bk@150.png" at 144)
    // when the archive has it; else, above 96, the variant of the smallest larger dpi of kVariantDpis scaled down
    // to dpi (@200 at 144); else the 96-DPI image scaled by dpi/96; scaled with high quality, once, at load. At 96
    // the image as it is. Null (one debug-trace line per path) when the entry is missing or no decodable image.
    // Cached per (path, dpi), failures too.
    const Image* Get(std::string_view path, int dpi);
    // The image at `path` (its entry as it is, no DPI variant) stretched bilinearly to width × height: a soft
    // picture stored small looks the same at every size. Cached per size; null as Get.
    const Image* GetStretched(std::string_view path, int width, int height);
    void Clear();
    // Decodes these images for `dpi` on a thread of its own while the caller goes on (the window's creation), so
    // the first frame finds them ready. Nothing else reads the archive meanwhile: the next Get or Clear waits for
    // the thread first.
    void Prefetch(std::vector<std::string> paths, int dpi);

private:
    struct Slot {
        Image image;
        UniqueGdiObject owner;
        bool ok = false;
    };
    Slot Load(std::string_view path, int dpi, bool trace);
    Slot LoadStretched(std::string_view path, int width, int height);
    template <typename Key, typename Make>
    const Image* Cached(std::map<std::string, std::map<Key, Slot>, std::less<>>& table, std::string_view path,
                        const Key& key, const Make& make);

    SkinArchive& archive_;
    std::map<std::string, std::map<int, Slot>, std::less<>> slots_;
    std::map<std::string, std::map<std::pair<int, int>, Slot>, std::less<>> stretched_;
    // Starts GDI+ beside the window's creation; joined before the first decode and on destruction.
    std::thread warmUp_;
    void JoinPrefetch();
    std::thread prefetch_;
    int prefetchDpi_ = 0;
    std::vector<std::pair<std::string, Slot>> prefetched_;
};

}  // namespace pym::uikit
