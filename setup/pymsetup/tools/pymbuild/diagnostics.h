// The builder's error reports: one line "FILE:LINE: message" each, collected while a build goes on.
#pragma once

#include <string>
#include <vector>

namespace pymbuild {

struct Diagnostic {
    std::string file;  // as the user named it (relative to where pymbuild runs, or absolute)
    int line = 0;      // 0: the file as a whole
    std::string message;

    // "FILE:LINE: message", or "FILE: message" without a line.
    std::string Text() const;
};

// Every step adds what it finds wrong instead of stopping at the first: the author sees all errors of a build.
class Diagnostics {
public:
    void Add(std::string file, int line, std::string message);
    bool Empty() const { return list_.empty(); }
    const std::vector<Diagnostic>& List() const { return list_; }

private:
    std::vector<Diagnostic> list_;
};

}  // namespace pymbuild
