// Decodes skin PNGs with the GDI+ flat API (loaded at run time, started while any cache lives) into DIB sections.
#include "images.h"

#include "debugtrace.h"
#include "dllsearch.h"
#include "getproc.h"
#include "layout.h"
#include "textconv.h"

#include <shlwapi.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <system_error>

namespace pym::uikit {

namespace {

// The few GDI+ types the flat API needs, as its headers define them.
using GpStatus = int;
constexpr GpStatus kGpOk = 0;
struct GdiplusStartupInput {
    UINT32 version = 1;
    void* debugEventCallback = nullptr;
    BOOL suppressBackgroundThread = FALSE;
    BOOL suppressExternalCodecs = FALSE;
};
struct GpRect {
    INT x, y, width, height;
};
struct BitmapData {
    UINT width, height;
    INT stride;
    INT pixelFormat;
    void* scan0;
    UINT_PTR reserved;
};
constexpr INT kPixelFormat32bppPARGB = 0x000E200B;
constexpr UINT kLockRead = 1, kLockUserBuffer = 4;
constexpr int kInterpolationHighQualityBicubic = 7;
constexpr int kPixelOffsetHighQuality = 2;
constexpr int kCompositingSourceCopy = 1;
constexpr int kWrapTileFlipXY = 3;
constexpr int kUnitPixel = 2;

struct GdiPlusApi {
    GpStatus(WINAPI* startup)(ULONG_PTR*, const GdiplusStartupInput*, void*);
    void(WINAPI* shutdown)(ULONG_PTR);
    GpStatus(WINAPI* createBitmapFromStream)(IStream*, void**);
    GpStatus(WINAPI* createBitmapFromScan0)(INT, INT, INT, INT, BYTE*, void**);
    GpStatus(WINAPI* getImageWidth)(void*, UINT*);
    GpStatus(WINAPI* getImageHeight)(void*, UINT*);
    GpStatus(WINAPI* bitmapLockBits)(void*, const GpRect*, UINT, INT, BitmapData*);
    GpStatus(WINAPI* bitmapUnlockBits)(void*, BitmapData*);
    GpStatus(WINAPI* disposeImage)(void*);
    GpStatus(WINAPI* getImageGraphicsContext)(void*, void**);
    GpStatus(WINAPI* deleteGraphics)(void*);
    GpStatus(WINAPI* setInterpolationMode)(void*, int);
    GpStatus(WINAPI* setPixelOffsetMode)(void*, int);
    GpStatus(WINAPI* setCompositingMode)(void*, int);
    GpStatus(WINAPI* createImageAttributes)(void**);
    GpStatus(WINAPI* setImageAttributesWrapMode)(void*, int, DWORD, BOOL);
    GpStatus(WINAPI* disposeImageAttributes)(void*);
    GpStatus(WINAPI* drawImageRectRectI)(void*, void*, INT, INT, INT, INT, INT, INT, INT, INT, int, void*, void*,
                                         void*);
};

// GDI+ for the whole process: loaded and started on the first decode while a cache exists, shut down when the
// last cache goes.
class GdiPlus {
public:
    static GdiPlus& Instance() {
        static GdiPlus instance;
        return instance;
    }
    void AddUser() {
        std::lock_guard<std::mutex> lock(mutex_);
        ++users_;
    }
    void RemoveUser() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (--users_ > 0) return;
        if (started_) api_.shutdown(token_);
        started_ = false;
        tried_ = false;
        module_.reset();
        codecs_.reset();
    }
    bool Tried() {
        std::lock_guard<std::mutex> lock(mutex_);
        return tried_;
    }
    // The started API; null when GDI+ cannot be had (traced once per start).
    const GdiPlusApi* Api() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (started_ || tried_) return started_ ? &api_ : nullptr;
        tried_ = true;
        module_.reset(LoadSystemLibrary(L"gdiplus.dll"));
        // Wine's GDI+ decodes through WIC, loaded by bare name from its background thread with a search that still
        // starts in the program's folder: from System32 first, it is found by its name.
        codecs_.reset(LoadSystemLibrary(L"windowscodecs.dll"));
        if (!module_ || !Resolve()) {
            DebugTrace(L"uikit: image: GDI+ is not available\r\n");
            module_.reset();
            return nullptr;
        }
        GdiplusStartupInput input;
        if (api_.startup(&token_, &input, nullptr) != kGpOk) {
            DebugTrace(L"uikit: image: GDI+ did not start\r\n");
            module_.reset();
            return nullptr;
        }
        started_ = true;
        return &api_;
    }

private:
    template <typename F>
    bool Get(F& f, const char* name) {
        f = GetProc<std::remove_pointer_t<F>>(module_.get(), name);
        return f != nullptr;
    }
    bool Resolve() {
        return Get(api_.startup, "GdiplusStartup") && Get(api_.shutdown, "GdiplusShutdown") &&
               Get(api_.createBitmapFromStream, "GdipCreateBitmapFromStream") &&
               Get(api_.createBitmapFromScan0, "GdipCreateBitmapFromScan0") &&
               Get(api_.getImageWidth, "GdipGetImageWidth") && Get(api_.getImageHeight, "GdipGetImageHeight") &&
               Get(api_.bitmapLockBits, "GdipBitmapLockBits") && Get(api_.bitmapUnlockBits, "GdipBitmapUnlockBits") &&
               Get(api_.disposeImage, "GdipDisposeImage") &&
               Get(api_.getImageGraphicsContext, "GdipGetImageGraphicsContext") &&
               Get(api_.deleteGraphics, "GdipDeleteGraphics") &&
               Get(api_.setInterpolationMode, "GdipSetInterpolationMode") &&
               Get(api_.setPixelOffsetMode, "GdipSetPixelOffsetMode") &&
               Get(api_.setCompositingMode, "GdipSetCompositingMode") &&
               Get(api_.createImageAttributes, "GdipCreateImageAttributes") &&
               Get(api_.setImageAttributesWrapMode, "GdipSetImageAttributesWrapMode") &&
               Get(api_.disposeImageAttributes, "GdipDisposeImageAttributes") &&
               Get(api_.drawImageRectRectI, "GdipDrawImageRectRectI");
    }

