// STUB (replaced by the painter branch at merge).
#pragma once
#include <windows.h>
#include "controls.h"
#include "skin.h"
#include "skinarchive.h"
#include <map>
namespace pym::uikit {
struct PaintState {
    const ControlUI* hot = nullptr;
    const ControlUI* pushed = nullptr;
    const ControlUI* focused = nullptr;
    bool showFocus = false;
};
class BackBuffer {
public:
    ~BackBuffer();
    bool Resize(int width, int height);
    HDC Dc() const { return dc_; }
    uint32_t* Pixels() const { return bits_; }
    int Width() const { return w_; }
    int Height() const { return h_; }
private:
    HDC dc_ = nullptr; HBITMAP bmp_ = nullptr; HGDIOBJ old_ = nullptr; uint32_t* bits_ = nullptr; int w_ = 0, h_ = 0;
};
class Painter {
public:
    Painter(SkinArchive& archive, const Skin& skin) : skin_(skin) { (void)archive; }
    ~Painter();
    void SetDpi(int dpi);
    int Dpi() const { return dpi_; }
    HFONT Font(int id);
    void Paint(HDC dc, ControlUI& root, const Rect& clip, const PaintState& state);
private:
    const Skin& skin_;
    int dpi_ = 96;
    std::map<int, HFONT> fonts_;
};
}
