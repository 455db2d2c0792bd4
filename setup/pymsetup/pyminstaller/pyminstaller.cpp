// The installer's entry point; GDI+ and the script engine are set up before it by static initialisation.
#include <windows.h>

#include "dllsearch.h"
#include "handles.h"
#include "pymscriptengine.h"
#include "startup.h"

namespace {

// GDI+ for the process, loaded from System32 at run time, shut down by the exit handlers.
class GdiplusSession {
public:
    GdiplusSession() : module_(pym::LoadSystemLibrary(L"gdiplus.dll")) {
        if (!module_) return;
        struct StartupInput {
            UINT32 version = 1;
            void* debugEventCallback = nullptr;
            BOOL suppressBackgroundThread = FALSE;
            BOOL suppressExternalCodecs = FALSE;
        } input;
        using StartupFn = int(WINAPI*)(ULONG_PTR*, const StartupInput*, void*);
        const auto startup = reinterpret_cast<StartupFn>(
            reinterpret_cast<void*>(GetProcAddress(module_.get(), "GdiplusStartup")));
        if (startup && startup(&token_, &input, nullptr) != 0) token_ = 0;
    }
    GdiplusSession(const GdiplusSession&) = delete;
    GdiplusSession& operator=(const GdiplusSession&) = delete;
    ~GdiplusSession() {
        using ShutdownFn = void(WINAPI*)(ULONG_PTR);
        const auto shutdown = module_ ? reinterpret_cast<ShutdownFn>(reinterpret_cast<void*>(
                                            GetProcAddress(module_.get(), "GdiplusShutdown")))
                                      : nullptr;
        if (token_ && shutdown) shutdown(token_);
    }

private:
    pym::UniqueModule module_;
    ULONG_PTR token_ = 0;
};

const GdiplusSession g_gdiplus;
[[maybe_unused]] PymScriptEngine& g_engine = PymScriptEngine::GetInstance();

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) { return RunInstaller(instance); }