    std::mutex mutex_;
    int users_ = 0;
    bool started_ = false, tried_ = false;
    UniqueModule module_;
    UniqueModule codecs_;  // none where GDI+ has codecs of its own
    ULONG_PTR token_ = 0;
    GdiPlusApi api_{};
};

// One owner of a GDI+ object, released by the API's own function.
class GpObject {
public:
    explicit GpObject(GpStatus(WINAPI* release)(void*)) : release_(release) {}
    GpObject(const GpObject&) = delete;
    GpObject& operator=(const GpObject&) = delete;
    ~GpObject() {
        if (p_) release_(p_);
    }
    void* get() const { return p_; }
    void** put() { return &p_; }

private:
    GpStatus(WINAPI* release_)(void*);
    void* p_ = nullptr;
};

// Draws `source` (w × h) over the whole of `target` with high-quality bicubic filtering; edges repeat mirrored
// so the rim keeps its colour instead of fading into transparency.
bool ScaleInto(const GdiPlusApi& gp, void* source, UINT w, UINT h, const Image& target) {
    GpObject bitmap(gp.disposeImage), graphics(gp.deleteGraphics), attributes(gp.disposeImageAttributes);
    if (gp.createBitmapFromScan0(target.width, target.height, target.width * 4, kPixelFormat32bppPARGB,
                                 static_cast<BYTE*>(target.bits), bitmap.put()) != kGpOk ||
        gp.getImageGraphicsContext(bitmap.get(), graphics.put()) != kGpOk ||
        gp.createImageAttributes(attributes.put()) != kGpOk)
        return false;
    gp.setCompositingMode(graphics.get(), kCompositingSourceCopy);
    gp.setInterpolationMode(graphics.get(), kInterpolationHighQualityBicubic);
    gp.setPixelOffsetMode(graphics.get(), kPixelOffsetHighQuality);
    gp.setImageAttributesWrapMode(attributes.get(), kWrapTileFlipXY, 0, FALSE);
    return gp.drawImageRectRectI(graphics.get(), source, 0, 0, target.width, target.height, 0, 0, static_cast<INT>(w),
                                 static_cast<INT>(h), kUnitPixel, attributes.get(), nullptr, nullptr) == kGpOk;
}

