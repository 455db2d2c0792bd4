// testcom.dll: a stand-in COM server whose (un)registration really writes and removes its class key under HKCR.
#include <windows.h>

namespace {

constexpr wchar_t kClassKey[] = L"CLSID\\{6B1F5C3E-2A47-4D8B-9E10-5C7A3F2D8B41}";
HMODULE g_module = nullptr;

HRESULT SetDefault(const wchar_t* subkey, const wchar_t* text) {
    HKEY key = nullptr;
    LONG status = RegCreateKeyExW(HKEY_CLASSES_ROOT, subkey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr);
    if (status == ERROR_SUCCESS) {
        status = RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                                static_cast<DWORD>((lstrlenW(text) + 1) * sizeof(wchar_t)));
        RegCloseKey(key);
    }
    return HRESULT_FROM_WIN32(status);
}

}  // namespace

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) g_module = instance;
    return TRUE;
}

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE DllRegisterServer() {
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(g_module, path, MAX_PATH);
    wchar_t server[128] = {};
    lstrcpyW(server, kClassKey);
    lstrcatW(server, L"\\InprocServer32");
    const HRESULT result = SetDefault(kClassKey, L"PymInstaller test component");
    return FAILED(result) ? result : SetDefault(server, path);
}

// Fails when the class is not registered, so a caller's result can be seen to follow the export's.
extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE DllUnregisterServer() {
    return HRESULT_FROM_WIN32(RegDeleteTreeW(HKEY_CLASSES_ROOT, kClassKey));
}
