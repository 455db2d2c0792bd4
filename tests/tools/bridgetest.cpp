// bridgetest.dll: exports of both calling conventions, with undecorated names, for the script call bridge tests.
#include <windows.h>

#include <cstdint>

namespace {
LONG g_calls = 0;
}

extern "C" {

// stdcall (the callee removes its arguments).
__declspec(dllexport) uint32_t WINAPI ReturnTwo() { return 2; }
__declspec(dllexport) uint32_t WINAPI ReturnAllOnes() { return 0xFFFFFFFFu; }
__declspec(dllexport) const wchar_t* WINAPI ReturnNullText() { return nullptr; }
__declspec(dllexport) const char* WINAPI EchoAnsi(const char* text) { return text; }
__declspec(dllexport) const wchar_t* WINAPI EchoWide(const wchar_t* text) { return text; }
__declspec(dllexport) void* WINAPI EchoPointer(void* p) { return p; }
// Lengths in units, so a test sees whether it was given UTF-16 or bytes.
__declspec(dllexport) int WINAPI WideUnits(const wchar_t* text) { return text ? lstrlenW(text) : -1; }
__declspec(dllexport) int WINAPI ByteUnits(const char* text) { return text ? lstrlenA(text) : -1; }
__declspec(dllexport) uint32_t WINAPI ReadUInt32(const uint32_t* at) { return *at; }
// Writes value to *out and sets the thread's last error to error.
__declspec(dllexport) BOOL WINAPI Store(uint32_t* out, uint32_t value, DWORD error) {
    *out = value;
    SetLastError(error);
    return TRUE;
}
// Digits of its three arguments: 1, 2, 3 gives 123.
__declspec(dllexport) int WINAPI Digits3(int a, int b, int c) { return a * 100 + b * 10 + c; }
// Counts its calls, to show which calls never happened.
__declspec(dllexport) LONG WINAPI CountCall(int) { return InterlockedIncrement(&g_calls); }
__declspec(dllexport) LONG WINAPI Calls() { return g_calls; }

// cdecl (the caller removes the arguments).
__declspec(dllexport) int __cdecl CdeclDigits3(int a, int b, int c) { return a * 100 + b * 10 + c; }
__declspec(dllexport) uint32_t __cdecl CdeclSum(uint32_t a, uint32_t b) { return a + b; }
}
