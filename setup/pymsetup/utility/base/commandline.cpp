// Splitting and quoting command lines.
#include "commandline.h"

#include <windows.h>
#include <shellapi.h>

#include "handles.h"

namespace pym {

// Converts between one command-line string and its list of arguments. Splitting is left to the
// system parser, while joining quotes each argument by the backslash rules that parser undoes.
std::vector<std::wstring> SplitCommandLine(const wchar_t* commandLine) {
    int count = 0;
    const UniqueLocalBlock<LPWSTR> argv(CommandLineToArgvW(commandLine, &count));
    if (!argv || count < 1) return {};
    return std::vector<std::wstring>(argv.get(), argv.get() + count);
}

std::wstring QuoteArgument(const std::wstring& argument) {
    std::wstring quoted = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes count only before a quote: there each is doubled, and the quote itself escaped.
        quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted += c;
    }
    // The closing quote follows these, so they are doubled too, or the last would escape it.
    quoted.append(backslashes * 2, L'\\');
    return quoted + L'"';
}

std::wstring JoinCommandLine(const std::vector<std::wstring>& arguments) {
    std::wstring line;
    for (const std::wstring& argument : arguments) {
        if (!line.empty()) line += L' ';
        line += QuoteArgument(argument);
    }
    return line;
}

}  // namespace pym
