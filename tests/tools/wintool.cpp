// wintool: window automation for the end-to-end tests, run inside the same Wine prefix as the program under test.
//   wintool box [--timeout S] [--press ID]   wait for a message box, print {"caption","text","owner"} as JSON
//                                            (owner: the owner window's class), press ID
//       (the JSON also lists the ids of the box's visible buttons as "buttons" and the screen rectangle of its icon
//       as "icon", null without one, and its window and extended styles as "style" and "exstyle"; --press 0 leaves
//       the box open)
//       before pressing: --check ID checks a check box, --set ID TEXT sets a control's text (each repeatable)
//   wintool window --class C [--mutex M] [--minimized] [--hang] [--color RRGGBB] --log FILE [--timeout S]
//       hold mutex M, show a top-level window of class C, log "hwnd N", "message ID W L", "restored", "activated"
//       (--hang: once shown, the window's thread stops answering messages until the timeout; --color: its client
//       area is painted in that colour)
//   wintool fakeprobe --class C --log FILE [...]   the same window answering the toolkit's query message with
//       fixed replies (controls "fastbtn" and "progress", the window itself) and logging "down X Y", "up X Y"
//       (screen points of the left button) and "key VK"
//   wintool query CLASS COMMAND...           send the toolkit's query message to the window of class C (waiting
//       up to 10 s for it), print the reply line as UTF-8; exit 1 when the window is missing or did not answer
//   wintool acc CLASS                        the client area's accessibility children of the window of class C (waiting
//       up to 10 s for it), as a screen reader reads them: one line per child, "id=N  role=R  left=..  top=..
//       right=..  bottom=..  name=TEXT" (TAB between the fields, the name last); exit 1 without the window or object
//   wintool close --class C                  ask the window of class C to close
//   wintool post --class C --message N       post message N (parameters 0) to the window of class C
//   wintool setting --spi N                  tell every top-level window that system setting N changed, as the
//       system does (WM_SETTINGCHANGE sent to all, wParam N; e.g. 67, SPI_SETHIGHCONTRAST)
//   wintool hold --file F --log FILE [--timeout S] [--share-delete]
//       hold F open (without sharing, or renamable only), log "held", until the timeout
//   wintool swap --folder D --name N --with F --log FILE [--timeout S]
//       log "watching", then until the timeout replace every N that appears in a folder D\VelaUninst-* by a copy of
//       F, overwriting it or renaming it aside first; log "swapped PATH" for each replacement
#include <windows.h>
#include <oleacc.h>
#include <windowsx.h>

#include <cstdarg>
#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "dllsearch.h"
#include "getproc.h"
#include "handles.h"
#include "textconv.h"
#include "toolwindow.h"

