// Running a helper program of the build machine as a child: an argument vector, never a shell.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace pymbuild {

// The program `name` (".exe" added on Windows) in a folder of PATH; none when no folder holds it.
std::optional<std::filesystem::path> FindOnPath(const std::string& name);

struct ChildResult {
    bool started = false;
    std::string error;      // why it did not start
    bool timedOut = false;  // stopped at the time limit
    int exitCode = -1;      // once it ran
    std::string output;     // its standard output and error, together
};

// Runs `program` with `arguments` (UTF-8, each passed as it is), `input` on its standard input, waiting for its
// end, at most `seconds` (then it is stopped). It has no terminal or console to ask anything on: a question it
// would ask fails instead of waiting.
ChildResult RunChild(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                     const std::string& input, int seconds);

}  // namespace pymbuild
