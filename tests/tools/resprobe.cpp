// resprobe.exe: reads another file's resources through the system's own readers, one output line per query (UTF-8).
//   resprobe.exe FILE [res TYPE NAME]... [ver KEY]... [fixed] [icons]
// res: FindResourceW/LoadResource/SizeofResource of the file loaded as an image resource ("#16" names id 16), the
// bytes in hex; ver: VerQueryValueW of the string in the block the file's first translation names; fixed: the file
// and product versions; icons: ExtractIconExW's count and the first large icon's width and height.
#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "handles.h"
#include "textconv.h"

namespace {

// Tells UniqueResource which value means "no icon" and how to release one. ExtractIconExW hands
// its icons to the caller, who must destroy them.
struct IconTraits {
    static HICON Invalid() noexcept { return nullptr; }
    static void Close(HICON icon) noexcept { ::DestroyIcon(icon); }
};
using UniqueIcon = pym::UniqueResource<HICON, IconTraits>;

// Writes the bytes straight to the standard output handle, so the C runtime neither translates the
// newlines nor converts the UTF-8.
void WriteOut(const std::string& text) {
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

// Two lowercase digits per byte, high half first: the bytes 01 4F give "014f", and a size of 0
// gives an empty text.
std::string Hex(const BYTE* data, DWORD size) {
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    for (DWORD i = 0; i < size; ++i) {
        text.push_back(kDigits[data[i] >> 4]);
        text.push_back(kDigits[data[i] & 15]);
    }
    return text;
}

// Takes the type before the name, as the command line does, while FindResourceW wants the name
// first. Failures come back as text, so they land in the query's output line.
std::string Resource(HMODULE module, const std::wstring& type, const std::wstring& name) {
    HRSRC found = FindResourceW(module, name.c_str(), type.c_str());
    if (!found) return "missing (error " + std::to_string(GetLastError()) + ")";
    HGLOBAL loaded = LoadResource(module, found);  // a module's resource needs no freeing
    const DWORD size = SizeofResource(module, found);
    const void* data = loaded ? LockResource(loaded) : nullptr;
    if (!data) return "unloadable";
    // The size is decimal and the bytes follow: three bytes 01 02 FF give "3 0102ff".
    return std::to_string(size) + " " + Hex(static_cast<const BYTE*>(data), size);
}

// The block must not be empty; wmain checks that. VerQueryValueW returns pointers into the block,
// so the value is copied out before returning.
std::string Version(const std::vector<BYTE>& block, const std::wstring& key) {
    void* value = nullptr;
    UINT length = 0;
    // This length counts bytes: one translation is two WORDs, a language and a code page, hence at
    // least 4.
    if (!VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", &value, &length) || length < 4) {
        return "no translation";
    }
    const WORD* translation = static_cast<const WORD*>(value);
    wchar_t path[64];
    // Language 0x0409 with code page 0x04B0 gives "\StringFileInfo\040904b0\", to which the key is
    // added.
    swprintf(path, 64, L"\\StringFileInfo\\%04x%04x\\", translation[0], translation[1]);
    if (!VerQueryValueW(block.data(), (path + key).c_str(), &value, &length)) return "missing";
    // For a string the length counts characters with the closing null, so "1.0" reports 4 and 3
    // are kept. The test for 0 stops the unsigned subtraction from wrapping.
    return pym::WideToUtf8(std::wstring(static_cast<const wchar_t*>(value), length ? length - 1 : 0));
}

std::string Fixed(const std::vector<BYTE>& block) {
    void* value = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(block.data(), L"\\", &value, &length) || length < sizeof(VS_FIXEDFILEINFO)) return "missing";
    const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
    auto dotted = [](DWORD high, DWORD low) {
        return std::to_string(HIWORD(high)) + "." + std::to_string(LOWORD(high)) + "." + std::to_string(HIWORD(low)) +
               "." + std::to_string(LOWORD(low));
    };
    return dotted(fixed->dwFileVersionMS, fixed->dwFileVersionLS) + " " +
           dotted(fixed->dwProductVersionMS, fixed->dwProductVersionLS);
}

std::string Icons(const std::wstring& file) {
    // Index -1 with no output arrays only counts the icons and extracts none.
    const UINT count = ExtractIconExW(file.c_str(), -1, nullptr, nullptr, 0);
    UniqueIcon icon;
    if (count == 0 || ExtractIconExW(file.c_str(), 0, icon.put(), nullptr, 1) == 0 || !icon) {
        return std::to_string(count) + " none";
    }
    ICONINFO info{};
    if (!GetIconInfo(icon.get(), &info)) return std::to_string(count) + " no-info";
    // GetIconInfo creates both bitmaps for the caller, so they are owned here and deleted on
    // return.
    const pym::UniqueGdiObject color(info.hbmColor), mask(info.hbmMask);
    BITMAP bitmap{};
    // An icon without a colour bitmap is measured by its mask.
    GetObjectW(color ? color.get() : mask.get(), sizeof(bitmap), &bitmap);
    return std::to_string(count) + " " + std::to_string(bitmap.bmWidth) + "x" + std::to_string(bitmap.bmHeight);
}

}  // namespace

// Exits with 2 without a file and 1 when it cannot be loaded; a query that fails still leaves 0
// and shows only in its line.
int wmain(int argc, wchar_t** argv) {
    if (argc < 2) return 2;
    const std::wstring file = argv[1];
    // Mapped as data, so the file's DllMain does not run and its imports are not resolved.
    const pym::UniqueModule module(
        LoadLibraryExW(file.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE));
    if (!module) {
        WriteOut("cannot load (error " + std::to_string(GetLastError()) + ")\n");
        return 1;
    }
    // Read once for all queries; an empty block stands for "no version".
    std::vector<BYTE> block;
    DWORD handle = 0;
    if (const DWORD size = GetFileVersionInfoSizeW(file.c_str(), &handle)) {
        block.assign(size, 0);
        if (!GetFileVersionInfoW(file.c_str(), 0, size, block.data())) block.clear();
    }
    for (int i = 2; i < argc; ++i) {
        const std::wstring query = argv[i];
        std::string answer;
        // A query short of operands falls through to the last branch: a closing "res 16" prints
        // "unknown query res", then "unknown query 16".
        if (query == L"res" && i + 2 < argc) {
            answer = "res " + pym::WideToUtf8(argv[i + 1]) + " " + pym::WideToUtf8(argv[i + 2]) + " " +
                     Resource(module.get(), argv[i + 1], argv[i + 2]);
            i += 2;
        } else if (query == L"ver" && i + 1 < argc) {
            answer = "ver " + pym::WideToUtf8(argv[i + 1]) + " " +
                     (block.empty() ? "no version" : Version(block, argv[i + 1]));
            i += 1;
        } else if (query == L"fixed") {
            answer = "fixed " + (block.empty() ? std::string("no version") : Fixed(block));
        } else if (query == L"icons") {
            answer = "icons " + Icons(file);
        } else {
            answer = "unknown query " + pym::WideToUtf8(query);
        }
        WriteOut(answer + "\n");
    }
    return 0;
}
