// A toolkit window for tests and benchmarks: shows a skin, logs every notification, answers the query hook.
// uikitprobe --skin FILE.zip [--log FILE] [--timer NAME:ID:PERIOD]... [--disable NAME]... [--first-frame]
//            [--repaint N]
#include "../bench/firstframe.h"
#include "testhook.h"
#include "window.h"

#include "handles.h"
#include "textconv.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace pym::uikit;

// Filled once by ParseOptions in wmain, then read by the window through a reference for its whole
// life.
struct Options {
    std::wstring skin, log;
    struct Timer {
        std::string control;
        uintptr_t id;
        unsigned period;
    };
    std::vector<Timer> timers;
    std::vector<std::string> disabled;
    bool firstFrame = false;
    int repaints = 0;
};

class ProbeWindow : public WindowImplBase {
public:
    // The log is opened for appending, so rows of successive runs collect in one file. If it can't
    // be opened, log_ stays null and Log drops its rows without an error.
    explicit ProbeWindow(const Options& options) : options_(options) {
        if (!options.log.empty()) log_ = _wfopen(options.log.c_str(), L"ab");
    }
    ~ProbeWindow() override {
        if (log_) fclose(log_);
    }

    const wchar_t* GetWindowClassName() const override { return L"UikitProbe"; }
    std::wstring GetSkinFile() override { return L"Layout/Layout.xml"; }

    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override {
        // The base class handles the message first, so the first WM_PAINT has been processed
        // before it is reported or the repaints are timed.
        const LRESULT r = WindowImplBase::HandleMessage(message, wParam, lParam);
        // painted_ lets this branch run once, so later paints neither report nor measure again.
        // When both options are given, the first-frame report wins and no repaints are measured.
        if (message == WM_PAINT && !painted_) {
            painted_ = true;
            if (options_.firstFrame) {
                pymbench::ReportFirstFrame();
                Close(0);
            } else if (options_.repaints > 0) {
                MeasureRepaints();
                Close(0);
            }
        }
        return r;
    }

    // Names that match no control are skipped silently, so a typo in --disable or --timer shows
    // only in the missing effect.
    void InitWindow() override {
        SetWindowTextW(GetHWND(), L"Uikit probe");
        for (const std::string& name : options_.disabled)
            if (ControlUI* c = FindControl(name)) c->SetEnabled(false);
        for (const auto& t : options_.timers)
            if (ControlUI* c = FindControl(t.control)) c->SetTimer(t.id, t.period);
        CenterWindow();
    }

    void OnTimer(const Notification& n) override { Log(n); }
    void OnDestroy() override { PostQuitMessage(0); }

protected:
    const MessageMap* GetMessageMap() const override { return &map_; }

    // The row is written before the base class dispatches the notification, so a click that closes
    // the window is in the log ahead of whatever the closing causes.
    void Notify(const Notification& n) override {
        if (n.kind != NotifyKind::Timer) Log(n);  // timers are logged by their handler, reached through the base table
        WindowImplBase::Notify(n);
    }

private:
    // A row holds the kind, sender name, wParam, lParam, milliseconds since process start and
    // thread id. A missing or unnamed sender is written as "-", which keeps the later columns in
    // place.
    void Log(const Notification& n) {
        if (!log_) return;
        // The window thread's notifications, in order; the thread id proves where they arrived.
        std::fprintf(log_, "%s %s %lu %ld %.0f %lu\n", KindName(n.kind),
                     n.sender && !n.sender->name.empty() ? n.sender->name.c_str() : "-",
                     static_cast<unsigned long>(n.wParam), static_cast<long>(n.lParam),
                     pymbench::MillisecondsSinceProcessStart(), GetCurrentThreadId());
        // Flushing after each row lets another process follow the log while the probe runs, and
        // keeps the rows if the probe is killed.
        std::fflush(log_);
    }

    // Needs at least one repaint, or the median would index an empty vector; HandleMessage calls
    // it only for a count above 0.
    void MeasureRepaints() {
        std::vector<double> times;
        LARGE_INTEGER frequency{}, a{}, b{};
        QueryPerformanceFrequency(&frequency);
        for (int i = 0; i < options_.repaints; ++i) {
            QueryPerformanceCounter(&a);
            RenderFrame();
            // GDI batches drawing calls, so the flush makes pending ones finish inside the timed
            // span instead of in a later one.
            GdiFlush();
            QueryPerformanceCounter(&b);
            // The frequency is in ticks per second: 25,000 ticks at 10,000,000 per second give 2.5
            // ms.
            times.push_back(static_cast<double>(b.QuadPart - a.QuadPart) * 1000.0 / frequency.QuadPart);
        }
        std::sort(times.begin(), times.end());
        // For an even count this takes the upper of the two middle values: with 4 samples it is
        // index 2, the third smallest.
        std::printf("repaint-median-ms %.2f\n", times[times.size() / 2]);
        std::fflush(stdout);
    }

