// tracecap: runs a program as its debugger and records its debug trace lines, as a developer's debugger sees them.
// Usage: tracecap.exe OUTFILE -- PROGRAM [ARGS...]
// Each OutputDebugString event becomes one UTF-8 line of OUTFILE, with '\' '\r' '\n' escaped as \\ \r \n.
// The exit code is the program's.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "commandline.h"
#include "handles.h"
#include "textconv.h"

namespace {

// The backslash is escaped as well, so the result can be reversed: a real line feed becomes \n,
// while a backslash followed by n in the text becomes \\n.
std::string Escape(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

// The string lies in the debugged program's address space and has to be copied out before
// ContinueDebugEvent lets that program run on and reuse the memory.
std::wstring ReadDebugString(HANDLE process, const OUTPUT_DEBUG_STRING_INFO& info) {
    const size_t units = info.nDebugStringLength;
    if (units == 0) return {};
    if (info.fUnicode) {
        std::wstring text(units, L'\0');
        SIZE_T got = 0;
        ReadProcessMemory(process, info.lpDebugStringData, text.data(), units * sizeof(wchar_t), &got);
        // got counts bytes, so 10 bytes make 5 units. A read that copies nothing leaves it 0 and
        // gives an empty string.
        text.resize(got / sizeof(wchar_t));
        while (!text.empty() && text.back() == L'\0') text.pop_back();
        return text;
    }
    std::string bytes(units, '\0');
    SIZE_T got = 0;
    ReadProcessMemory(process, info.lpDebugStringData, bytes.data(), units, &got);
    bytes.resize(got);
    while (!bytes.empty() && bytes.back() == '\0') bytes.pop_back();
    // The A event carries the program's ANSI code page.
    return pym::AnsiToWide(bytes);
}

}  // namespace

int wmain() {
    // The raw line is kept so that the program's arguments pass on with their quoting untouched;
    // the split form serves only for the count and OUTFILE.
    const std::wstring line = GetCommandLineW();
    const std::vector<std::wstring> argv = pym::SplitCommandLine(line.c_str());
    const size_t separator = line.find(L" -- ");
    if (argv.size() < 4 || separator == std::wstring::npos) {
        std::fprintf(stderr, "usage: tracecap OUTFILE -- PROGRAM [ARGS...]\n");
        return 2;
    }
    const std::wstring outPath = argv[1];
    // Skips the four characters of the separator: from tracecap out.txt -- app.exe "a b" remains
    // app.exe "a b".
    std::wstring child = line.substr(separator + 4);

    // Opened before the program starts, so a bad path leaves no process behind. Binary mode keeps
    // line ends as a single LF.
    FILE* out = _wfopen(outPath.c_str(), L"wb");
    if (!out) {
        std::fprintf(stderr, "tracecap: cannot write the output file\n");
        return 2;
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION created{};
    // CreateProcessW may write to its command line, hence the mutable buffer. The flag leaves the
    // program's own child processes undebugged, so every event belongs to this one process.
    if (!CreateProcessW(nullptr, child.data(), nullptr, nullptr, FALSE, DEBUG_ONLY_THIS_PROCESS, nullptr, nullptr,
                        &startup, &created)) {
        std::fprintf(stderr, "tracecap: cannot start the program (error %lu)\n", GetLastError());
        fclose(out);
        return 2;
    }
    pym::UniqueHandle process(created.hProcess);
    pym::UniqueHandle thread(created.hThread);

    // Stays 1 if waiting for events fails before the exit event arrives.
    DWORD exitCode = 1;
    bool running = true;
    bool firstBreakpoint = true;
    while (running) {
        DEBUG_EVENT event{};
        if (!WaitForDebugEvent(&event, INFINITE)) break;
        DWORD status = DBG_CONTINUE;
        switch (event.dwDebugEventCode) {
            case OUTPUT_DEBUG_STRING_EVENT: {
                const std::string text = pym::WideToUtf8(ReadDebugString(process.get(), event.u.DebugString));
                std::fprintf(out, "%s\n", Escape(text).c_str());
                // Flushed per event so that the lines can be read while the program is still
                // running.
                fflush(out);
                break;
            }
            case CREATE_PROCESS_DEBUG_EVENT:
                // The debugger owns this file handle and the one in each DLL load event; left
                // open, they would pile up and keep the files in use.
                if (event.u.CreateProcessInfo.hFile) CloseHandle(event.u.CreateProcessInfo.hFile);
                break;
            case LOAD_DLL_DEBUG_EVENT:
                if (event.u.LoadDll.hFile) CloseHandle(event.u.LoadDll.hFile);
                break;
            case EXCEPTION_DEBUG_EVENT:
                // The loader's first breakpoint is ours; every other exception belongs to the program.
                if (firstBreakpoint && event.u.Exception.ExceptionRecord.ExceptionCode == EXCEPTION_BREAKPOINT)
                    firstBreakpoint = false;
                else
                    status = DBG_EXCEPTION_NOT_HANDLED;
                break;
            case EXIT_PROCESS_DEBUG_EVENT:
                exitCode = event.u.ExitProcess.dwExitCode;
                // Ends the loop only after this last event has been continued too, which lets the
                // process finish exiting.
                running = false;
                break;
            default: break;
        }
        // The program's threads stand still from WaitForDebugEvent until this call, so every event
        // must reach it. The status matters for exceptions: "not handled" passes them to the
        // program's own handlers, whereas DBG_CONTINUE would swallow them.
        ContinueDebugEvent(event.dwProcessId, event.dwThreadId, status);
    }
    fclose(out);
    return static_cast<int>(exitCode);
}
