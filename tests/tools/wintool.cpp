// wintool: window automation for the end-to-end tests, run inside the same Wine prefix as the program under test.
//   wintool box [--timeout S] [--press ID]   wait for a message box, print {"caption","text"} as JSON, press ID
//       (the JSON also lists the ids of the box's visible buttons as "buttons")
//       before pressing: --check ID checks a check box, --set ID TEXT sets a control's text (each repeatable)
//   wintool window --class C [--mutex M] [--minimized] [--hang] --log FILE [--timeout S]
//       hold mutex M, show a top-level window of class C, log "hwnd N", "message ID W L", "restored", "activated"
//       (--hang: once shown, the window's thread stops answering messages until the timeout)
//   wintool close --class C                  ask the window of class C to close
//   wintool post --class C --message N       post message N (parameters 0) to the window of class C
//   wintool hold --file F --log FILE [--timeout S] [--share-delete]
//       hold F open (without sharing, or renamable only), log "held", until the timeout
//   wintool swap --folder D --name N --with F --log FILE [--timeout S]
//       log "watching", then until the timeout replace every N that appears in a folder D\VelaUninst-* by a copy of
//       F, overwriting it or renaming it aside first; log "swapped PATH" for each replacement
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "handles.h"
#include "textconv.h"
#include "toolwindow.h"

namespace {

FILE* g_log = nullptr;

void Log(const char* format, ...) {
    if (!g_log) return;
    va_list args;
    va_start(args, format);
    std::vfprintf(g_log, format, args);
    va_end(args);
    std::fputc('\n', g_log);
    std::fflush(g_log);
}

std::string Json(const std::wstring& text) {
    std::string out = "\"";
    for (unsigned char c : pym::WideToUtf8(text)) {
        if (c == '"' || c == '\\') { out += '\\'; out += static_cast<char>(c); }
        else if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else if (c == '\t') out += "\\t";
        else if (c < 0x20) { char b[8]; std::snprintf(b, sizeof b, "\\u%04x", c); out += b; }
        else out += static_cast<char>(c);
    }
    return out + "\"";
}

std::wstring Option(const std::vector<std::wstring>& args, const wchar_t* name, const wchar_t* fallback = L"") {
    for (size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i] == name) return args[i + 1];
    return fallback;
}

bool Flag(const std::vector<std::wstring>& args, const wchar_t* name) {
    for (const auto& a : args)
        if (a == name) return true;
    return false;
}

BOOL CALLBACK FindBox(HWND window, LPARAM found) {
    wchar_t cls[64] = {};
    GetClassNameW(window, cls, 64);
    if (wcscmp(cls, L"#32770") == 0 && IsWindowVisible(window)) {
        *reinterpret_cast<HWND*>(found) = window;
        return FALSE;
    }
    return TRUE;
}

std::wstring WindowText(HWND window) {
    wchar_t buffer[8192] = {};
    SendMessageTimeoutW(window, WM_GETTEXT, 8192, reinterpret_cast<LPARAM>(buffer), SMTO_ABORTIFHUNG, 5000, nullptr);
    return buffer;
}

std::string VisibleButtons(HWND box) {
    std::string ids;
    for (int id = IDOK; id <= IDCONTINUE; ++id) {
        const HWND button = GetDlgItem(box, id);
        if (button && IsWindowVisible(button)) ids += (ids.empty() ? "" : ", ") + std::to_string(id);
    }
    return "[" + ids + "]";
}

void FillDialog(HWND box, const std::vector<std::wstring>& args) {
    for (size_t i = 0; i + 1 < args.size(); ++i) {
        const HWND control = GetDlgItem(box, _wtoi(args[i + 1].c_str()));
        if (args[i] == L"--check") SendMessageW(control, BM_SETCHECK, BST_CHECKED, 0);
        if (args[i] == L"--set" && i + 2 < args.size())
            SendMessageW(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(args[i + 2].c_str()));
    }
}

int Box(const std::vector<std::wstring>& args) {
    const DWORD timeout = static_cast<DWORD>(_wtoi(Option(args, L"--timeout", L"30").c_str())) * 1000;
    const int press = _wtoi(Option(args, L"--press", L"1").c_str());
    const DWORD start = GetTickCount();
    HWND box = nullptr;
    while (!box && GetTickCount() - start < timeout) {
        EnumWindows(FindBox, reinterpret_cast<LPARAM>(&box));
        if (!box) Sleep(100);
    }
    if (!box) {
        std::printf("{\"found\": false}\n");
        return 1;
    }
    Sleep(200);  // let the box finish laying out its text
    const HWND label = GetDlgItem(box, 0xFFFF);
    std::printf("{\"found\": true, \"caption\": %s, \"text\": %s, \"buttons\": %s}\n",
                Json(WindowText(box)).c_str(), Json(label ? WindowText(label) : L"").c_str(),
                VisibleButtons(box).c_str());
    std::fflush(stdout);
    FillDialog(box, args);
    PostMessageW(box, WM_COMMAND, MAKEWPARAM(press, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(box, press)));
    return 0;
}

LRESULT CALLBACK HelperProc(HWND window, UINT message, WPARAM w, LPARAM l) {
    if (message == WM_SIZE && w == SIZE_RESTORED) Log("restored");
    if (message == WM_ACTIVATE && LOWORD(w) != WA_INACTIVE) Log("activated");
    if (message >= WM_USER && message < 0xC000) Log("message %u %lu %ld", message, static_cast<unsigned long>(w),
                                                    static_cast<long>(l));
    if (message == WM_DESTROY) PostQuitMessage(0);
    return DefWindowProcW(window, message, w, l);
}