namespace {

FILE* g_log = nullptr;

// The read-only query message of toolkit windows in test builds: WM_COPYDATA with these tags, the client's window
// in wParam, UTF-16 text without terminator; the answer comes back the same way before SendMessage returns.
constexpr ULONG_PTR kQueryTag = 0x50594D51;
constexpr ULONG_PTR kReplyTag = 0x50594D52;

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
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\t')
            out += "\\t";
        else if (c < 0x20) {
            char b[8];
            std::snprintf(b, sizeof b, "\\u%04x", c);
            out += b;
        } else
            out += static_cast<char>(c);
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

BOOL CALLBACK FindIcon(HWND child, LPARAM found) {
    wchar_t cls[64] = {};
    GetClassNameW(child, cls, 64);
    if (_wcsicmp(cls, L"Static") == 0 && IsWindowVisible(child) &&
        (GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) {
        *reinterpret_cast<HWND*>(found) = child;
        return FALSE;
    }
    return TRUE;
}

std::string IconRect(HWND box) {
    HWND icon = nullptr;
    EnumChildWindows(box, FindIcon, reinterpret_cast<LPARAM>(&icon));
    RECT r{};
    if (!icon || !GetWindowRect(icon, &r)) return "null";
    char text[64];
    std::snprintf(text, sizeof text, "[%ld, %ld, %ld, %ld]", r.left, r.top, r.right, r.bottom);
    return text;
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
    wchar_t ownerClass[256] = {};
    if (const HWND owner = GetWindow(box, GW_OWNER)) GetClassNameW(owner, ownerClass, 256);
    std::printf(
        "{\"found\": true, \"caption\": %s, \"text\": %s, \"buttons\": %s, \"icon\": %s, \"owner\": %s, "
        "\"style\": %lu, \"exstyle\": %lu}\n",
        Json(WindowText(box)).c_str(), Json(label ? WindowText(label) : L"").c_str(), VisibleButtons(box).c_str(),
        IconRect(box).c_str(), Json(ownerClass).c_str(), static_cast<unsigned long>(GetWindowLongW(box, GWL_STYLE)),
        static_cast<unsigned long>(GetWindowLongW(box, GWL_EXSTYLE)));
    std::fflush(stdout);
    FillDialog(box, args);
    if (press == 0) return 0;
    PostMessageW(box, WM_COMMAND, MAKEWPARAM(press, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(box, press)));
    return 0;
}

bool SendText(HWND to, HWND from, ULONG_PTR tag, const std::wstring& text, DWORD_PTR* result) {
    COPYDATASTRUCT data{tag, static_cast<DWORD>(text.size() * sizeof(wchar_t)), const_cast<wchar_t*>(text.data())};
    return SendMessageTimeoutW(to, WM_COPYDATA, reinterpret_cast<WPARAM>(from), reinterpret_cast<LPARAM>(&data),
                               SMTO_NORMAL, 10000, result) != 0;
}

std::wstring CopiedText(LPARAM l, ULONG_PTR tag) {
    const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(l);
    if (!data || data->dwData != tag || !data->lpData) return L"";
    return std::wstring(static_cast<const wchar_t*>(data->lpData), data->cbData / sizeof(wchar_t));
}

std::wstring Format(const wchar_t* format, ...) {
    wchar_t buffer[1024];
    va_list args;
    va_start(args, format);
    _vsnwprintf(buffer, 1024, format, args);
    va_end(args);
    buffer[1023] = 0;
    return buffer;
}

struct FakeControl {
    const wchar_t* name;
    const wchar_t* cls;
    RECT rect;  // client coordinates
    int value;
    const wchar_t* text;
};
const FakeControl kFakeControls[] = {
    {L"fastbtn", L"ButtonUI", {20, 20, 140, 56}, 0, L"\u5FEB\u901F\u5B89\u88C5"},  // 快速安装
    {L"progress", L"ProgressUI", {20, 80, 260, 92}, 40, L""},
};

// What a toolkit window would answer, from a fixed table; empty for a command it does not know.
std::wstring FakeReply(HWND window, const std::wstring& command) {
    if (command == L"window") {
        RECT r;
        GetWindowRect(window, &r);
        wchar_t cls[256] = {}, title[256] = {};
        GetClassNameW(window, cls, 256);
        GetWindowTextW(window, title, 256);
        return Format(L"found=1\tleft=%ld\ttop=%ld\tright=%ld\tbottom=%ld\tdpi=96\tclass=%ls\ttitle=%ls", r.left, r.top,
                      r.right, r.bottom, cls, title);
    }
    if (command.rfind(L"control ", 0) != 0) return L"";
    for (const auto& control : kFakeControls) {
        if (command.substr(8) != control.name) continue;
        RECT r = control.rect;
        MapWindowPoints(window, nullptr, reinterpret_cast<POINT*>(&r), 2);
        return Format(
            L"found=1\tclass=%ls\tleft=%ld\ttop=%ld\tright=%ld\tbottom=%ld\tshown=1\tenabled=1\t"
            L"selected=0\tfocused=0\thot=0\tpushed=0\tvalue=%d\ttext=%ls",
            control.cls, r.left, r.top, r.right, r.bottom, control.value, control.text);
    }
    return L"found=0";
}

bool g_probe = false;  // the window answers queries and logs clicks and keys
COLORREF g_colour = CLR_INVALID;

void LogPoint(const char* what, HWND window, LPARAM l) {
    POINT p{GET_X_LPARAM(l), GET_Y_LPARAM(l)};
    ClientToScreen(window, &p);
    Log("%s %ld %ld", what, p.x, p.y);
}

LRESULT ProbeMessage(HWND window, UINT message, WPARAM w, LPARAM l) {
    if (message == WM_LBUTTONDOWN) LogPoint("down", window, l);
    if (message == WM_LBUTTONUP) LogPoint("up", window, l);
    if (message == WM_KEYDOWN) Log("key %u", static_cast<unsigned>(w));
    if (message != WM_COPYDATA) return -1;
    const std::wstring reply = FakeReply(window, CopiedText(l, kQueryTag));
    DWORD_PTR ignored = 0;
    return !reply.empty() && SendText(reinterpret_cast<HWND>(w), window, kReplyTag, reply, &ignored);
}

LRESULT CALLBACK HelperProc(HWND window, UINT message, WPARAM w, LPARAM l) {
    if (g_probe) {
        const LRESULT handled = ProbeMessage(window, message, w, l);
        if (handled >= 0) return handled;
    }
    if (message == WM_PAINT && g_colour != CLR_INVALID) {
        PaintSolid(window, g_colour);
        return 0;
    }
    if (message == WM_SIZE && w == SIZE_RESTORED) Log("restored");
    if (message == WM_ACTIVATE && LOWORD(w) != WA_INACTIVE) Log("activated");
    if (message >= WM_USER && message < 0xC000)
        Log("message %u %lu %ld", message, static_cast<unsigned long>(w), static_cast<long>(l));
    if (message == WM_DESTROY) PostQuitMessage(0);
    return DefWindowProcW(window, message, w, l);
}

int Window(const std::vector<std::wstring>& args, bool probe) {
    g_probe = probe;
    if (!Option(args, L"--color").empty() && !ParseRgb(Option(args, L"--color"), g_colour)) return 2;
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

HWND WaitForWindow(const std::wstring& cls, DWORD milliseconds) {
    const DWORD start = GetTickCount();
    HWND window = FindWindowW(cls.c_str(), nullptr);
    for (; !window && GetTickCount() - start < milliseconds; window = FindWindowW(cls.c_str(), nullptr)) Sleep(100);
    return window;
}

std::wstring g_reply;
bool g_answered = false;

LRESULT CALLBACK QueryClientProc(HWND window, UINT message, WPARAM w, LPARAM l) {
    const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(l);
    if (message != WM_COPYDATA || !data || data->dwData != kReplyTag) return DefWindowProcW(window, message, w, l);
    g_reply = CopiedText(l, kReplyTag);
    g_answered = true;
    return TRUE;
}

int Query(const std::vector<std::wstring>& args) {
    if (args.size() < 3) return 2;
    std::wstring command = args[2];
    for (size_t i = 3; i < args.size(); ++i) command += L" " + args[i];
    const HWND target = WaitForWindow(args[1], 10000);
    if (!target) {
        std::fprintf(stderr, "wintool: no window of class %s\n", pym::WideToUtf8(args[1]).c_str());
        return 1;
    }
    // The reply arrives as a message sent to this window while the query is still being sent.
    const UniqueWindow client(CreateToolWindow(L"PymWintoolQuery", QueryClientProc, L"", 0, 0, 0, HWND_MESSAGE));
    DWORD_PTR result = 0;
    if (!client || !SendText(target, client.get(), kQueryTag, command, &result) || result != 1 || !g_answered) {
        std::fprintf(stderr, "wintool: the window did not answer\n");
        return 1;
    }
    std::printf("%s\n", pym::WideToUtf8(g_reply).c_str());
    return 0;
}

VARIANT ChildId(LONG id) {
    VARIANT child;
    VariantInit(&child);
    child.vt = VT_I4;
    child.lVal = id;
    return child;
}

int Acc(const std::vector<std::wstring>& args) {
    if (args.size() < 2) return 2;
    const HWND target = WaitForWindow(args[1], 10000);
    const pym::ComApartment com;
    const pym::UniqueModule oleacc(pym::LoadSystemLibrary(L"oleacc.dll"));
    const auto fromWindow =
        pym::GetProc<HRESULT WINAPI(HWND, DWORD, REFIID, void**)>(oleacc.get(), "AccessibleObjectFromWindow");
    pym::ComPtr<IAccessible> client;
    if (!target || !fromWindow ||
        FAILED(fromWindow(target, static_cast<DWORD>(OBJID_CLIENT), IID_IAccessible, client.put_void())) || !client) {
        std::fprintf(stderr, "wintool: no accessible object\n");
        return 1;
    }
    LONG count = 0;
    client->get_accChildCount(&count);
    for (LONG id = 1; id <= count; ++id) {
        const VARIANT child = ChildId(id);
        BSTR name = nullptr;
        client->get_accName(child, &name);
        const std::wstring text = name ? std::wstring(name, SysStringLen(name)) : L"";
        SysFreeString(name);
        VARIANT role;
        VariantInit(&role);
        client->get_accRole(child, &role);
        LONG left = 0, top = 0, width = 0, height = 0;
        client->accLocation(&left, &top, &width, &height, child);
        std::printf("id=%ld\trole=%ld\tleft=%ld\ttop=%ld\tright=%ld\tbottom=%ld\tname=%s\n", id,
                    role.vt == VT_I4 ? role.lVal : -1L, left, top, left + width, top + height,
                    pym::WideToUtf8(text).c_str());
        VariantClear(&role);
    }
    return 0;
}

int Close(const std::vector<std::wstring>& args) {
    const HWND window = FindWindowW(Option(args, L"--class").c_str(), nullptr);
    if (!window) return 1;
    PostMessageW(window, WM_CLOSE, 0, 0);
    return 0;
}

// "rect CLASS": the window's rectangle on the screen once it is visible (a toolkit window without the test hook).
int Rect(const std::vector<std::wstring>& args) {
    if (args.size() < 2) return 2;
    const HWND window = WaitForWindow(args[1], 10000);
    RECT r;
    if (!window || !IsWindowVisible(window) || !GetWindowRect(window, &r)) return 1;
    std::printf("left=%ld\ttop=%ld\tright=%ld\tbottom=%ld\n", r.left, r.top, r.right, r.bottom);
    return 0;
}

int Post(const std::vector<std::wstring>& args) {
    const HWND window = FindWindowW(Option(args, L"--class").c_str(), nullptr);
    const UINT message = static_cast<UINT>(_wtoi(Option(args, L"--message").c_str()));
    return window && message && PostMessageW(window, message, 0, 0) ? 0 : 1;
}

int Setting(const std::vector<std::wstring>& args) {
    const WPARAM spi = static_cast<WPARAM>(_wtoi(Option(args, L"--spi").c_str()));
    DWORD_PTR result = 0;
    return SendMessageTimeoutW(HWND_BROADCAST, WM_SETTINGCHANGE, spi, 0, SMTO_ABORTIFHUNG, 5000, &result) ? 0 : 1;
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
    const std::wstring folder = Option(args, L"--folder"), name = Option(args, L"--name"),
                       with = Option(args, L"--with");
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
    if (args[0] == L"window") return Window(args, false);
    if (args[0] == L"fakeprobe") return Window(args, true);
    if (args[0] == L"query") return Query(args);
    if (args[0] == L"acc") return Acc(args);
    if (args[0] == L"close") return Close(args);
    if (args[0] == L"rect") return Rect(args);
    if (args[0] == L"hold") return Hold(args);
    if (args[0] == L"post") return Post(args);
    if (args[0] == L"setting") return Setting(args);
    if (args[0] == L"swap") return Swap(args);
    std::fprintf(stderr, "wintool: unknown command\n");
    return 2;
}
