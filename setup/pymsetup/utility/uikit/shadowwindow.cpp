// The shadow window: its class, its rim drawn into a layered window, and how it follows the body.
#include "shadowwindow.h"

#include "getproc.h"
#include "layout.h"
#include "loadonce.h"
#include "painter.h"
#include "window.h"

#include <algorithm>
#include <cmath>

namespace pym::uikit {

namespace {

constexpr wchar_t kShadowClass[] = L"PymUikitShadow";
constexpr int kShadowSize = 10;   // 96-DPI pixels of soft rim around the window
constexpr int kShadowAlpha = 60;  // darkest rim alpha next to the window

void RegisterShadowClass() {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = Instance();
    wc.lpszClassName = kShadowClass;
    RegisterClassExW(&wc);  // already registered is fine
}

// The rim's alpha at a distance outside the window's body (0 inside it).
BYTE ShadowAlpha(int outside, int size) {
    if (outside <= 0 || outside > size) return 0;
    const double t = 1.0 - static_cast<double>(outside) / (size + 1);
    return static_cast<BYTE>(kShadowAlpha * t * t);
}

}  // namespace

void DrawShadowRim(uint32_t* px, int bw, int bh, int s, int radius) {
    const int width = bw + 2 * s, height = bh + 2 * s;
    std::fill(px, px + static_cast<size_t>(width) * height, 0u);
    const auto shade = [&](int x, int y) {
        // Distance outside the body's rounded rectangle; the body itself stays fully transparent.
        const int bx = x - s, by = y - s;
        const int cx = std::clamp(bx, radius, std::max(radius, bw - 1 - radius));
        const int cy = std::clamp(by, radius, std::max(radius, bh - 1 - radius));
        const double d = std::hypot(bx - cx, by - cy) - radius;
        const int outside = d <= 0 ? 0 : static_cast<int>(std::ceil(d));
        px[static_cast<size_t>(y) * width + x] = static_cast<uint32_t>(ShadowAlpha(outside, s)) << 24;
    };
    for (int y = 0; y < height; ++y) {
        // Rows beside the body's straight edges need only the rim on each side.
        const bool straight = y >= s + radius && y < s + bh - radius;
        const int band = s + radius;
        for (int x = 0; x < width; ++x) {
            if (straight && x == band) x = std::max(band, width - band);
            shade(x, y);
        }
    }
}

bool WindowsAreComposed() {
    static const auto isEnabled = GetProc<HRESULT WINAPI(BOOL*)>(LoadOnce(L"dwmapi.dll"), "DwmIsCompositionEnabled");
    BOOL enabled = FALSE;
    return isEnabled && SUCCEEDED(isEnabled(&enabled)) && enabled;
}

void ShadowWindow::Create() {
    if (window_ || !WindowsAreComposed()) return;
    RegisterShadowClass();
    window_.reset(CreateWindowExW(WS_EX_LAYERED | WS_EX_TRANSPARENT | WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW, kShadowClass,
                                  L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, Instance(), nullptr));
}

void ShadowWindow::Update(HWND body, int dpi, int radius, bool resized) {
    HWND shadow = window_.get();
    if (!shadow) return;
    RECT r{};
    GetWindowRect(body, &r);
    const int s = ScaleByDpi(kShadowSize, dpi);
    const bool show = IsWindowVisible(body) && !IsIconic(body);
    const UINT showFlag = show ? SWP_SHOWWINDOW : SWP_HIDEWINDOW;
    if (!resized) {
        // A move: the rim stays as drawn.
        SetWindowPos(shadow, body, r.left - s, r.top - s, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE | showFlag);
        return;
    }
    const int bw = r.right - r.left, bh = r.bottom - r.top;
    const int width = bw + 2 * s, height = bh + 2 * s;
    BackBuffer rim;
    if (bw <= 0 || bh <= 0 || !rim.Resize(width, height)) return;
    DrawShadowRim(rim.Pixels(), bw, bh, s, std::min({radius, bw / 2, bh / 2}));
    POINT origin{r.left - s, r.top - s}, zero{0, 0};
    SIZE size{width, height};
    BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    UpdateLayeredWindow(shadow, nullptr, &origin, &size, rim.Dc(), &zero, 0, &blend, ULW_ALPHA);
    SetWindowPos(shadow, body, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | showFlag);
}

}  // namespace pym::uikit
