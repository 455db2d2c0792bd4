// The desktop user's start: the desktop window's shell dispatch object, asked to run a file in the shell's process;
// explorer.exe with the file as its argument when no shell answers.
#include "desktoplaunch.h"

#include <windows.h>
#include <exdisp.h>
#include <sddl.h>
#include <shldisp.h>
#include <shlguid.h>
#include <shlobj.h>

#include <process.h>

#include <atomic>
#include <initializer_list>
#include <memory>

#include "debugtrace.h"
#include "handles.h"
#include "textconv.h"
#include "baselog.h"

namespace pym {
namespace {

// One owner of a VARIANT: text (a BSTR), a number, or empty.
class Variant {
public:
    Variant() noexcept { VariantInit(&value_); }
    explicit Variant(const std::wstring& text) : Variant() {
        value_.vt = VT_BSTR;
        value_.bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    }
    explicit Variant(long number) noexcept : Variant() {
        value_.vt = VT_I4;
        value_.lVal = number;
    }
    Variant(const Variant&) = delete;
    Variant& operator=(const Variant&) = delete;
    ~Variant() { VariantClear(&value_); }
    VARIANT* get() noexcept { return &value_; }
    // False only for text that could not be allocated.
    bool allocated() const noexcept { return value_.vt != VT_BSTR || value_.bstrVal; }

private:
    VARIANT value_;
};

using TokenUserBlock = std::unique_ptr<BYTE[]>;

TokenUserBlock TokenUserOf(HANDLE process) {
    UniqueHandle token;
    if (!OpenProcessToken(process, TOKEN_QUERY, token.put())) return {};
    DWORD size = 0;
    GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    if (size < sizeof(TOKEN_USER)) return {};
    TokenUserBlock block(new BYTE[size]);
    if (!GetTokenInformation(token.get(), TokenUser, block.get(), size, &size)) return {};
    return block;
}

PSID SidOf(const TokenUserBlock& block) { return reinterpret_cast<const TOKEN_USER*>(block.get())->User.Sid; }

std::string SidText(PSID sid) {
    wchar_t* text = nullptr;
    if (!ConvertSidToStringSidW(sid, &text)) return "?";
    const UniqueLocalBlock<wchar_t> owner(text);
    return WideToAnsi(text);
}

// This process's account and the account of the shell that owns the desktop window (empty when unknown).
struct Accounts {
    TokenUserBlock own;
    TokenUserBlock desktop;
};

// `window` is the desktop window the shell named; without one, the window the system knows as the shell's.
Accounts ReadAccounts(HWND window) {
    Accounts accounts{TokenUserOf(GetCurrentProcess()), {}};
    DWORD shellId = 0;
    if (const HWND shell = window ? window : GetShellWindow()) GetWindowThreadProcessId(shell, &shellId);
    const UniqueHandle shellProcess(shellId ? OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, shellId) : nullptr);
    if (shellProcess) accounts.desktop = TokenUserOf(shellProcess.get());
    return accounts;
}

int Differs(const Accounts& accounts) {
    if (!accounts.own || !accounts.desktop) return -1;
    return EqualSid(SidOf(accounts.own), SidOf(accounts.desktop)) ? 0 : 1;
}

// Logged once: the per-user values the scripts write go to this process's account, not to the desktop's user.
void LogDesktopUser(HWND window) {
    static std::atomic<bool> logged{false};
    if (logged.exchange(true)) return;
    const Accounts accounts = ReadAccounts(window);
    switch (Differs(accounts)) {
        case 0:
            PYM_LOG_INFO("desktop user is the installing account {}", SidText(SidOf(accounts.own)));
            DebugTrace(L"desktop user is the installing account\r\n");
            break;
        case 1:
            PYM_LOG_INFO(
                "desktop user {} is not the installing account {}: per-user settings went to the "
                "installing account",
                SidText(SidOf(accounts.desktop)), SidText(SidOf(accounts.own)));
            DebugTrace(L"desktop user is not the installing account\r\n");
            break;
        default:
            PYM_LOG_INFO("desktop user unknown: no shell window or its account cannot be read");
            DebugTrace(L"desktop user unknown\r\n");
    }
}

// The desktop's IShellDispatch2, through its shell view's background object; false with the failing step named.
bool DesktopShell(ComPtr<IShellDispatch2>& shell, HWND& window, const char*& failed, HRESULT& result) {
    ComPtr<IShellWindows> windows;
    failed = "ShellWindows";
    result = CoCreateInstance(CLSID_ShellWindows, nullptr, CLSCTX_LOCAL_SERVER, IID_IShellWindows, windows.put_void());
    if (FAILED(result)) return false;
    Variant desktop(static_cast<long>(CSIDL_DESKTOP));
    Variant empty;
    long found = 0;
    ComPtr<IDispatch> browserObject;
    failed = "FindWindowSW";
    result = windows->FindWindowSW(desktop.get(), empty.get(), SWC_DESKTOP, &found, SWFO_NEEDDISPATCH,
                                   reinterpret_cast<IDispatch**>(browserObject.put_void()));
    window = reinterpret_cast<HWND>(static_cast<LONG_PTR>(found));
    if (result != S_OK || !browserObject) return false;
    ComPtr<IServiceProvider> services;
    failed = "IServiceProvider";
    if (FAILED(result = browserObject->QueryInterface(IID_IServiceProvider, services.put_void()))) return false;
    ComPtr<IShellBrowser> browser;
    failed = "IShellBrowser";
    if (FAILED(result = services->QueryService(SID_STopLevelBrowser, IID_IShellBrowser, browser.put_void())))
        return false;
    ComPtr<IShellView> view;
    failed = "QueryActiveShellView";
    if (FAILED(result = browser->QueryActiveShellView(reinterpret_cast<IShellView**>(view.put_void())))) return false;
    ComPtr<IDispatch> background;
    failed = "GetItemObject";
    if (FAILED(result = view->GetItemObject(SVGIO_BACKGROUND, IID_IDispatch, background.put_void()))) return false;
    ComPtr<IShellFolderViewDual> folderView;
    failed = "IShellFolderViewDual";
    if (FAILED(result = background->QueryInterface(IID_IShellFolderViewDual, folderView.put_void()))) return false;
    ComPtr<IDispatch> application;
    failed = "Application";
    if (FAILED(result = folderView->get_Application(reinterpret_cast<IDispatch**>(application.put_void()))))
        return false;
    failed = "IShellDispatch2";
    return SUCCEEDED(result = application->QueryInterface(IID_IShellDispatch2, shell.put_void()));
}

// The work of StartAsDesktopUser, in a COM apartment of the calling thread.
bool StartInApartment(const std::wstring& file, const std::wstring& parameters) {
    const ComApartment com;
    const char* failed = "";
    HRESULT result = S_OK;
    ComPtr<IShellDispatch2> shell;
    HWND window = nullptr;
    const bool found = DesktopShell(shell, window, failed, result);
    LogDesktopUser(window);
    if (found) {
        Variant program(file);
        Variant arguments(parameters);
        Variant folder;
        Variant verb;
        Variant show(static_cast<long>(SW_SHOWNORMAL));
        failed = "ShellExecute";
        result = E_OUTOFMEMORY;
        if (program.allocated() && arguments.allocated())
            result =
                shell->ShellExecute(program.get()->bstrVal, *arguments.get(), *folder.get(), *verb.get(), *show.get());
        if (SUCCEEDED(result)) {
            DebugTrace(L"started as the desktop user\r\n");
            return true;
        }
    }
    PYM_LOG_INFO("desktop shell unavailable ({} 0x{:08X}): started by the installer", failed,
                 static_cast<unsigned long>(result));
    DebugTrace(L"desktop shell unavailable (%hs 0x%08lX): started by the installer\r\n", failed,
               static_cast<unsigned long>(result));
    return false;
}

struct LaunchWork {
    const std::wstring& file;
    const std::wstring& parameters;
    bool orOwnStart;  // the installer's own ShellExecuteW when no shell answers
    bool started;
};

bool Launch(const LaunchWork& work) {
    const ComApartment com;  // the shell's own start wants one on its thread too
    if (StartInApartment(work.file, work.parameters)) return true;
    if (!work.orOwnStart) return false;
    const wchar_t* parameters = work.parameters.empty() ? nullptr : work.parameters.c_str();
    return reinterpret_cast<INT_PTR>(
               ShellExecuteW(nullptr, nullptr, work.file.c_str(), parameters, nullptr, SW_SHOWNORMAL)) > 32;
}

unsigned __stdcall LaunchThread(void* argument) {
    auto* work = static_cast<LaunchWork*>(argument);
    work->started = Launch(*work);
    return 0;
}

bool LaunchOnItsOwnThread(LaunchWork& work) {
    // On a thread of its own: the caller's apartment stays as it is, and a window thread that calls does not
    // dispatch its input inside the cross-process calls (a click there would be handled in the middle of this one,
    // or lost); its input waits in its queue. Messages sent to its windows are still answered meanwhile, so a
    // shell that broadcasts while it starts the file never waits for us.
    const UniqueHandle thread(reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, &LaunchThread, &work, 0, nullptr)));
    if (!thread) return Launch(work);  // no thread to be had: here, then
    const HANDLE handles[] = {thread.get()};
    while (MsgWaitForMultipleObjects(1, handles, FALSE, INFINITE, QS_SENDMESSAGE) == WAIT_OBJECT_0 + 1) {
        MSG message;
        PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);  // answers what was sent
    }
    return work.started;
}

}  // namespace

