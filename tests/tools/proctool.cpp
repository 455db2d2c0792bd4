// proctool: a program for the process, shell and service tests, run inside the Wine machine.
//   proctool marker --file F [--delay MS] [args...]   after MS ms write "cmd=<command line>", "show=<N>",
//                                                     "dir=<current folder>", "parent=<starter's exe name>" to F
//                                                     (UTF-8)
//   proctool sleep --timeout S                         just run for S seconds
//   proctool window --class C --log F [--ignore-close] [--timeout S]
//       a top-level window of class C; logs "pid <id>", "shown", "syscommand <wParam>", "close"; a polite close exits with 7
//   proctool lnk --file LNK --out F                    write "path=", "args=", "desc=", "dir=" of a shell link
//   proctool service --log F [--fail-start]            a service: logs "start"/"stop"; --fail-start stops at once
//   copied as explorer.exe it stands in for the shell: writes the marker fields to C:\explorer.txt
#include <windows.h>
#include <shlobj.h>
#include <tlhelp32.h>

#include <cstdio>
#include <string>
#include <vector>

#include "handles.h"
#include "textconv.h"
#include "toolwindow.h"

namespace {

std::vector<std::wstring> g_args;
bool g_ignoreClose = false;
std::wstring g_log;

std::wstring Option(const wchar_t* name, const wchar_t* fallback = L"") {
    for (size_t i = 0; i + 1 < g_args.size(); ++i)
        if (g_args[i] == name) return g_args[i + 1];
    return fallback;
}

bool Flag(const wchar_t* name) {
    for (const auto& a : g_args)
        if (a == name) return true;
    return false;
}

// Appends UTF-8 lines to a file, flushed at once so another process can follow it.
void Append(const std::wstring& path, const std::wstring& text) {
    if (FILE* f = _wfopen(path.c_str(), L"ab")) {
        const std::string line = pym::WideToUtf8(text) + "\n";
        std::fwrite(line.data(), 1, line.size(), f);
        std::fclose(f);
    }
}

// The executable name of the process that started this one (empty when it has ended).
std::wstring ParentName() {
    const pym::UniqueFile snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof entry;
    DWORD parent = 0;
    std::vector<PROCESSENTRY32W> entries;
    for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry)) {
        entries.push_back(entry);
        if (entry.th32ProcessID == GetCurrentProcessId()) parent = entry.th32ParentProcessID;
    }
    for (const PROCESSENTRY32W& e : entries)
        if (parent && e.th32ProcessID == parent) return e.szExeFile;
    return {};
}

int Marker(const std::wstring& file) {
    Sleep(static_cast<DWORD>(_wtoi(Option(L"--delay", L"0").c_str())));
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    GetStartupInfoW(&startup);
    const int show = (startup.dwFlags & STARTF_USESHOWWINDOW) ? startup.wShowWindow : -1;
    wchar_t folder[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, folder);
    const std::wstring partial = file + L".part";
    DeleteFileW(partial.c_str());
    Append(partial, std::wstring(L"cmd=") + GetCommandLineW());
    Append(partial, L"show=" + std::to_wstring(show));
    Append(partial, std::wstring(L"dir=") + folder);
    Append(partial, L"parent=" + ParentName());
    // Appears complete or not at all.
    return MoveFileExW(partial.c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING) ? 0 : 1;
}

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_SYSCOMMAND:
            if ((wParam & 0xFFF0) == SC_CLOSE) {
                Append(g_log, L"syscommand " + std::to_wstring(wParam));
                if (g_ignoreClose) return 0;
            }
            break;
        case WM_CLOSE:
            Append(g_log, L"close");
            if (g_ignoreClose) return 0;
            break;
        case WM_DESTROY: PostQuitMessage(7); return 0;
        default: break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

