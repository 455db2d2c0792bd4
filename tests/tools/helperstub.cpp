// helperstub.dll: stands in for the payload's func_helper.dll in the uninstall tests; logs what it is given.
#include <windows.h>

#include <cstdio>
#include <string>

#include "textconv.h"

namespace {

// One UTF-8 line to the file named by PYM_HELPER_LOG, when the test set it.
void Log(const std::wstring& line) {
    wchar_t path[MAX_PATH] = {};
    if (GetEnvironmentVariableW(L"PYM_HELPER_LOG", path, MAX_PATH) == 0) return;
    if (FILE* f = _wfopen(path, L"ab")) {
        const std::string text = pym::WideToUtf8(line) + "\n";
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
}

}  // namespace

extern "C" __declspec(dllexport) void WINAPI UnpinFromTaskbar(const wchar_t* link) {
    Log(std::wstring(L"UnpinFromTaskbar ") + (link ? link : L"(null)"));
}
