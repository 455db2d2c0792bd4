// stattool.exe: drives the statistics module or the statistics library directly, one result line per step.
//   stattool.exe module --key K --host H --lib PATH [--post ID,ID..] [--posted FILE] [--wait FILE] [--close]
//     Init, then the actions posted from a window thread (FILE written once they are all queued), then Close
//     once --wait's file exists.
//   stattool.exe library --lib PATH --udp PORT --url URL [--bad-url URL] [--threads N --each M]
//     the install script's calls, posts with and without a body, and N threads sending M actions each.
#include <windows.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "dllsearch.h"
#include "getproc.h"
#include "handles.h"
#include "textconv.h"
#include "statmodule.h"

namespace {

// Flushing after each line lets whoever reads stdout through a pipe see a step as soon as it is
// done, and keeps the finished lines if a later step ends the process.
void Out(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// The search starts at 2 because argv[1] holds the mode. A missing option, or a name that stands
// last without a value, gives an empty string, which the callers take as "not given". The first
// match wins.
std::wstring Option(int argc, wchar_t** argv, const wchar_t* name) {
    for (int i = 2; i + 1 < argc; ++i)
        if (name == std::wstring(argv[i])) return argv[i + 1];
    return {};
}

bool Flag(int argc, wchar_t** argv, const wchar_t* name) {
    for (int i = 2; i < argc; ++i)
        if (name == std::wstring(argv[i])) return true;
    return false;
}

void WaitForFile(const std::wstring& path) {
    while (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) Sleep(20);
}

// Only the file's existence carries the signal, so nothing is written and an existing file is
// emptied.
void TouchFile(const std::wstring& path) {
    pym::UniqueFile file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
}

// For "10,20" the first pass cuts at 2 and goes on from 3; the second finds no comma, cuts at the
// end (5) and sets start to 6, which ends the loop. A trailing comma adds no item, but an empty
// item between two commas makes std::stoi throw.
std::vector<int> Ids(const std::wstring& list) {
    std::vector<int> ids;
    for (size_t start = 0; start < list.size();) {
        size_t comma = list.find(L',', start);
        if (comma == std::wstring::npos) comma = list.size();
        ids.push_back(std::stoi(list.substr(start, comma - start)));
        start = comma + 1;
    }
    return ids;
}

// Both pointers refer to locals of PostFromWindowThread. They are set before its thread starts and
// are valid only until that thread is joined.
const std::vector<int>* g_pending;
std::string* g_results;

LRESULT CALLBACK PosterProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
    if (msg != WM_APP) return DefWindowProcW(hwnd, msg, w, l);
    // One word per id, in list order and each with a leading space, so two ids may give " true
    // false".
    for (int id : *g_pending) *g_results += CSingleT<StatModule>::Instance()->PostAction(id) ? " true" : " false";
    PostQuitMessage(0);
    return 0;
}

// Posts the actions from the window procedure of a window of its own thread, as the install window does.
std::string PostFromWindowThread(const std::vector<int>& ids) {
    std::string results;
    g_pending = &ids;
    g_results = &results;
    // The lambda captures nothing; the window procedure can't take extra arguments, so its input
    // and output go through the two globals.
    std::thread window([] {
        WNDCLASSW cls{};
        cls.lpfnWndProc = &PosterProc;
        cls.hInstance = GetModuleHandleW(nullptr);
        cls.lpszClassName = L"PymStatPoster";
        RegisterClassW(&cls);
        // A message-only window is never shown, yet its messages still go through the thread's
        // queue and window procedure.
        HWND hwnd = CreateWindowW(cls.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, cls.hInstance, nullptr);
        // Posting rather than sending leaves the work to the loop below, so PostAction runs inside
        // a dispatched message.
        PostMessageW(hwnd, WM_APP, 0, 0);
        MSG msg;
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
        // A window can be destroyed only by the thread that created it, so this has to happen
        // before the lambda ends.
        DestroyWindow(hwnd);
    });
    // The join must come before the return: the thread writes to results without a lock.
    window.join();
    return results;
}

// The outcome is in the printed lines, not the exit code: a failed Init prints "init false", the
// later steps still run and the result is 0.
int RunModule(int argc, wchar_t** argv) {
    const auto module = CSingleT<StatModule>::Instance();
    const bool ok =
        module->Init(Option(argc, argv, L"--key"), Option(argc, argv, L"--host"), Option(argc, argv, L"--lib"));
    Out(std::string("init ") + (ok ? "true" : "false"));
    const std::wstring ids = Option(argc, argv, L"--post");
    if (!ids.empty()) {
        Out("posted" + PostFromWindowThread(Ids(ids)));
        // The marker is written after every PostAction call has returned, so whoever sees it knows
        // that the queuing is over, not that the actions were sent.
        const std::wstring posted = Option(argc, argv, L"--posted");
        if (!posted.empty()) TouchFile(posted);
    }
    const std::wstring wait = Option(argc, argv, L"--wait");
    if (!wait.empty()) WaitForFile(wait);
    if (Flag(argc, argv, L"--close")) {
        module->Close();
        // GetModuleHandleW adds no reference, so asking does not keep a DLL loaded; 1 means that
        // it is still mapped in the process after Close.
        Out("closed library=" + std::to_string(module->HasLibrary()) +
            " entries=" + std::to_string(module->HasEntryPoint()) +
            " rederi=" + std::to_string(GetModuleHandleW(L"rederi.dll") != nullptr) +
            " udp_qn=" + std::to_string(GetModuleHandleW(L"udp_qn.dll") != nullptr) +
            " stopped=" + std::to_string(module->IsStopped()));
    }
    return 0;
}

int RunLibrary(int argc, wchar_t** argv) {
    // Owns the library until the function returns, which keeps the function pointers fetched below
    // valid.
    const pym::UniqueModule library(pym::LoadLibraryByPath(Option(argc, argv, L"--lib")));
    if (!library) return Out("no library"), 1;
    const HMODULE l = library.get();
    const std::string url = pym::WideToUtf8(Option(argc, argv, L"--url"));
    const std::string badUrl = pym::WideToUtf8(Option(argc, argv, L"--bad-url"));
    const int udp = std::stoi(Option(argc, argv, L"--udp"));

    pym::GetProc<void WINAPI(uint8_t)>(l, "stat_appid")(125);
    pym::GetProc<void WINAPI(int32_t)>(l, "stat_unionid")(4700);
    pym::GetProc<void WINAPI(int32_t, int32_t, int32_t, int32_t)>(l, "stat_version_ex")(5, 0, 1, 28);
    pym::GetProc<void WINAPI(int32_t)>(l, "stat_level")(2);
    pym::GetProc<void WINAPI(const char*, int32_t)>(l, "stat_install_addr")("127.0.0.1", udp);
    const auto install = pym::GetProc<void WINAPI(int32_t)>(l, "stat_install");
    for (int kind : {1, 3, 2}) install(kind);
    const auto post = pym::GetProc<int32_t WINAPI(const char*, const char*, int32_t, bool)>(l, "stat_http_post");
    const std::string body = "{\"reason\":\"引号\\\"\"}";
    Out("post-null " + std::to_string(post(url.c_str(), nullptr, 0, true)));
    // The length is in bytes, not characters: as UTF-8 this body has 17 characters but 21 bytes,
    // since the two Chinese ones take three each.
    Out("post-body " + std::to_string(post(url.c_str(), body.c_str(), static_cast<int32_t>(body.size()), true)));
    Out("post-bad " + std::to_string(post(badUrl.c_str(), nullptr, 0, true)));
    Out("post-https " + std::to_string(post("https://127.0.0.1:1/x", nullptr, 0, true)));

    const std::wstring threads = Option(argc, argv, L"--threads");
    if (!threads.empty()) {
        // Once --threads is given, --each is required too, because std::stoi throws on an empty
        // string.
        const int each = std::stoi(Option(argc, argv, L"--each"));
        pym::GetProc<void WINAPI(const char*, int32_t)>(l, "stat_dispatch_addr")(
            pym::WideToUtf8(Option(argc, argv, L"--dispatch")).c_str(), 8700);
        const auto actions = pym::GetProc<void WINAPI(const int32_t*, int32_t, uint8_t)>(l, "stat_mutilaction");
        // Each sender gets its own copies of t, each and the function pointer, so the threads
        // share no variable of this function.
        std::vector<std::thread> senders;
        for (int t = 0; t < std::stoi(threads); ++t)
            senders.emplace_back([=] {
                for (int i = 0; i < each; ++i) {
                    // Ids tell the sender and its step: thread 0 starts at 1000, and thread 1 at
                    // step 2 sends 2002. They stay distinct across threads while M is at most
                    // 1000.
                    const int32_t id = 1000 * (t + 1) + i;
                    actions(&id, 1, 0);
                }
            });
        // All senders must be finished before stat_close, so that no action call overlaps the
        // closing.
        for (std::thread& s : senders) s.join();
    }
    pym::GetProc<void WINAPI(int32_t)>(l, "stat_close")(3000);
    Out("closed");
    return 0;
}

}  // namespace

// Returns 2 for a missing or unknown mode; the library mode uses 1 when the DLL can't be loaded.
int wmain(int argc, wchar_t** argv) {
    if (argc >= 2 && std::wstring(argv[1]) == L"module") return RunModule(argc, argv);
    if (argc >= 2 && std::wstring(argv[1]) == L"library") return RunLibrary(argc, argv);
    return 2;
}
