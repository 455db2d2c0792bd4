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

}  // namespace pym

// Captures the last error right after the failing call, with the place of the check.
#define PYM_TRACE_FAILURE(message) ::pym::TraceFailure((message), __FILE__, __LINE__, ::GetLastError())
