// The window's client area as an IAccessible: the drawn controls as simple elements for screen readers.
#include "accessible.h"

#include "dllsearch.h"
#include "getproc.h"
#include "handles.h"
#include "textconv.h"

#include <oleauto.h>

#include <new>
#include <string>
#include <vector>

namespace pym::uikit {

namespace {

// oleacc is no KnownDLL, so it comes from System32 at run time; it stays loaded for the process, since the
// objects it marshals for clients may outlive any one call.
HMODULE Oleacc() {
    static const UniqueModule oleacc(LoadSystemLibrary(L"oleacc.dll"));
    return oleacc.get();
}

template <typename Fn>
Fn OleaccFunction(const char* name) {
    return GetProc<std::remove_pointer_t<Fn>>(Oleacc(), name);
}

// The controls a screen reader sees: every control of the tree that is no container, in document order.
std::vector<ControlUI*> Elements(ControlUI* root) {
    std::vector<ControlUI*> out;
    if (!root) return out;
    if (!root->As<ContainerUI>()) out.push_back(root);
    for (ControlUI* c : root->FindControlsOfClass(ClassName(ControlClass::Control)))
        if (!c->As<ContainerUI>()) out.push_back(c);
    return out;
}

// Option before button and progress before label: each is a class below the one after it.
LONG RoleOf(const ControlUI& c) {
    if (const OptionUI* o = c.As<OptionUI>())
        return o->group.empty() ? ROLE_SYSTEM_CHECKBUTTON : ROLE_SYSTEM_RADIOBUTTON;
    if (c.As<ButtonUI>()) return c.cursor == Cursor::Hand ? ROLE_SYSTEM_LINK : ROLE_SYSTEM_PUSHBUTTON;
    if (c.As<ProgressUI>()) return ROLE_SYSTEM_PROGRESSBAR;
    if (c.As<LabelUI>()) return ROLE_SYSTEM_STATICTEXT;
    if (c.As<RichEditUI>()) return ROLE_SYSTEM_TEXT;
    return ROLE_SYSTEM_GRAPHIC;
}

// A click on an option of a group only ever selects it, so a selected radio button still offers "Check".
const wchar_t* ActionOf(const ControlUI& c) {
    if (const OptionUI* o = c.As<OptionUI>()) return o->selected && o->group.empty() ? L"Uncheck" : L"Check";
    if (c.As<ButtonUI>()) return L"Press";
    return nullptr;
}

// The bar's position as whole percent of its range (rounded down, 0..100).
std::wstring PercentOf(const ProgressUI& bar) {
    const long long span = static_cast<long long>(bar.maxValue) - bar.minValue;
    long long percent = span > 0 ? (static_cast<long long>(bar.value) - bar.minValue) * 100 / span : 0;
    percent = percent < 0 ? 0 : (percent > 100 ? 100 : percent);
    return std::to_wstring(percent);
}

bool Contains(const Rect& r, POINT p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

void SetI4(VARIANT* out, LONG id) {
    V_VT(out) = VT_I4;
    V_I4(out) = id;
}

// No exception leaves a COM method: running out of memory is E_OUTOFMEMORY, anything else (from the host) E_FAIL.
template <typename F>
HRESULT Guarded(F&& f) noexcept {
    try {
        return f();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_FAIL;
    }
}

}  // namespace

class WindowAccessible final : public IAccessible {
public:
    explicit WindowAccessible(AccessibleHost& host) : host_(&host) {}
    WindowAccessible(const WindowAccessible&) = delete;
    WindowAccessible& operator=(const WindowAccessible&) = delete;

    void Disconnect() { host_ = nullptr; }
    bool Connected() const { return host_ != nullptr; }

