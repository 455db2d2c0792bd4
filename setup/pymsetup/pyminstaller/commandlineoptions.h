// The installer's command line: "/Name value" pieces cut at every '/'.
#pragma once

#include <map>
#include <optional>
#include <string>

class CommandLineOptions {
public:
    void Parse(const std::wstring& commandLine);
    // The stored value (possibly empty) when an option of exactly this name is present.
    std::optional<std::wstring> Find(const std::wstring& name) const;
    const std::wstring& Text() const { return text_; }

private:
    std::wstring text_;
    std::map<std::wstring, std::wstring> options_;
};
