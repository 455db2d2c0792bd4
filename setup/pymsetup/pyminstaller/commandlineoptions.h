// The installer's command line: "/Name value" pieces cut at every '/'.
#pragma once

#include <map>
#include <string>

class CommandLineOptions {
public:
    void Parse(const std::wstring& commandLine);
    // True with the stored value (possibly empty) when an option of exactly this name is present.
    bool Get(const std::wstring& name, std::wstring& value) const;
    const std::wstring& Text() const { return text_; }

private:
    std::wstring text_;
    std::map<std::wstring, std::wstring> options_;
};
