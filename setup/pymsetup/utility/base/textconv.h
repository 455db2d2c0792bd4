// Text conversion between UTF-16 (native), UTF-8 (Lua strings) and the thread's ANSI code page.
#pragma once

#include <string>
#include <string_view>

namespace pym {

std::wstring Utf8ToWide(std::string_view text);
std::string WideToUtf8(std::wstring_view text);
// "ANSI" is always the calling thread's ANSI code page: the script-visible ANSI text (AString, "astr", chunk names,
// log text) is documented so. Paths never go through it; they stay UTF-16 up to the system call.
std::wstring AnsiToWide(std::string_view text);
std::string WideToAnsi(std::wstring_view text);

}  // namespace pym