bool StartAsDesktopUser(const std::wstring& file, const std::wstring& parameters) {
    LaunchWork work{file, parameters, false, false};
    return LaunchOnItsOwnThread(work);
}

bool OpenAsDesktopUser(const std::wstring& file, const std::wstring& parameters) {
    LaunchWork work{file, parameters, true, false};
    return LaunchOnItsOwnThread(work);
}

std::wstring ShellProcessCommand(const std::wstring& explorer, const std::wstring& program,
                                 const std::wstring& parameters) {
    for (const std::wstring* text : {&explorer, &program, &parameters})
        if (text->find(L'"') != std::wstring::npos) return {};
    return L"\"" + explorer + L"\" \"" + program + L"\" \"" + parameters + L"\"";
}

bool LaunchThroughShellProcess(const std::wstring& program, const std::wstring& parameters) {
    // The shell by its full path: a bare name would be looked up in the installer's own folder first.
    wchar_t windows[MAX_PATH] = {};
    const UINT units = GetWindowsDirectoryW(windows, MAX_PATH);
    if (units == 0 || units >= MAX_PATH) return false;
    const std::wstring explorer = std::wstring(windows) + L"\\explorer.exe";
    std::wstring command = ShellProcessCommand(explorer, program, parameters);
    if (command.empty()) return false;
    // The running shell starts it itself, as the desktop's user and with the parameters as given; explorer.exe
    // with arguments is only the way when no shell answers.
    if (StartAsDesktopUser(program, parameters)) return true;
    // UTF-16 all the way: a path outside the ANSI code page reaches the shell as it is.
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOWNORMAL;
    UniqueProcessInformation started;
    return CreateProcessW(explorer.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                          started.put()) != FALSE;
}

}  // namespace pym