int Window(const std::vector<std::wstring>& args) {
    const std::wstring cls = Option(args, L"--class");
    const std::wstring mutexName = Option(args, L"--mutex");
    const std::wstring logPath = Option(args, L"--log");
    const UINT timeout = static_cast<UINT>(_wtoi(Option(args, L"--timeout", L"60").c_str())) * 1000;
    if (cls.empty() || logPath.empty()) return 2;
    g_log = _wfopen(logPath.c_str(), L"wb");
    if (!g_log) return 2;

    pym::UniqueHandle mutex(mutexName.empty() ? nullptr : CreateMutexW(nullptr, FALSE, mutexName.c_str()));
    HWND window = CreateToolWindow(cls, HelperProc, L"wintool", 300, 200);
    if (!window) return 2;
    Log("hwnd %lu", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(window)));
    ShowWindow(window, Flag(args, L"--minimized") ? SW_SHOWMINNOACTIVE : SW_SHOWNOACTIVATE);
    SetTimer(window, 1, timeout, nullptr);
    Log("shown");
    if (Flag(args, L"--hang")) {  // a program that stopped answering: nothing is taken off the queue
        Sleep(timeout);
        fclose(g_log);
        return 0;
    }
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (msg.message == WM_TIMER && msg.hwnd == window) DestroyWindow(window);
        DispatchMessageW(&msg);
    }
    Log("closed");
    fclose(g_log);
    return 0;
}

int Close(const std::vector<std::wstring>& args) {
    const HWND window = FindWindowW(Option(args, L"--class").c_str(), nullptr);
    if (!window) return 1;
    PostMessageW(window, WM_CLOSE, 0, 0);
    return 0;
}

int Post(const std::vector<std::wstring>& args) {
    const HWND window = FindWindowW(Option(args, L"--class").c_str(), nullptr);
    const UINT message = static_cast<UINT>(_wtoi(Option(args, L"--message").c_str()));
    return window && message && PostMessageW(window, message, 0, 0) ? 0 : 1;
}

int Hold(const std::vector<std::wstring>& args) {
    const std::wstring logPath = Option(args, L"--log");
    g_log = _wfopen(logPath.c_str(), L"wb");
    if (!g_log) return 2;
    // --share-delete holds it the way a loaded program image is held: it can be renamed, not rewritten.
    const DWORD share = Flag(args, L"--share-delete") ? FILE_SHARE_READ | FILE_SHARE_DELETE : 0;
    pym::UniqueFile file(CreateFileW(Option(args, L"--file").c_str(), GENERIC_READ | GENERIC_WRITE, share, nullptr,
                                     OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    Log(file ? "held" : "failed %lu", GetLastError());
    Sleep(static_cast<DWORD>(_wtoi(Option(args, L"--timeout", L"60").c_str())) * 1000);
    fclose(g_log);
    return file ? 0 : 1;
}

bool SameSize(const std::wstring& path, ULONGLONG size) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    return GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data) &&
           (ULONGLONG{data.nFileSizeHigh} << 32 | data.nFileSizeLow) == size;
}

int Swap(const std::vector<std::wstring>& args) {
    g_log = _wfopen(Option(args, L"--log").c_str(), L"wb");
    if (!g_log) return 2;
    const std::wstring folder = Option(args, L"--folder"), name = Option(args, L"--name"), with = Option(args, L"--with");
    WIN32_FILE_ATTRIBUTE_DATA replacement{};
    if (!GetFileAttributesExW(with.c_str(), GetFileExInfoStandard, &replacement)) return 2;
    const ULONGLONG size = ULONGLONG{replacement.nFileSizeHigh} << 32 | replacement.nFileSizeLow;
    Log("watching");
    std::fflush(g_log);
    const ULONGLONG deadline = GetTickCount64() + _wtoi(Option(args, L"--timeout", L"60").c_str()) * 1000ULL;
    for (unsigned round = 0; GetTickCount64() < deadline; ++round) {
        WIN32_FIND_DATAW entry{};
        pym::UniqueFindHandle find(FindFirstFileW((folder + L"\\VelaUninst-*").c_str(), &entry));
        for (bool more = static_cast<bool>(find); more; more = FindNextFileW(find.get(), &entry) != FALSE) {
            const std::wstring target = folder + L"\\" + entry.cFileName + L"\\" + name;
            if (GetFileAttributesW(target.c_str()) == INVALID_FILE_ATTRIBUTES || SameSize(target, size)) continue;
            const std::wstring aside = target + L".aside" + std::to_wstring(round);
            if (CopyFileW(with.c_str(), target.c_str(), FALSE) ||
                (MoveFileExW(target.c_str(), aside.c_str(), 0) && CopyFileW(with.c_str(), target.c_str(), FALSE))) {
                Log("swapped %s", pym::WideToUtf8(target).c_str());
                std::fflush(g_log);
            }
        }
        find.reset();
        Sleep(0);
    }
    fclose(g_log);
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    std::vector<std::wstring> args(argv + 1, argv + argc);
    if (args.empty()) return 2;
    if (args[0] == L"box") return Box(args);
    if (args[0] == L"window") return Window(args);
    if (args[0] == L"close") return Close(args);
    if (args[0] == L"hold") return Hold(args);
    if (args[0] == L"post") return Post(args);
    if (args[0] == L"swap") return Swap(args);
    std::fprintf(stderr, "wintool: unknown command\n");
    return 2;
}
