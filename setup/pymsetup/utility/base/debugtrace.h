// Debug trace lines ("xm " + text) sent to the debugger output, and the three-line form of a failed call.
#pragma once

#include <windows.h>

#include <string>

namespace pym {

constexpr size_t kTraceBufferUnits = 1024;

// Formats one trace line: "xm " followed by the printf-style text, cut to the buffer.
std::wstring FormatTraceLine(const wchar_t* format, ...);
std::wstring FormatTraceLineV(const wchar_t* format, va_list args);

// Sends one trace line with OutputDebugStringW.
void DebugTrace(const wchar_t* format, ...);

// A failed system call: "<message>xm file:..", "<message>xm line:..", "<message>xm err:..", each a trace line.
void TraceFailure(const wchar_t* message, const char* file, int line, DWORD error);
// A failed system call named by a line of its own (printf-style), then the three lines without a message.
// Returns false.
bool TraceFailedCall(const char* file, int line, DWORD error, const wchar_t* format, ...);

}  // namespace pym

// The two ways to trace a failed system call. Both take the last error right after the failing call, before
// anything else can change it, with the place of the check.
#define PYM_TRACE_FAILURE(message) ::pym::TraceFailure((message), __FILE__, __LINE__, ::GetLastError())
// Evaluates to false, for `return PYM_TRACE_FAILED_CALL(...)`; the arguments are evaluated after the error is taken.
#define PYM_TRACE_FAILED_CALL(...)                                                     \
    ([&](DWORD pymLastError_) {                                                        \
        return ::pym::TraceFailedCall(__FILE__, __LINE__, pymLastError_, __VA_ARGS__); \
    }(::GetLastError()))
