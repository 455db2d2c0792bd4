// The installer's entry point; GDI+ and the script engine are set up before it by static initialisation.
#include <windows.h>

#include "dllsearch.h"
#include "handles.h"
#include "images.h"
#include "pymscriptengine.h"
#include "startup.h"

namespace {

// GDI+ is started once for the process here, on a thread of its own: the install window decodes its images with
// it, and neither a silent run nor the window's creation waits for it.
const pym::uikit::DecoderSession g_gdiplus;
[[maybe_unused]] PymScriptEngine& g_engine = PymScriptEngine::GetInstance();

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) { return RunInstaller(instance); }
