// Child processes for the build's helper programs: posix_spawn on POSIX systems, CreateProcessW on Windows.
#include "childprocess.h"

#include <cstdlib>
#include <system_error>

#ifdef _WIN32
#include <windows.h>

#include "base/commandline.h"
#include "base/handles.h"
#include "base/textconv.h"
#else
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
// Finds helper programs and runs them with their input and output on pipes. Both versions of
// RunChild take the same path: make two pipes, start the child, close the child's ends here, write
// the input, close it, collect output until it ends or time runs out, then fetch the exit code.
// The order matters: a write end left open in this process would keep the child's output from ever
// ending, and an unclosed input would leave a child waiting for more.
extern char** environ;
#endif

namespace fs = std::filesystem;

namespace pymbuild {

std::optional<fs::path> FindOnPath(const std::string& name) {
#ifdef _WIN32
    constexpr wchar_t kSeparator = L';';
    const fs::path file = fs::u8path(name + ".exe");
    const wchar_t* path = _wgetenv(L"PATH");
    const std::wstring folders = path ? path : L"";
#else
    constexpr char kSeparator = ':';
    const fs::path file = name;
    const char* path = std::getenv("PATH");
    const std::string folders = path ? path : "";
#endif
    // `<=` lets the last folder, or an empty PATH, have its pass. With "a:b" (size 3) the passes
    // start at 0 and 2; the next start, 4, ends the loop.
    for (size_t start = 0; start <= folders.size();) {
        size_t end = folders.find(kSeparator, start);
        if (end == folders.npos) end = folders.size();
        const fs::path folder = folders.substr(start, end - start);
        start = end + 1;
        if (folder.empty()) continue;  // the current folder is no place to take a program from
        const fs::path candidate = folder / file;
        // With an error code the check returns false for a folder that cannot be read, instead of
        // throwing, and the search goes on.
        std::error_code error;
        if (!fs::is_regular_file(candidate, error)) continue;
#ifndef _WIN32
        // A file without the execute right is passed over, so a later folder can still supply the
        // program.
        if (::access(candidate.c_str(), X_OK) != 0) continue;
#endif
        return candidate;
    }
    return std::nullopt;
}

#ifdef _WIN32

ChildResult RunChild(const fs::path& program, const std::vector<std::string>& arguments, const std::string& input,
                     int seconds) {
    ChildResult result;
    // TRUE makes all four pipe ends inheritable at first; the two that stay with this process lose
    // that again below.
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    pym::UniqueHandle inRead, inWrite, outRead, outWrite;
    if (!CreatePipe(inRead.put(), inWrite.put(), &inherit, 0) ||
        !CreatePipe(outRead.put(), outWrite.put(), &inherit, 0)) {
        result.error = "cannot make a pipe (error " + std::to_string(GetLastError()) + ")";
        return result;
    }
    // The child inherits only its own ends.
    SetHandleInformation(inWrite.get(), HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(outRead.get(), HANDLE_FLAG_INHERIT, 0);
    std::vector<std::wstring> words{program.wstring()};
    for (const std::string& argument : arguments) words.push_back(pym::Utf8ToWide(argument));
    // Not const: CreateProcessW may write into the command line buffer it is given.
    std::wstring commandLine = pym::JoinCommandLine(words);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = inRead.get();
    startup.hStdOutput = outWrite.get();
    startup.hStdError = outWrite.get();
    PROCESS_INFORMATION info{};
    // No console: a password prompt fails at once.
    if (!CreateProcessW(program.wstring().c_str(), commandLine.data(), nullptr, nullptr, TRUE, DETACHED_PROCESS,
                        nullptr, nullptr, &startup, &info)) {
        result.error = "cannot start " + program.u8string() + " (error " + std::to_string(GetLastError()) + ")";
        return result;
    }
    const pym::UniqueHandle process(info.hProcess), thread(info.hThread);
    result.started = true;
    // The child has its own copies now. While this process held `outWrite`, the peek below would
    // never fail and the end of the output would go unnoticed.
    inRead.reset();
    outWrite.reset();
    DWORD written = 0;
    if (!input.empty()) WriteFile(inWrite.get(), input.data(), static_cast<DWORD>(input.size()), &written, nullptr);
    // Closing the write end is what tells the child that its input is complete.
    inWrite.reset();
    // The pipe is read while there is output, looked at every 50 ms otherwise, up to the time limit.
    const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(seconds) * 1000;
    char buffer[4096];
    for (;;) {
        DWORD ready = 0, got = 0;
        // ReadFile alone would block on a silent child and the deadline would never be looked at;
        // peeking returns at once.
        if (!PeekNamedPipe(outRead.get(), nullptr, 0, nullptr, &ready, nullptr)) break;  // the child's end closed
        if (ready > 0 && ReadFile(outRead.get(), buffer, sizeof buffer, &got, nullptr) && got > 0) {
            result.output.append(buffer, got);
            continue;
        }
        if (GetTickCount64() >= deadline) {
            TerminateProcess(process.get(), 1);
            result.timedOut = true;
            break;
        }
        Sleep(50);
    }
    // TerminateProcess only starts the ending, so the wait is needed before the exit code is
    // final. A child stopped at the limit reports 1.
    WaitForSingleObject(process.get(), INFINITE);
    DWORD code = 1;
    GetExitCodeProcess(process.get(), &code);
    result.exitCode = static_cast<int>(code);
    return result;
}

#else

namespace {

// One owner of a file descriptor.
class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() { Reset(); }
    int Get() const { return fd_; }
    // Closes what it held before taking over `fd`; without an argument it only closes. -1 means
    // that nothing is held, so a second Reset does no harm.
    void Reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_ = -1;
};

struct Pipe {
    Descriptor read, write;
    bool Open() {
        int ends[2];
        // O_CLOEXEC keeps these descriptors out of the started program, which gets only the dup2
        // copies on 0, 1 and 2. If it inherited the write end of its own input, it would never see
        // that input end.
        if (::pipe2(ends, O_CLOEXEC) != 0) return false;
        read.Reset(ends[0]);
        write.Reset(ends[1]);
        return true;
    }
};

// The spawn's attributes and file actions, destroyed with it.
struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
};

}  // namespace

