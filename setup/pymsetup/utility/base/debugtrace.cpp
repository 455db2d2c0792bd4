// Debug trace lines: a 1024-unit buffer that starts with "xm ", sent with OutputDebugStringW.
#include "debugtrace.h"

#include <cstdarg>
#include <cwchar>

#include "textconv.h"

namespace pym {

std::wstring FormatTraceLineV(const wchar_t* format, va_list args) {
    wchar_t buffer[kTraceBufferUnits] = L"xm ";
    constexpr size_t prefix = 3;
    // vswprintf fails when the text does not fit; the part that fitted is kept (cut at the buffer's end).
    const int written = std::vswprintf(buffer + prefix, kTraceBufferUnits - prefix, format, args);
    if (written < 0) buffer[kTraceBufferUnits - 1] = L'\0';
    return buffer;
}

std::wstring FormatTraceLine(const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    std::wstring line = FormatTraceLineV(format, args);
    va_end(args);
    return line;
}

void DebugTrace(const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    const std::wstring line = FormatTraceLineV(format, args);
    va_end(args);
    ::OutputDebugStringW(line.c_str());
}

void TraceFailure(const wchar_t* message, const char* file, int line, DWORD error) {
    const std::wstring path = AnsiToWide(file);
    DebugTrace(L"%lsxm file:%ls\r\n", message, path.c_str());
    DebugTrace(L"%lsxm line:%d\r\n", message, line);
    DebugTrace(L"%lsxm err:%d\r\n", message, static_cast<int>(error));
}

bool TraceFailedCall(const char* file, int line, DWORD error, const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    const std::wstring text = FormatTraceLineV(format, args);
    va_end(args);
    ::OutputDebugStringW(text.c_str());
    TraceFailure(L"", file, line, error);
    return false;
}

}  // namespace pym
