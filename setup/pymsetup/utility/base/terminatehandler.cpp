// Linked into every executable: the handler std::terminate calls, the standard library's default one without its
// demangler (about 50 KB a program). Its lines, with the type's mangled name, go to the standard error and the
// debugger output as trace lines; then abort() ends the process.
#include <windows.h>

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <typeinfo>

namespace {

// One line (printf-style, one text argument) on the standard error and as an "xm " trace line.
void Report(const char* format, const char* text) {
    char line[512] = "xm ";
    constexpr size_t prefix = 3;
    std::snprintf(line + prefix, sizeof line - prefix, format, text);
    std::fputs(line + prefix, stderr);
    ::OutputDebugStringA(line);
}

}  // namespace

// Defined here, it stands for the standard library's own, which is then never linked.
namespace __gnu_cxx {

void __verbose_terminate_handler() {
    static bool terminating = false;
    if (terminating) {
        Report("terminate called recursively%s\n", "");
        std::abort();
    }
    terminating = true;
    if (const std::type_info* type = abi::__cxa_current_exception_type()) {
        Report("terminate called after throwing an instance of '%s'\n", type->name());
        try {
            throw;
        } catch (const std::exception& error) {
            Report("  what():  %s\n", error.what());
        } catch (...) {}
    } else {
        Report("terminate called without an active exception%s\n", "");
    }
    std::abort();
}

}  // namespace __gnu_cxx
