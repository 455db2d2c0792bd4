// Text the system hands out through caller-sized buffers, read whole.
#include "systemtext.h"

namespace pym {

std::wstring GrowingText(const std::function<DWORD(wchar_t* buffer, DWORD size)>& fill) {
    std::wstring text(MAX_PATH + 1, L'\0');
    for (;;) {
        const DWORD size = static_cast<DWORD>(text.size());
        const DWORD units = fill(text.data(), size);
        if (units == 0) return {};
        if (units < size) {
            text.resize(units);
            return text;
        }
        // Some calls say how much they need, others only that it did not fit.
        text.resize(units > size ? static_cast<size_t>(units) + 1 : text.size() * 2);
    }
}

std::wstring TempFolder() {
    return GrowingText([](wchar_t* buffer, DWORD size) { return GetTempPathW(size, buffer); });
}

std::wstring ModulePath(HMODULE module) {
    return GrowingText([module](wchar_t* buffer, DWORD size) { return GetModuleFileNameW(module, buffer, size); });
}

std::wstring ExpandedText(const std::wstring& text) {
    return GrowingText([&text](wchar_t* buffer, DWORD size) {
        // The count includes the terminator, also when it did not fit.
        const DWORD units = ExpandEnvironmentStringsW(text.c_str(), buffer, size);
        return units == 0 || units > size ? units : units - 1;
    });
}

}  // namespace pym
