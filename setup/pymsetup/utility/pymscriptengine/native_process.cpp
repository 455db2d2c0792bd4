// Process and service natives: start programs, find and end processes, control a service, privileges, session end.
#include <windows.h>
#include <psapi.h>
#include <shellapi.h>
#include <shlwapi.h>

#include <lua.h>

#include <initializer_list>

#include "debugtrace.h"
#include "handles.h"
#include "luanumber.h"
#include "nativeargs.h"
#include "desktoplaunch.h"
#include "natives.h"
#include "paths.h"
#include "pymprocesstoolhelp.h"

using pym::DebugTrace;

namespace {

// Bounds one whole wait in WaitForServiceState, however many polls it takes.
constexpr DWORD kServicePollLimitMs = 30000;
constexpr DWORD kServiceMinPollMs = 50;

// An omitted argument is not an explicit nil: only a nil that was really passed gives true.
bool IsExplicitNil(lua_State* L, int index) { return index <= lua_gettop(L) && lua_isnil(L, index); }
// Lua's truth: 0 and the empty string count as true, a missing argument as false.
bool ArgIsTruthy(lua_State* L, int index) { return index <= lua_gettop(L) && lua_toboolean(L, index); }

bool VerbIsOneOf(const std::wstring& verb, std::initializer_list<const wchar_t*> verbs) {
    for (const wchar_t* candidate : verbs)
        if (_wcsicmp(verb.c_str(), candidate) == 0) return true;
    return false;
}

// The process step of the ending functions: an id, or the first process with that executable name.
bool EndNamedOrNumberedProcess(lua_State* L, int index) {
    if (pym::ArgIsNumber(L, index)) return pym::EndProcessPolitely(pym::LuaToUInt32(L, index));
    const DWORD id = pym::FirstProcessIdByName(pym::ArgText(L, index));
    return id == pym::kNoProcess || pym::EndProcessPolitely(id);  // no such process: nothing to end
}

// The trace of a failed service call, with the error it left; false.
#define PYM_TRACE_SCM_FAILURE() PYM_TRACE_FAILED_CALL(L"Unknow Error in fun:%ls\r\n", L"Lua_SCM")

// Polls until the service reaches `target`; false when a query fails, when it settles in another state,
// or after the poll limit.
bool WaitForServiceState(SC_HANDLE service, DWORD target) {
    // The deadline is set once, so the service's wait hints cannot extend it.
    const ULONGLONG deadline = GetTickCount64() + kServicePollLimitMs;
    for (;;) {
        SERVICE_STATUS status = {};
        if (!QueryServiceStatus(service, &status)) return PYM_TRACE_SCM_FAILURE();
        // Tested before the deadline, so a state reached during the last sleep still counts.
        if (status.dwCurrentState == target) return true;
        // Only a service in transition is worth another poll. One that drops back to stopped while
        // running is awaited fails at once instead of using up the limit.
        const bool pending =
            status.dwCurrentState == SERVICE_START_PENDING || status.dwCurrentState == SERVICE_STOP_PENDING ||
            status.dwCurrentState == SERVICE_CONTINUE_PENDING || status.dwCurrentState == SERVICE_PAUSE_PENDING;
        const ULONGLONG now = GetTickCount64();
        // Leaving at the deadline also keeps the unsigned `deadline - now` below from wrapping
        // around.
        if (!pending || now >= deadline) return PYM_TRACE_SCM_FAILURE();
        // The service's own wait hint, at least a short pause, never past the limit.
        const ULONGLONG pause = status.dwWaitHint > kServiceMinPollMs ? status.dwWaitHint : kServiceMinPollMs;
        // A hint of 0 sleeps 50 ms; a hint of 2000 with 500 ms left sleeps 500.
        Sleep(static_cast<DWORD>(pause < deadline - now ? pause : deadline - now));
    }
}

std::wstring LastArgText(lua_State* L) { return lua_gettop(L) > 0 ? pym::ArgText(L, lua_gettop(L)) : std::wstring(); }

}  // namespace