int Window() {
    g_log = Option(L"--log");
    g_ignoreClose = Flag(L"--ignore-close");
    const std::wstring cls = Option(L"--class");
    HWND window = CreateToolWindow(cls, WindowProc, L"proctool", 200, 100);
    if (!window) return 2;
    ShowWindow(window, SW_SHOWNOACTIVATE);
    SetTimer(nullptr, 0, static_cast<UINT>(_wtoi(Option(L"--timeout", L"60").c_str())) * 1000, nullptr);
    Append(g_log, L"pid " + std::to_wstring(GetCurrentProcessId()));
    Append(g_log, L"shown");
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (msg.message == WM_TIMER && !msg.hwnd) return 3;  // nobody ended it
        DispatchMessageW(&msg);
    }
    return static_cast<int>(msg.wParam);
}

int Link() {
    const pym::ComApartment com;
    pym::ComPtr<IShellLinkW> link;
    pym::ComPtr<IPersistFile> file;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_ALL, IID_IShellLinkW, link.put_void())) ||
        FAILED(link->QueryInterface(IID_IPersistFile, file.put_void())) ||
        FAILED(file->Load(Option(L"--file").c_str(), STGM_READ)))
        return 2;
    wchar_t path[MAX_PATH] = {}, args[1024] = {}, desc[1024] = {}, dir[MAX_PATH] = {};
    link->GetPath(path, MAX_PATH, nullptr, SLGP_RAWPATH);
    link->GetArguments(args, 1024);
    link->GetDescription(desc, 1024);
    link->GetWorkingDirectory(dir, MAX_PATH);
    const std::wstring out = Option(L"--out");
    DeleteFileW(out.c_str());
    Append(out, std::wstring(L"path=") + path);
    Append(out, std::wstring(L"args=") + args);
    Append(out, std::wstring(L"desc=") + desc);
    Append(out, std::wstring(L"dir=") + dir);
    return 0;
}

SERVICE_STATUS_HANDLE g_status = nullptr;
HANDLE g_stop = nullptr;

void Report(DWORD state, DWORD waitHint = 0) {
    SERVICE_STATUS status = {};
    status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    status.dwCurrentState = state;
    status.dwControlsAccepted = state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP : 0;
    status.dwWaitHint = waitHint;
    SetServiceStatus(g_status, &status);
}

DWORD WINAPI ServiceControl(DWORD control, DWORD, void*, void*) {
    if (control == SERVICE_CONTROL_STOP) {
        Report(SERVICE_STOP_PENDING, 200);
        SetEvent(g_stop);
    }
    return NO_ERROR;
}

void WINAPI ServiceMain(DWORD argc, wchar_t** argv) {
    g_status = RegisterServiceCtrlHandlerExW(argc > 0 ? argv[0] : L"", ServiceControl, nullptr);
    Report(SERVICE_START_PENDING, 200);
    Sleep(300);
    if (Flag(L"--fail-start")) {
        Append(Option(L"--log"), L"failed");
        Report(SERVICE_STOPPED);
        return;
    }
    g_stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    Append(Option(L"--log"), L"start");
    Report(SERVICE_RUNNING);
    WaitForSingleObject(g_stop, INFINITE);
    Append(Option(L"--log"), L"stop");
    Report(SERVICE_STOPPED);
}

int Service() {
    wchar_t name[] = L"";
    SERVICE_TABLE_ENTRYW table[] = {{name, ServiceMain}, {nullptr, nullptr}};
    return StartServiceCtrlDispatcherW(table) ? 0 : 2;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    g_args.assign(argv + 1, argv + argc);
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    const wchar_t* slash = wcsrchr(self, L'\\');
    if (_wcsicmp(slash ? slash + 1 : self, L"explorer.exe") == 0) return Marker(L"C:\\explorer.txt");
    if (g_args.empty()) return 2;
    if (g_args[0] == L"marker") return Marker(Option(L"--file"));
    if (g_args[0] == L"sleep") {
        Sleep(static_cast<DWORD>(_wtoi(Option(L"--timeout", L"60").c_str())) * 1000);
        return 0;
    }
    if (g_args[0] == L"window") return Window();
    if (g_args[0] == L"lnk") return Link();
    if (g_args[0] == L"service") return Service();
    return 2;
}
