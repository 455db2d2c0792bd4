// The installer's command line: "/Name value" pieces cut at every '/', and NSIS's two switches where the edition
// takes them.
#pragma once

#include <map>
#include <optional>
#include <string>

class CommandLineOptions {
public:
    // With `nsisSwitches`, NSIS's switches as NSIS reads them, each a word of its own and case-sensitive: "/S" is
    // the silent option ("/InstallSlience true"), "/D=DIR" the install folder ("/InstallPath DIR"): it takes the
    // rest of the line, spaces included and no quotes, so nothing after it is an option. Either wins over the
    // product's own; an empty "/D=" names no folder.
    void Parse(const std::wstring& commandLine, bool nsisSwitches = false);
    // The stored value (possibly empty) when an option of exactly this name is present.
    std::optional<std::wstring> Find(const std::wstring& name) const;
    const std::wstring& Text() const { return text_; }

private:
    std::wstring text_;
    std::map<std::wstring, std::wstring> options_;
};
