// VelaWallPaper.exe: the demo application the installer carries; one window, a life log and a saved state.
#include <windows.h>
#include <shlobj.h>

#include <cstdio>
#include <ctime>
#include <vector>
#include <string>

#include "commandline.h"
#include "handles.h"
#include "protocol.h"
#include "textconv.h"

namespace {

constexpr const wchar_t* kWindowClass = PYM_APP_WINDOW_CLASS;
constexpr wchar_t kTitle[] = L"Vela\x58c1\x7eb8";  // "Vela" + "wallpaper" in Chinese
constexpr wchar_t kInstanceMutex[] = L"Local\\VelaWallpaper.Instance";
constexpr UINT kSaveAndExit = pym::protocol::kMsgSaveAndExit;  // posted by the installer before it replaces the files
constexpr UINT kShowYourself = WM_APP + 1;                     // sent on by a second start
constexpr int kIconId = 1;

std::wstring g_stateFolder;
std::wstring g_args;

// %LOCALAPPDATA%\Quorvex\VelaWallPaper, made when missing.
std::wstring StateFolder() {
    wchar_t base[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, base))) return {};
    const std::wstring folder = std::wstring(base) + L"\\Quorvex\\VelaWallPaper";
    SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
    return folder;
}

void WriteText(const std::wstring& path, const wchar_t* mode, const std::wstring& text) {
    if (FILE* file = _wfopen(path.c_str(), mode)) {
        const std::string bytes = pym::WideToUtf8(text);
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
    }
}

void LogLine(const std::wstring& line) {
    if (!g_stateFolder.empty()) WriteText(g_stateFolder + L"\\app.log", L"ab", line + L"\n");
}

// state.ini is replaced in one step, so a reader sees the old state or the new one.
void SaveState() {
    if (g_stateFolder.empty()) return;
    wchar_t stamp[32] = {};
    const std::time_t now = std::time(nullptr);
    std::tm utc = {};
    gmtime_s(&utc, &now);
    std::wcsftime(stamp, 32, L"%Y-%m-%dT%H:%M:%SZ", &utc);
    const std::wstring target = g_stateFolder + L"\\state.ini";
    const std::wstring partial = target + L".part";
    WriteText(partial, L"wb", L"[state]\nlast_args=" + g_args + L"\nsaved=" + stamp + L"\n");
    MoveFileExW(partial.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING);
}

void Activate(HWND window) {
    ShowWindow(window, IsIconic(window) ? SW_RESTORE : SW_SHOW);
    SetForegroundWindow(window);
}

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case kSaveAndExit:
            SaveState();
            LogLine(L"saved 3023");
            DestroyWindow(window);
            return 0;
        case kShowYourself:
            Activate(window);
            LogLine(L"activated");
            return 0;
        case WM_CLOSE:  // a polite close (the user, or an installer ending the program for an upgrade) keeps the state
            SaveState();
            LogLine(L"closed");
            DestroyWindow(window);
            return 0;
        case WM_ENDSESSION:
            if (wParam) {
                SaveState();
                LogLine(L"session ended");
            }
            return 0;
        case WM_DESTROY: PostQuitMessage(0); return 0;
        default: return DefWindowProcW(window, message, wParam, lParam);
    }
}

// The arguments after the program name, joined by single spaces; whether this is a start with Windows.
bool ReadArguments() {
    const std::vector<std::wstring> argv = pym::SplitCommandLine(GetCommandLineW());
    bool startup = false;
    for (size_t i = 1; i < argv.size(); ++i) {
        g_args += (i > 1 ? L" " : L"") + argv[i];
        if (_wcsicmp(argv[i].c_str(), L"/startup") == 0) startup = true;
    }
    return startup;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    const bool startup = ReadArguments();
    // Default security: another account cannot take the name over or hold it open for us.
    const pym::UniqueHandle mutex(CreateMutexW(nullptr, FALSE, kInstanceMutex));
    const DWORD error = GetLastError();
    if (mutex ? error == ERROR_ALREADY_EXISTS : error == ERROR_ACCESS_DENIED) {
        // Another copy runs (a name we may not open is held by it too): bring its window up.
        if (const HWND first = FindWindowW(kWindowClass, nullptr)) {
            DWORD pid = 0;
            GetWindowThreadProcessId(first, &pid);
            AllowSetForegroundWindow(pid);
            PostMessageW(first, kShowYourself, 0, 0);
        }
        return 0;
    }

    g_stateFolder = StateFolder();
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = WindowProc;
    wc.hInstance = instance;
    wc.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(kIconId));
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = kWindowClass;
    if (!RegisterClassExW(&wc)) return 1;
    const HWND window = CreateWindowExW(0, kWindowClass, kTitle, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT, 640,
                                        400, nullptr, nullptr, instance, nullptr);
    if (!window) return 1;
    // Logged once the window exists, so whoever reads the line can reach the window.
    LogLine(g_args.empty() ? L"started" : L"started " + g_args);
    // A start with Windows stays out of sight until the user asks for the window.
    if (!startup) ShowWindow(window, SW_SHOWNORMAL);

    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return static_cast<int>(msg.wParam);
}