ChildResult RunChild(const fs::path& program, const std::vector<std::string>& arguments, const std::string& input,
                     int seconds) {
    ChildResult result;
    Pipe in, out;
    if (!in.Open() || !out.Open()) {
        result.error = std::string("cannot make a pipe: ") + std::strerror(errno);
        return result;
    }
    SpawnSetup setup;
    posix_spawn_file_actions_adddup2(&setup.actions, in.read.Get(), 0);
    posix_spawn_file_actions_adddup2(&setup.actions, out.write.Get(), 1);
    posix_spawn_file_actions_adddup2(&setup.actions, out.write.Get(), 2);
#ifdef POSIX_SPAWN_SETSID
    // A session of its own has no terminal: a password prompt fails at once.
    posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSID);
#endif
    std::vector<std::string> words{program.string()};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // `argv` points into the strings of `words`, so `words` must neither change nor go away before
    // the spawn.
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &setup.actions, &setup.attributes, argv.data(), environ);
    // posix_spawn returns the error number itself, so the message is made from `spawned` and not
    // from errno.
    if (spawned != 0) {
        result.error = "cannot start " + program.string() + ": " + std::strerror(spawned);
        return result;
    }
    result.started = true;
    out.write.Reset();
    // The read end stays open here until the input is written: a child that ends without reading it makes no
    // SIGPIPE. The input is short (a password), the pipe holds it whole.
    for (size_t done = 0; done < input.size();) {
        const ssize_t wrote = ::write(in.write.Get(), input.data() + done, input.size() - done);
        if (wrote <= 0 && errno != EINTR) break;
        if (wrote > 0) done += static_cast<size_t>(wrote);
    }
    in.write.Reset();
    in.read.Reset();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    char buffer[4096];
    for (;;) {
        // Worked out anew on each pass, so neither output nor a signal extends the limit: 1.5 s
        // into a limit of 2 s, poll may wait 500 ms.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd ready{out.read.Get(), POLLIN, 0};
        // Once no whole millisecond is left, poll is skipped and the 0 counts as its timeout. A
        // negative value must not reach poll, which would then wait without limit.
        const int polled = left.count() > 0 ? ::poll(&ready, 1, static_cast<int>(left.count())) : 0;
        if (polled < 0 && errno == EINTR) continue;
        if (polled == 0) {
            ::kill(pid, SIGKILL);
            result.timedOut = true;
            break;
        }
        const ssize_t got = polled > 0 ? ::read(out.read.Get(), buffer, sizeof buffer) : -1;
        if (got > 0)
            result.output.append(buffer, static_cast<size_t>(got));
        else if (got == 0 || errno != EINTR)
            break;
    }
    int status = 0;
    // Also needed after a kill: until it is waited for, the ended child remains as a zombie.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    // A child ended by a signal reports 128 plus its number, as shells do: SIGKILL at the time
    // limit gives 128 + 9 = 137, while a plain exit with 3 gives 3.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    return result;
}

#endif

}  // namespace pymbuild