int Lua_Exec(lua_State* L) {
    std::wstring file = pym::ArgText(L, 1);
    const std::wstring verb = pym::ArgText(L, 2);
    std::wstring parameters;
    std::wstring folder;
    // A URL is passed on as given: no expansion, no existence check, and argument 3 is not read,
    // so parameters and folder stay empty.
    if (!PathIsURLW(file.c_str())) {
        file = pym::ExpandPath(file);
        if (GetFileAttributesW(file.c_str()) == INVALID_FILE_ATTRIBUTES) {
            // Unpinning a target that is already gone counts as done.
            if (VerbIsOneOf(verb, {L"Startunpin", L"Taskbarunpin"})) return pym::PushResult(L, true);
            DebugTrace(L"Fun:%ls, Description:%ls it's not exists!\r\n", L"Lua_Exec", file.c_str());
            return pym::PushResult(L, false);
        }
        parameters = pym::ArgText(L, 3);
        folder = pym::ParentFolder(file);
    }

    // Argument 4 asks for a hidden start that blocks until the process ends. The verb is not
    // passed on here, so the default one applies, and argument 5 is not looked at.
    if (ArgIsTruthy(L, 4)) {
        SHELLEXECUTEINFOW info = {};
        info.cbSize = sizeof info;
        // Without this flag the shell returns no process handle to wait on; with it, closing the
        // handle is up to this function.
        info.fMask = SEE_MASK_NOCLOSEPROCESS;
        info.lpFile = file.c_str();
        info.lpParameters = parameters.c_str();
        info.lpDirectory = folder.c_str();
        info.nShow = SW_HIDE;
        const bool started = ShellExecuteExW(&info) != FALSE;
        const pym::UniqueHandle process(started ? info.hProcess : nullptr);
        // A document handed to a program that already runs gives no process to wait for.
        if (process) WaitForSingleObject(process.get(), INFINITE);
        // Tells whether the start worked; the exit code of the process is not read.
        return pym::PushResult(L, started);
    }
    if (ArgIsTruthy(L, 5)) return pym::PushResult(L, pym::LaunchThroughShellProcess(file, parameters));

    // An empty verb becomes null, which selects the file type's default verb.
    const HINSTANCE value = ShellExecuteW(nullptr, verb.empty() ? nullptr : verb.c_str(), file.c_str(),
                                          parameters.c_str(), folder.c_str(), SW_SHOWNORMAL);
    // Pinning verbs report nothing useful; they count as done.
    if (VerbIsOneOf(verb, {L"Startpin", L"Startunpin", L"Taskbarpin", L"Taskbarunpin"}))
        return pym::PushResult(L, true);
    // ShellExecuteW returns a number dressed as a handle: above 32 is success, while 2, for
    // example, means file not found.
    return pym::PushResult(L, reinterpret_cast<INT_PTR>(value) > 32);
}

// The window message is optional and only posted, not waited for. The process step follows whether
// or not a window was found, and it alone decides the result.
int Lua_TaskKill(lua_State* L) {
    if (!IsExplicitNil(L, 2)) {
        const std::wstring windowClass = pym::ArgText(L, 2);
        // An empty class names no window.
        const HWND window = windowClass.empty() ? nullptr : FindWindowW(windowClass.c_str(), nullptr);
        // The default is the Close command of the window's system menu; arguments 3 to 5 replace
        // it unless argument 3 is an explicit nil.
        UINT message = WM_SYSCOMMAND;
        WPARAM wParam = SC_CLOSE;
        LPARAM lParam = 0;
        if (!IsExplicitNil(L, 3)) {
            message = pym::LuaToUInt32(L, 3);
            wParam = pym::LuaToUInt32(L, 4);
            lParam = pym::LuaToInt32(L, 5);
        }
        if (window) PostMessageW(window, message, wParam, lParam);
    }
    return pym::PushResult(L, EndNamedOrNumberedProcess(L, 1));
}

// The same ending step as in Lua_TaskKill, with no window message before it.
int Lua_KillAllTaskByName(lua_State* L) { return pym::PushResult(L, EndNamedOrNumberedProcess(L, 1)); }

// Returns one Lua result per matching process, or the single number -1 when there is none.
int Lua_GetProcessId(lua_State* L) {
    const std::vector<DWORD> ids = pym::ProcessIdsByName(LastArgText(L));
    if (ids.empty()) {
        lua_pushnumber(L, -1);
        return 1;
    }
    // Lua guarantees a C function only 20 free stack slots, and a common program name can match
    // more processes than that.
    lua_checkstack(L, static_cast<int>(ids.size()));
    for (const DWORD id : ids) lua_pushnumber(L, static_cast<lua_Number>(id));
    return static_cast<int>(ids.size());
}