    // IUnknown keeps working after Disconnect, so clients can still release what they hold.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (!out) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IDispatch || riid == IID_IAccessible) {
            *out = static_cast<IAccessible*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&refs_)); }
    ULONG STDMETHODCALLTYPE Release() override {
        const LONG left = InterlockedDecrement(&refs_);
        if (left == 0) delete this;
        return static_cast<ULONG>(left);
    }

    // IDispatch: no type information; clients use the IAccessible methods.
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
        if (!count) return E_INVALIDARG;
        *count = 0;
        return Connected() ? S_OK : RPC_E_DISCONNECTED;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
        if (info) *info = nullptr;
        return Connected() ? E_NOTIMPL : RPC_E_DISCONNECTED;
    }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
        return Connected() ? E_NOTIMPL : RPC_E_DISCONNECTED;
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return Connected() ? E_NOTIMPL : RPC_E_DISCONNECTED;
    }

    HRESULT STDMETHODCALLTYPE get_accParent(IDispatch** parent) override {
        if (!parent) return E_INVALIDARG;
        *parent = nullptr;
        if (!Connected()) return RPC_E_DISCONNECTED;
        const HWND window = host_->Window();
        const auto create = OleaccFunction<LPFNCREATESTDACCESSIBLEOBJECT>("CreateStdAccessibleObject");
        if (!window || !create) return S_FALSE;
        const HRESULT hr = create(window, OBJID_WINDOW, IID_IDispatch, reinterpret_cast<void**>(parent));
        if (FAILED(hr)) *parent = nullptr;
        return hr;
    }

    HRESULT STDMETHODCALLTYPE get_accChildCount(long* count) override {
        if (!count) return E_INVALIDARG;
        *count = 0;
        if (!Connected()) return RPC_E_DISCONNECTED;
        return Guarded([&]() -> HRESULT {
            *count = static_cast<long>(Elements(host_->Root()).size());
            return S_OK;
        });
    }

    // Children are simple elements, not objects of their own.
    HRESULT STDMETHODCALLTYPE get_accChild(VARIANT child, IDispatch** out) override {
        if (!out) return E_INVALIDARG;
        *out = nullptr;
        return Resolved(child, [](const Target& t) { return t.control ? S_FALSE : E_INVALIDARG; });
    }

    HRESULT STDMETHODCALLTYPE get_accName(VARIANT child, BSTR* name) override {
        return Text(child, name, [this](const ControlUI* c, std::wstring& text) {
            if (!c) return WindowText(text);
            text = Utf8ToWide(c->text.empty() ? c->tooltip : c->text);
            return text.empty() ? S_FALSE : S_OK;
        });
    }

    HRESULT STDMETHODCALLTYPE get_accValue(VARIANT child, BSTR* value) override {
        return Text(child, value, [](const ControlUI* c, std::wstring& text) {
            if (const ProgressUI* bar = c ? c->As<ProgressUI>() : nullptr)
                text = PercentOf(*bar);
            else if (c && c->As<RichEditUI>())
                text = Utf8ToWide(c->text);
            else
                return DISP_E_MEMBERNOTFOUND;
            return S_OK;
        });
    }

    HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT child, BSTR* text) override { return NoText(child, text); }
    HRESULT STDMETHODCALLTYPE get_accHelp(VARIANT child, BSTR* text) override { return NoText(child, text); }
    HRESULT STDMETHODCALLTYPE get_accKeyboardShortcut(VARIANT child, BSTR* text) override {
        return NoText(child, text);
    }
    HRESULT STDMETHODCALLTYPE get_accHelpTopic(BSTR* file, VARIANT child, long* topic) override {
        if (!topic) return E_INVALIDARG;
        *topic = 0;
        return NoText(child, file);
    }

    HRESULT STDMETHODCALLTYPE get_accRole(VARIANT child, VARIANT* role) override {
        return Number(child, role, [](const ControlUI* c) { return c ? RoleOf(*c) : ROLE_SYSTEM_CLIENT; });
    }

    HRESULT STDMETHODCALLTYPE get_accState(VARIANT child, VARIANT* state) override {
        return Number(child, state, [this](const ControlUI* c) { return c ? StateOf(*c) : OwnState(); });
    }

    HRESULT STDMETHODCALLTYPE get_accFocus(VARIANT* focus) override {
        if (!focus) return E_INVALIDARG;
        VariantInit(focus);
        if (!Connected()) return RPC_E_DISCONNECTED;
        return Guarded([&]() -> HRESULT {
            if (ControlUI* focused = host_->FocusedControl()) {
                const std::vector<ControlUI*> all = Elements(host_->Root());
                LONG id = CHILDID_SELF;  // a focused container: the client itself
                for (size_t i = 0; i < all.size(); ++i)
                    if (all[i] == focused) id = static_cast<LONG>(i + 1);
                SetI4(focus, id);
                return S_OK;
            }
            const HWND window = host_->Window();
            if (!window || GetFocus() != window) return S_FALSE;
            SetI4(focus, CHILDID_SELF);
            return S_OK;
        });
    }

    HRESULT STDMETHODCALLTYPE get_accSelection(VARIANT* selection) override {
        if (!selection) return E_INVALIDARG;
        VariantInit(selection);
        return Connected() ? DISP_E_MEMBERNOTFOUND : RPC_E_DISCONNECTED;
    }

    HRESULT STDMETHODCALLTYPE get_accDefaultAction(VARIANT child, BSTR* action) override {
        return Text(child, action, [](const ControlUI* c, std::wstring& text) {
            const wchar_t* name = c ? ActionOf(*c) : nullptr;
            if (!name) return S_FALSE;
            text = name;
            return S_OK;
        });
    }

    HRESULT STDMETHODCALLTYPE accSelect(long, VARIANT child) override { return NotSupported(child); }

    HRESULT STDMETHODCALLTYPE accLocation(long* left, long* top, long* width, long* height, VARIANT child) override {
        if (!left || !top || !width || !height) return E_INVALIDARG;
        *left = *top = *width = *height = 0;
        return Resolved(child, [&](const Target& t) {
            if (t.control && !t.control->shown) return S_OK;  // nowhere on screen
            const Rect r = t.control ? t.control->rect : ClientRect();
            const POINT origin = ClientOrigin();
            *left = r.left + origin.x;
            *top = r.top + origin.y;
            *width = r.Width();
            *height = r.Height();
            return S_OK;
        });
    }

    HRESULT STDMETHODCALLTYPE accNavigate(long direction, VARIANT start, VARIANT* end) override {
        if (!end) return E_INVALIDARG;
        VariantInit(end);
        return Resolved(start, [&](const Target& t) {
            // Simple elements have no children; the client's siblings are the standard window object's business.
            const LONG count = static_cast<LONG>(t.all.size());
            LONG to = 0;  // none
            switch (direction) {
                case NAVDIR_FIRSTCHILD: to = t.control ? 0 : (count ? 1 : 0); break;
                case NAVDIR_LASTCHILD: to = t.control ? 0 : count; break;
                case NAVDIR_NEXT: to = t.control && t.id < count ? t.id + 1 : 0; break;
                case NAVDIR_PREVIOUS: to = t.control && t.id > 1 ? t.id - 1 : 0; break;
                case NAVDIR_UP:
                case NAVDIR_DOWN:
                case NAVDIR_LEFT:
                case NAVDIR_RIGHT: return DISP_E_MEMBERNOTFOUND;
                default: return E_INVALIDARG;
            }
            if (!to) return S_FALSE;
            SetI4(end, to);
            return S_OK;
        });
    }

    HRESULT STDMETHODCALLTYPE accHitTest(long x, long y, VARIANT* hit) override {
        if (!hit) return E_INVALIDARG;
        VariantInit(hit);
        if (!Connected()) return RPC_E_DISCONNECTED;
        return Guarded([&]() -> HRESULT {
            const POINT origin = ClientOrigin();
            const POINT p{x - origin.x, y - origin.y};
            if (!Contains(ClientRect(), p)) return S_FALSE;
            // Later controls are drawn over earlier ones, so the last one at the point is the one seen there.
            const std::vector<ControlUI*> all = Elements(host_->Root());
            LONG id = CHILDID_SELF;
            for (size_t i = all.size(); i-- > 0 && id == CHILDID_SELF;)
                if (all[i]->shown && Contains(all[i]->rect, p)) id = static_cast<LONG>(i + 1);
            SetI4(hit, id);
            return S_OK;
        });
    }

    HRESULT STDMETHODCALLTYPE accDoDefaultAction(VARIANT child) override {
        return Resolved(child, [this](const Target& t) {
            if (!t.control || !ActionOf(*t.control)) return DISP_E_MEMBERNOTFOUND;
            if (!t.control->shown || !t.control->IsEnabledInTree()) return E_FAIL;
            // The click may close the window, which disconnects and releases this object: hold it until we return.
            const KeepAlive self(*this);
            host_->DoDefaultAction(*t.control);
            return S_OK;
        });
    }

    // Names and values are the layout's; a reader does not change them.
    HRESULT STDMETHODCALLTYPE put_accName(VARIANT child, BSTR) override { return NotSupported(child); }
    HRESULT STDMETHODCALLTYPE put_accValue(VARIANT child, BSTR) override { return NotSupported(child); }

