// Command lines as argument lists, split and joined by the rules programs' start-up code reads them with.
#pragma once

#include <string>
#include <vector>

namespace pym {

// The arguments of a command line, program first (CommandLineToArgvW); empty when it cannot be split.
std::vector<std::wstring> SplitCommandLine(const wchar_t* commandLine);
// One argument quoted so that SplitCommandLine gives it back unchanged.
std::wstring QuoteArgument(const std::wstring& argument);
// The arguments joined into one command line, each quoted.
std::wstring JoinCommandLine(const std::vector<std::wstring>& arguments);

}  // namespace pym