// Decodes `bytes`, an image drawn for `fromDpi`, into a premultiplied DIB for `dpi` (scaled by dpi / fromDpi, to the
// nearest pixel). False on failure.
bool Decode(const std::string& bytes, int fromDpi, int dpi, Image& out, UniqueGdiObject& owner) {
    const GdiPlusApi* gp = GdiPlus::Instance().Api();
    if (!gp || bytes.empty() || bytes.size() > SkinArchive::kMaxEntryBytes) return false;
    ComPtr<IStream> stream;
    *reinterpret_cast<IStream**>(stream.put_void()) =
        SHCreateMemStream(reinterpret_cast<const BYTE*>(bytes.data()), static_cast<UINT>(bytes.size()));
    GpObject source(gp->disposeImage);
    UINT w = 0, h = 0;
    if (!stream || gp->createBitmapFromStream(stream.get(), source.put()) != kGpOk ||
        gp->getImageWidth(source.get(), &w) != kGpOk || gp->getImageHeight(source.get(), &h) != kGpOk)
        return false;
    if (w == 0 || h == 0 || w > kMaxImageSide || h > kMaxImageSide) return false;
    int tw = static_cast<int>(w), th = static_cast<int>(h);
    if (dpi != fromDpi) {
        const auto scale = [&](int v) {
            return static_cast<int>(std::max(1LL, (static_cast<long long>(v) * dpi + fromDpi / 2) / fromDpi));
        };
        tw = scale(tw);
        th = scale(th);
    }
    if (static_cast<long long>(tw) * th > kMaxImagePixels) return false;
    Image image;
    image.width = tw;
    image.height = th;
    UniqueGdiObject bitmap(CreateDib32(tw, th, &image.bits));
    if (!bitmap) return false;
    image.bitmap = static_cast<HBITMAP>(bitmap.get());
    if (tw == static_cast<int>(w) && th == static_cast<int>(h)) {
        BitmapData data{};
        data.width = w;
        data.height = h;
        data.stride = tw * 4;
        data.pixelFormat = kPixelFormat32bppPARGB;
        data.scan0 = image.bits;
        const GpRect all{0, 0, tw, th};
        if (gp->bitmapLockBits(source.get(), &all, kLockRead | kLockUserBuffer, kPixelFormat32bppPARGB, &data) != kGpOk)
            return false;
        gp->bitmapUnlockBits(source.get(), &data);
    } else if (!ScaleInto(*gp, source.get(), w, h, image)) {
        return false;
    }
    out = image;
    owner = std::move(bitmap);
    return true;
}

// `source` stretched over the whole of `target`, bilinear in premultiplied space (pixel centres mapped onto each
// other, edges held): exact for ramps, smooth for any soft picture, and the same under every GDI+.
void StretchBilinear(const Image& source, const Image& target) {
    const auto* from = static_cast<const uint32_t*>(source.bits);
    auto* to = static_cast<uint32_t*>(target.bits);
    // Source position of a target pixel's centre, in 1/256 source pixels, held inside the image.
    const auto along = [](int i, int targetSide, int sourceSide) {
        const long long at = ((2LL * i + 1) * sourceSide * 256) / (2LL * targetSide) - 128;
        return static_cast<int>(std::clamp<long long>(at, 0, (sourceSide - 1) * 256LL));
    };
    // w of b in 1/256, two channels a multiply: each 8-bit lane's sum stays below 2^16
    const auto mix = [](uint32_t a, uint32_t b, uint32_t w) {
        const uint32_t rb = ((a & 0x00FF00FFu) * (256 - w) + (b & 0x00FF00FFu) * w + 0x00800080u) >> 8;
        const uint32_t ag = ((a >> 8) & 0x00FF00FFu) * (256 - w) + ((b >> 8) & 0x00FF00FFu) * w + 0x00800080u;
        return (rb & 0x00FF00FFu) | (ag & 0xFF00FF00u);
    };
    std::vector<int> columns(static_cast<size_t>(target.width));  // the same for every row
    for (int x = 0; x < target.width; ++x) columns[static_cast<size_t>(x)] = along(x, target.width, source.width);
    for (int y = 0; y < target.height; ++y) {
        const int sy = along(y, target.height, source.height);
        const int y0 = sy >> 8, y1 = std::min(y0 + 1, source.height - 1);
        const uint32_t* row0 = from + static_cast<size_t>(y0) * source.width;
        const uint32_t* row1 = from + static_cast<size_t>(y1) * source.width;
        for (int x = 0; x < target.width; ++x) {
            const int sx = columns[static_cast<size_t>(x)];
            const int x0 = sx >> 8, x1 = std::min(x0 + 1, source.width - 1);
            const uint32_t fx = static_cast<uint32_t>(sx & 0xFF), fy = static_cast<uint32_t>(sy & 0xFF);
            to[static_cast<size_t>(y) * target.width + x] =
                mix(mix(row0[x0], row0[x1], fx), mix(row1[x0], row1[x1], fx), fy);
        }
    }
}

}  // namespace

HBITMAP CreateDib32(int width, int height, void** bits) {
    *bits = nullptr;
    if (width <= 0 || height <= 0) return nullptr;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, bits, nullptr, 0);
    if (!bitmap) *bits = nullptr;
    return bitmap;
}

DecoderSession::DecoderSession() {
    GdiPlus::Instance().AddUser();
    try {
        start_ = std::thread([] { GdiPlus::Instance().Api(); });
    } catch (const std::system_error&) {
        // No thread: GDI+ starts on the first decode instead.
    }
}