private:
    ~WindowAccessible() = default;

    // What a child id names: the client itself (control null, id 0) or element `id` of `all`.
    struct Target {
        std::vector<ControlUI*> all;
        ControlUI* control = nullptr;
        LONG id = CHILDID_SELF;
    };

    HRESULT Resolve(const VARIANT& child, Target& t) const {
        if (!Connected()) return RPC_E_DISCONNECTED;
        if (V_VT(&child) != VT_I4) return E_INVALIDARG;
        t.all = Elements(host_->Root());
        t.id = V_I4(&child);
        if (t.id == CHILDID_SELF) return S_OK;
        if (t.id < 1 || static_cast<size_t>(t.id) > t.all.size()) return E_INVALIDARG;
        t.control = t.all[static_cast<size_t>(t.id) - 1];
        return S_OK;
    }

    // `use(target)` for a valid child id; the id's own error otherwise.
    template <typename Use>
    HRESULT Resolved(const VARIANT& child, Use use) const {
        return Guarded([&]() -> HRESULT {
            Target t;
            const HRESULT hr = Resolve(child, t);
            return FAILED(hr) ? hr : use(t);
        });
    }

    class KeepAlive {
    public:
        explicit KeepAlive(WindowAccessible& object) : object_(object) { object_.AddRef(); }
        KeepAlive(const KeepAlive&) = delete;
        KeepAlive& operator=(const KeepAlive&) = delete;
        ~KeepAlive() { object_.Release(); }

    private:
        WindowAccessible& object_;
    };

    // A text property: `get(control or null for the client, text)` says S_OK (text set) or what to return.
    template <typename Get>
    HRESULT Text(const VARIANT& child, BSTR* out, Get get) const {
        if (!out) return E_INVALIDARG;
        *out = nullptr;
        return Resolved(child, [&](const Target& t) {
            std::wstring text;
            const HRESULT hr = get(t.control, text);
            if (hr != S_OK) return hr;
            *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
            return *out ? S_OK : E_OUTOFMEMORY;
        });
    }

    HRESULT NoText(const VARIANT& child, BSTR* out) const {
        return Text(child, out, [](const ControlUI*, std::wstring&) { return S_FALSE; });
    }

    HRESULT NotSupported(const VARIANT& child) const {
        return Resolved(child, [](const Target&) { return DISP_E_MEMBERNOTFOUND; });
    }

    // An integer property as a VT_I4 VARIANT.
    template <typename Get>
    HRESULT Number(const VARIANT& child, VARIANT* out, Get get) const {
        if (!out) return E_INVALIDARG;
        VariantInit(out);
        return Resolved(child, [&](const Target& t) {
            SetI4(out, static_cast<LONG>(get(t.control)));  // a VT_I4 like a child id
            return S_OK;
        });
    }

    HRESULT WindowText(std::wstring& text) const {
        const HWND window = host_->Window();
        const int length = window ? GetWindowTextLengthW(window) : 0;
        if (length <= 0) return S_FALSE;
        text.assign(static_cast<size_t>(length) + 1, L'\0');
        text.resize(static_cast<size_t>(GetWindowTextW(window, &text[0], length + 1)));
        return text.empty() ? S_FALSE : S_OK;
    }

    LONG StateOf(const ControlUI& c) const {
        LONG s = 0;
        if (!c.shown) s |= STATE_SYSTEM_INVISIBLE;
        if (!c.IsEnabledInTree()) s |= STATE_SYSTEM_UNAVAILABLE;
        if (c.As<ButtonUI>() || c.As<RichEditUI>()) s |= STATE_SYSTEM_FOCUSABLE;
        if (host_->FocusedControl() == &c) s |= STATE_SYSTEM_FOCUSED;
        if (const OptionUI* o = c.As<OptionUI>(); o && o->selected) s |= STATE_SYSTEM_CHECKED;
        return s;
    }

    // The client area: focusable; focused when the window has the focus and no control of it does.
    LONG OwnState() const {
        LONG s = STATE_SYSTEM_FOCUSABLE;
        const HWND window = host_->Window();
        if (window && !IsWindowVisible(window)) s |= STATE_SYSTEM_INVISIBLE;
        if (window && GetFocus() == window && !host_->FocusedControl()) s |= STATE_SYSTEM_FOCUSED;
        return s;
    }

    // The client area in client coordinates (without a window: the root's rectangle).
    Rect ClientRect() const {
        if (const HWND window = host_->Window()) {
            RECT r{};
            if (!GetClientRect(window, &r)) return {};
            return {r.left, r.top, r.right, r.bottom};
        }
        const ControlUI* root = host_->Root();
        return root ? root->rect : Rect{};
    }

    // Where the client area's 0,0 is on the screen.
    POINT ClientOrigin() const {
        POINT p{0, 0};
        if (const HWND window = host_->Window()) ClientToScreen(window, &p);
        return p;
    }

    AccessibleHost* host_;  // null once disconnected
    LONG refs_ = 1;
};

WindowAccessible* CreateWindowAccessible(AccessibleHost& host) { return new WindowAccessible(host); }

void Disconnect(WindowAccessible* object) {
    if (object) object->Disconnect();
}

IAccessible* AsIAccessible(WindowAccessible* object) { return object; }

LRESULT AnswerGetObject(WindowAccessible* object, WPARAM wParam, LPARAM lParam) {
    // The object id arrives as a 32-bit value, sign-extended or not.
    if (!object || !object->Connected() || static_cast<LONG>(static_cast<DWORD>(lParam)) != OBJID_CLIENT) return 0;
    const auto lresultFromObject = OleaccFunction<LPFNLRESULTFROMOBJECT>("LresultFromObject");
    if (!lresultFromObject) return 0;
    const LRESULT result = lresultFromObject(IID_IAccessible, wParam, AsIAccessible(object));
    return result < 0 ? 0 : result;  // a failure comes back as a negative HRESULT
}

}  // namespace pym::uikit
