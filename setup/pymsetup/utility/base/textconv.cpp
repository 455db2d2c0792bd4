// Text conversion between UTF-16, UTF-8 and the thread's ANSI code page through the system converters.
#include "textconv.h"

#include <windows.h>

namespace pym {
namespace {

// Both converters call the system twice, first to measure and then to fill a string of exactly
// that size. Empty input and a failed measurement both give an empty string, so callers cannot
// tell them apart.
std::wstring ToWide(UINT codePage, std::string_view text) {
    if (text.empty()) return {};
    const int size = static_cast<int>(text.size());
    // The explicit length means no terminator is needed or counted: four bytes holding two Chinese
    // characters in code page 936 measure as 2.
    const int units = MultiByteToWideChar(codePage, 0, text.data(), size, nullptr, 0);
    if (units <= 0) return {};
    std::wstring out(static_cast<size_t>(units), L'\0');
    MultiByteToWideChar(codePage, 0, text.data(), size, out.data(), units);
    return out;
}

std::string ToNarrow(UINT codePage, std::wstring_view text) {
    if (text.empty()) return {};
    const int size = static_cast<int>(text.size());
    // The last two arguments must be null for CP_UTF8, or the call fails.
    const int bytes = WideCharToMultiByte(codePage, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return {};
    std::string out(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(codePage, 0, text.data(), size, out.data(), bytes, nullptr, nullptr);
    return out;
}

}  // namespace

std::wstring Utf8ToWide(std::string_view text) { return ToWide(CP_UTF8, text); }
std::string WideToUtf8(std::wstring_view text) { return ToNarrow(CP_UTF8, text); }
std::wstring AnsiToWide(std::string_view text) { return ToWide(CP_THREAD_ACP, text); }
std::string WideToAnsi(std::wstring_view text) { return ToNarrow(CP_THREAD_ACP, text); }

}  // namespace pym