    // Only a reference is kept, so the Options object must outlive the window; wmain declares it
    // first.
    const Options& options_;
    FILE* log_ = nullptr;
    bool painted_ = false;
    // A derived entry before the base's: the close button ends the probe.
    MessageMap map_{{{NotifyKind::Click, "BtnClose", [this](const Notification&) { Close(1); }}}, &BaseMap()};
};

// Returns false for an unknown argument, a value option at the end of the line, or a missing
// --skin. Each ++i consumes the value, so it is not read as an option even if it starts with "--".
// A --repaint value that is not a number or is below 1 becomes 1.
bool ParseOptions(int argc, wchar_t** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::wstring a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (a == L"--skin" && hasValue)
            o.skin = argv[++i];
        else if (a == L"--log" && hasValue)
            o.log = argv[++i];
        else if (a == L"--disable" && hasValue)
            o.disabled.push_back(pym::WideToUtf8(argv[++i]));
        else if (a == L"--repaint" && hasValue)
            o.repaints = std::max(1, _wtoi(argv[++i]));
        else if (a == L"--first-frame")
            o.firstFrame = true;
        else if (a == L"--timer" && hasValue) {
            const std::string spec = pym::WideToUtf8(argv[++i]);
            // For "tick:7:250" the colons are at 4 and 6, giving control "tick", id 7 and period
            // 250. Without any colon, c1 + 1 wraps to 0 and the second search finds nothing
            // either.
            const size_t c1 = spec.find(':'), c2 = spec.find(':', c1 + 1);
            if (c1 == std::string::npos || c2 == std::string::npos) return false;
            // stoul throws when a part has no leading number or is out of range; wmain catches
            // that and reports a bad --timer.
            o.timers.push_back({spec.substr(0, c1), std::stoul(spec.substr(c1 + 1, c2 - c1 - 1)),
                                static_cast<unsigned>(std::stoul(spec.substr(c2 + 1)))});
        } else
            return false;
    }
    return !o.skin.empty();
}

bool ReadFile(const std::wstring& path, std::string& out) {
    pym::UniqueFile file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    LARGE_INTEGER size{};
    // The limit of 64 MiB (67,108,864 bytes) also keeps the size within the DWORD that the read
    // call takes. A file of exactly that size is still accepted.
    if (!file || !GetFileSizeEx(file.get(), &size) || size.QuadPart > (64 << 20)) return false;
    out.resize(static_cast<size_t>(size.QuadPart));
    DWORD read = 0;
    // The leading :: picks the Win32 function over this one of the same name. A read that returns
    // fewer bytes than the file size counts as failure.
    return ::ReadFile(file.get(), out.data(), static_cast<DWORD>(out.size()), &read, nullptr) && read == out.size();
}

}  // namespace

// Exit code 2 means bad arguments and 3 that the window could not be created; otherwise the
// message loop supplies the code.
int wmain(int argc, wchar_t** argv) {
    Options options;
    try {
        if (!ParseOptions(argc, argv, options)) {
            std::fprintf(stderr,
                         "usage: uikitprobe --skin FILE.zip [--log FILE] [--timer NAME:ID:PERIOD] "
                         "[--disable NAME] [--first-frame] [--repaint N]\n");
            return 2;
        }
    } catch (const std::exception&) {
        std::fprintf(stderr, "uikitprobe: bad --timer\n");
        return 2;
    }
    // Declared before the window and kept until wmain returns, so the pointer given to
    // SetSkinArchive stays valid while the window exists.
    std::string skin;
    if (!ReadFile(options.skin, skin)) std::fprintf(stderr, "uikitprobe: skin not read; the window stays empty\n");
    SetInstance(GetModuleHandleW(nullptr));
    SetSkinArchive(skin.data(), skin.size(), "");
    // The instance, skin and query hook are set up before Create, so they are in place when the
    // window builds its content and receives its first messages.
    pym::uikit::test::InstallQueryHook();
    ProbeWindow window(options);
    if (!window.Create(nullptr, L"", WS_VISIBLE | WS_OVERLAPPEDWINDOW, WS_EX_WINDOWEDGE)) return 3;
    const int code = MessageLoop();
    Term();
    return code;
}