DecoderSession::~DecoderSession() {
    if (start_.joinable()) start_.join();
    GdiPlus::Instance().RemoveUser();
}

ImageCache::ImageCache(SkinArchive& archive) : archive_(archive) {
    GdiPlus::Instance().AddUser();
    // Loading and starting GDI+ takes tens of milliseconds; the window is created meanwhile.
    try {
        if (!GdiPlus::Instance().Tried()) warmUp_ = std::thread([] { GdiPlus::Instance().Api(); });
    } catch (const std::system_error&) {
        // No thread: GDI+ starts on the first decode instead.
    }
}

ImageCache::~ImageCache() {
    if (warmUp_.joinable()) warmUp_.join();
    Clear();  // waits for a prefetch too
    GdiPlus::Instance().RemoveUser();
}

void ImageCache::Clear() {
    JoinPrefetch();
    slots_.clear();
    stretched_.clear();
}

void ImageCache::Prefetch(std::vector<std::string> paths, int dpi) {
    JoinPrefetch();
    prefetchDpi_ = dpi;
    try {
        prefetch_ = std::thread([this, paths = std::move(paths), dpi] {
            for (const std::string& path : paths)
                if (!path.empty()) prefetched_.emplace_back(path, Load(path, dpi, true));
        });
    } catch (const std::system_error&) {
        // No thread: the images are decoded when first drawn.
    }
}

void ImageCache::JoinPrefetch() {
    if (!prefetch_.joinable()) return;
    prefetch_.join();
    for (auto& [path, slot] : prefetched_) slots_[path].emplace(prefetchDpi_, std::move(slot));
    prefetched_.clear();
}

// The cached slot of (path, key), made by make(first: no slot of the path yet) when there is none; failures stay.
template <typename Key, typename Make>
const Image* ImageCache::Cached(std::map<std::string, std::map<Key, Slot>, std::less<>>& table, std::string_view path,
                                const Key& key, const Make& make) {
    if (path.empty()) return nullptr;
    JoinPrefetch();
    auto byPath = table.find(path);
    if (byPath == table.end()) byPath = table.emplace(std::string(path), std::map<Key, Slot>{}).first;
    auto slot = byPath->second.find(key);
    if (slot == byPath->second.end()) slot = byPath->second.emplace(key, make(byPath->second.empty())).first;
    return slot->second.ok ? &slot->second.image : nullptr;
}

const Image* ImageCache::Get(std::string_view path, int dpi) {
    // A path is traced once, not once per dpi.
    return Cached(slots_, path, dpi, [&](bool first) { return Load(path, dpi, first); });
}

const Image* ImageCache::GetStretched(std::string_view path, int width, int height) {
    if (width <= 0 || height <= 0) return nullptr;
    return Cached(stretched_, path, std::make_pair(width, height),
                  [&](bool) { return LoadStretched(path, width, height); });
}

ImageCache::Slot ImageCache::LoadStretched(std::string_view path, int width, int height) {
    Slot slot;
    if (static_cast<long long>(width) * height > kMaxImagePixels) return slot;
    const Image* source = Get(path, 96);  // decoded (or traced as missing) once, whatever the sizes asked for
    if (!source) return slot;
    UniqueGdiObject bitmap(CreateDib32(width, height, &slot.image.bits));
    if (!bitmap) return slot;
    slot.image.bitmap = static_cast<HBITMAP>(bitmap.get());
    slot.image.width = width;
    slot.image.height = height;
    StretchBilinear(*source, slot.image);
    slot.owner = std::move(bitmap);
    slot.ok = true;
    return slot;
}

ImageCache::Slot ImageCache::Load(std::string_view path, int dpi, bool trace) {
    Slot slot;
    std::string bytes;
    if (dpi != 96) {
        // The variant drawn for this dpi, else (above 96) the smallest drawn for a larger one, scaled down: sharper
        // than the 96-DPI image scaled up.
        std::vector<int> candidates = {dpi};
        for (int step : kVariantDpis)
            if (dpi > 96 && step > dpi) candidates.push_back(step);
        for (int from : candidates) {
            if (archive_.Read(DpiVariantPath(path, from), bytes) && Decode(bytes, from, dpi, slot.image, slot.owner)) {
                slot.ok = true;
                return slot;
            }
        }
    }
    const char* failure = nullptr;
    if (!archive_.Read(path, bytes))
        failure = "no entry";
    else if (!Decode(bytes, 96, dpi, slot.image, slot.owner))
        failure = "not a decodable image";
    slot.ok = failure == nullptr;
    if (failure && trace) DebugTrace(L"uikit: image: %hs %ls\r\n", failure, Utf8ToWide(path).c_str());
    return slot;
}

}  // namespace pym::uikit
