// The std::terminate handler every executable links: the exception's type and text on the standard error, then
// abort() (exit code 3).
#include <gtest/gtest.h>

#include <exception>
#include <functional>
#include <stdexcept>

namespace {

[[noreturn]] void ThrowFromNoexcept(const std::function<void()>& toThrow) noexcept {
    toThrow();
    std::abort();  // not reached: the exception leaves a noexcept function, which calls std::terminate
}

TEST(TerminateHandler, NamesWhatEndedTheProcessAndAborts) {
    struct Case {
        const char* name;
        std::function<void()> run;
        const char* output;  // gtest's simple regular expression, found in the standard error
    };
    const Case cases[] = {
        {"standard exception", [] { ThrowFromNoexcept([] { throw std::runtime_error("disk on fire"); }); },
         "terminate called after throwing an instance of '.*runtime_error'\n  what\\(\\):  disk on fire\n"},
        {"other type", [] { ThrowFromNoexcept([] { throw 42; }); },
         "terminate called after throwing an instance of 'i'\n"},
        {"no exception", [] { std::terminate(); }, "terminate called without an active exception\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(c.run(), ::testing::ExitedWithCode(3), c.output);
    }
}

}  // namespace