int Lua_GetImagePathByPid(lua_State* L) {
    const DWORD id = lua_gettop(L) > 0 ? pym::LuaToUInt32(L, lua_gettop(L)) : 0;
    const pym::UniqueHandle process(OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, id));
    // Every failure here returns no value at all, which a script sees as nil when it assigns the
    // result.
    if (!process) return 0;
    wchar_t device[MAX_PATH] = {};
    if (GetProcessImageFileNameW(process.get(), device, MAX_PATH) == 0) return 0;
    std::wstring path;
    // The image name comes in device form (\Device\...), which scripts cannot use as an ordinary
    // path.
    if (!pym::DevicePathToDrivePath(device, path)) return 0;
    pym::PushText(L, path);
    return 1;
}

int Lua_SCM(lua_State* L) {
    const pym::UniqueServiceHandle manager(OpenSCManagerW(nullptr, nullptr, GENERIC_EXECUTE));
    if (!manager) {
        PYM_TRACE_FAILURE(L"OpenSCManager failed!");
        return pym::PushResult(L, false);
    }
    const pym::UniqueServiceHandle service(
        OpenServiceW(manager.get(), pym::ArgText(L, 1).c_str(), SERVICE_STOP | SERVICE_START | SERVICE_QUERY_STATUS));
    if (!service) {
        // A service that is not installed counts as success whatever the action, start included,
        // because the action is read only later.
        if (GetLastError() == ERROR_SERVICE_DOES_NOT_EXIST) return pym::PushResult(L, true);
        PYM_TRACE_FAILURE(L"OpenService failed!");
        return pym::PushResult(L, false);
    }
    SERVICE_STATUS status = {};
    if (!QueryServiceStatus(service.get(), &status)) {
        PYM_TRACE_FAILURE(L"QueryServiceStatus failed!");
        return pym::PushResult(L, false);
    }
    const std::wstring action = pym::ArgText(L, 2);
    if (_wcsicmp(action.c_str(), L"start") == 0) {
        // Start is sent only to a stopped service. One that is already starting is just waited
        // for, a running one succeeds on the first poll, and a paused one gives false.
        if (status.dwCurrentState == SERVICE_STOPPED && !StartServiceW(service.get(), 0, nullptr)) {
            PYM_TRACE_FAILURE(L"StartService failed!");
            return pym::PushResult(L, false);
        }
        return pym::PushResult(L, WaitForServiceState(service.get(), SERVICE_RUNNING));
    }
    if (_wcsicmp(action.c_str(), L"stop") == 0) {
        // Stop is sent only to a running service; a stopped one succeeds on the first poll.
        if (status.dwCurrentState == SERVICE_RUNNING && !ControlService(service.get(), SERVICE_CONTROL_STOP, &status)) {
            PYM_TRACE_FAILURE(L"StopService failed!");
            return pym::PushResult(L, false);
        }
        return pym::PushResult(L, WaitForServiceState(service.get(), SERVICE_STOPPED));
    }
    return pym::PushResult(L, PYM_TRACE_SCM_FAILURE());
}

// Arguments count from the end: the last is the on/off flag, the one before it the privilege name.
// With a single argument the name is empty.
int Lua_EnablePrivilege(lua_State* L) {
    const int top = lua_gettop(L);
    const std::wstring name = top >= 2 ? pym::ArgText(L, top - 1) : std::wstring();
    return pym::PushResult(L, pym::SetPrivilege(name.c_str(), top >= 1 && lua_toboolean(L, top)));
}

int Lua_ExitWindows(lua_State* L) {
    // Shutting down or restarting needs this privilege enabled in the process token first. Its
    // result is not checked, since ExitWindowsEx fails by itself without it.
    pym::SetPrivilege(L"SeShutdownPrivilege", true);
    const UINT flags = pym::LuaToUInt32(L, 1);
    const DWORD reason = pym::LuaToUInt32(L, 2);
    // True means the session end was started, not that it has finished.
    return pym::PushResult(L, ExitWindowsEx(flags, reason) != FALSE);
}
