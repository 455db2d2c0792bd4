// The builder's error reports.
#include "diagnostics.h"

namespace pymbuild {

// Formats one report and collects reports in the order they were added; a line of 0 or less is
// left out.
std::string Diagnostic::Text() const {
    std::string text = file;
    if (line > 0) text += ":" + std::to_string(line);
    return text + ": " + message;
}

void Diagnostics::Add(std::string file, int line, std::string message) {
    list_.push_back(Diagnostic{std::move(file), line, std::move(message)});
}

}  // namespace pymbuild
