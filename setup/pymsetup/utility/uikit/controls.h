// The control tree of a skin layout: named controls of a fixed set of classes with their typed attributes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pym::uikit {

struct Rect {
    int left = 0, top = 0, right = 0, bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool operator==(const Rect& o) const {
        return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
    }
};

// Four edge widths (left, top, right, bottom).
struct Edges {
    int left = 0, top = 0, right = 0, bottom = 0;
};

enum class HAlign { Left, Center, Right };
enum class Cursor { Arrow, Hand };
enum class VAlign { Top, Center, Bottom };

// Class ids; each class has one parent, so a checked cast accepts the class itself and the classes below it.
enum class ControlClass {
    Control,
    Label,
    Button,
    Option,
    Progress,
    RichEdit,
    Container,
    VerticalLayout,
    HorizontalLayout,
    TabLayout
};

// The stable class name ("OptionUI", ...), the XML element name ("Option", ...) and the parent class.
const char* ClassName(ControlClass c);
const char* ElementName(ControlClass c);
bool IsClassOrBelow(ControlClass c, ControlClass base);
// By class name ("OptionUI"); false for unknown names.
bool IsClassOrBelow(ControlClass c, std::string_view baseName);

class ControlUI;
class ContainerUI;
enum class NotifyKind;

// What a control tree calls up into: the state of the window it is attached to (the window's UiManager).
// Controls reach it through the top control of their tree; without one their requests are dropped.
class ControlHost {
public:
    virtual void NeedLayout() = 0;
    virtual void NeedPaint() = 0;
    virtual void Notify(ControlUI* sender, NotifyKind kind, uintptr_t wParam = 0, intptr_t lParam = 0) const = 0;
    virtual ControlUI* Root() const = 0;
    virtual ControlUI* Focused() const = 0;
    virtual void SetFocus(ControlUI* control) = 0;
    virtual bool SetTimer(ControlUI* control, uintptr_t id, unsigned periodMs) = 0;
    virtual bool KillTimer(ControlUI* control, uintptr_t id) = 0;
    // The control and everything below it leave the tree.
    virtual void ControlsRemoved(ControlUI& control) = 0;
    // Grows whenever controls leave the tree (see UiManager::Removals).
    virtual unsigned Removals() const = 0;
    // The root of the tree is being destroyed.
    virtual void RootDestroyed() = 0;

protected:
    ~ControlHost() = default;
    // Makes `root` (a control without a parent) report to `host` (null: to none).
    static void Bind(ControlUI& root, ControlHost* host);
};

// Result of setting one attribute from its text.
enum class AttrResult { Set, Unknown, BadValue };

class ControlUI {
public:
    static constexpr ControlClass kClass = ControlClass::Control;
    ControlUI() = default;
    ControlUI(const ControlUI&) = delete;
    ControlUI& operator=(const ControlUI&) = delete;
    virtual ~ControlUI();  // a tree's top control detaches its host

    ControlClass Class() const { return class_; }
    const char* GetClassName() const { return uikit::ClassName(class_); }

    // Null unless this control is a T (or of a class below T).
    template <typename T>
    T* As() {
        return IsClassOrBelow(class_, T::kClass) ? static_cast<T*>(this) : nullptr;
    }
    template <typename T>
    const T* As() const {
        return IsClassOrBelow(class_, T::kClass) ? static_cast<const T*>(this) : nullptr;
    }

    // Sets one layout attribute from its text, as the layout reader does (numbers clamped to sane ranges, no
    // notification); a set attribute asks for a new layout. `note` gets the reason when a value was unusable
    // or had to be clamped.
    AttrResult SetAttribute(std::string_view name, std::string_view value, std::string* note = nullptr);

    // This control or the first below it (depth first) with the name; null when absent or the name is empty.
    ControlUI* FindControl(std::string_view name);
    // All controls below this one (not itself) of the class or a class below it, in document order.
    std::vector<ControlUI*> FindControlsOfClass(std::string_view className);
    template <typename T>
    std::vector<T*> FindControlsOf() {
        std::vector<T*> out;
        for (ControlUI* c : FindControlsOfClass(uikit::ClassName(T::kClass))) out.push_back(static_cast<T*>(c));
        return out;
    }

    ContainerUI* Parent() const { return parent_; }
    // The host of the tree this control is in (through its top control); null when the tree has none.
    ControlHost* Host() const;

    // Operations of the running window. Each change of geometry asks the host for a layout pass, each change
    // of appearance for a paint; setting a value a control already has changes nothing.
    const std::string& GetText() const { return text; }
    void SetText(std::string_view value);
    const std::string& GetUserData() const { return userdata; }
    void SetUserData(std::string_view value) { userdata = value; }
    int GetTag() const { return tag; }
    void SetTag(int value) { tag = value; }
    bool IsVisible() const { return visible; }
    void SetVisible(bool value);
    bool IsEnabled() const { return enabled; }
    void SetEnabled(bool value);
    // Enabled itself and in every container above it: only then does it take input (and look enabled).
    bool IsEnabledInTree() const;
    bool IsFocused() const;
    void SetFocus();  // the host's one focused control; nothing without a host
    const std::string& GetBkImage() const { return bkimage; }
    void SetBkImage(std::string_view value);
    int GetFixedWidth() const { return width; }
    void SetFixedWidth(int value);  // clamped to 0..16384; 0 shares the free space
    int GetFixedHeight() const { return height; }
    void SetFixedHeight(int value);
    int GetBorderSize() const { return bordersize; }
    void SetBorderSize(int value);           // clamped to 0..100; all four sides
    void SetBorderSize(const Edges& sides);  // each side on its own, clamped to 0..100
    // Keeps the control's width and puts it in the middle of its parent's inner width.
    void SetCenterInParent(bool value);
    uint32_t GetBorderColor() const { return bordercolor; }
    void SetBorderColor(uint32_t argb);
    void SetBorderRound(int x, int y);  // each clamped to 0..1000

    // The control's timer `id` (ids are per control); false without a host or when the system refuses.
    bool SetTimer(uintptr_t id, unsigned periodMs);
    bool KillTimer(uintptr_t id);

    // Layout attributes (sizes in 96-DPI pixels).
    std::string name, text, tooltip, userdata, bkimage;
    int tag = 0;
    Rect pos;  // floating controls: relative to the parent
    bool floating = false;
    int width = 0, height = 0;  // 0: shares the free space of its layout
    Edges padding;              // outer margin inside the parent layout
    bool visible = true, enabled = true;
    uint32_t bkcolor = 0, textcolor = 0, bordercolor = 0;  // ARGB; 0 means none
    int bordersize = 0;
    Edges bordersides;     // per-side widths; used instead of bordersize when any is set
    bool hcenter = false;  // centred horizontally in the parent
    int borderroundX = 0, borderroundY = 0;
    int font = -1;  // font id; -1: the default font
    HAlign align = HAlign::Left;
    VAlign valign = VAlign::Center;
    Edges textpadding;                                 // where text sits inside the rectangle
    uint32_t hottextcolor = 0, disabledtextcolor = 0;  // 0: textcolor (disabled: a grey)
    Cursor cursor = Cursor::Arrow;
    // Attributes the toolkit does not know, kept as written.
    std::vector<std::pair<std::string, std::string>> unknownAttributes;

    // Filled by the layout pass: the rectangle in window pixels and whether the control is shown at all
    // (false for hidden controls, unselected tab pages and everything below them).
    Rect rect;
    bool shown = false;

protected:
    explicit ControlUI(ControlClass c) : class_(c) {}
    // The attributes of this class, then its parent's.
    virtual AttrResult ApplyAttribute(std::string_view name, std::string_view value, std::string* note);
    // Asks the host, when there is one, for a layout pass or a paint.
    void NeedLayout() const;
    void NeedPaint() const;
    void Notify(NotifyKind kind, uintptr_t wParam = 0, intptr_t lParam = 0);

private:
    friend class ContainerUI;
    friend class ControlHost;
    ControlClass class_ = ControlClass::Control;
    ContainerUI* parent_ = nullptr;
    ControlHost* host_ = nullptr;  // set on the top control only
};

class LabelUI : public ControlUI {
public:
    static constexpr ControlClass kClass = ControlClass::Label;
    LabelUI() : ControlUI(kClass) {}
    int GetFont() const { return font; }
    void SetFont(int id);  // clamped to -1..1000; -1 the default font
    uint32_t GetTextColor() const { return textcolor; }
    void SetTextColor(uint32_t argb);

protected:
    explicit LabelUI(ControlClass c) : ControlUI(c) {}
};

class ButtonUI : public LabelUI {
public:
    static constexpr ControlClass kClass = ControlClass::Button;
    ButtonUI() : LabelUI(kClass) { align = HAlign::Center; }  // button text sits in the middle by default
protected:
    AttrResult ApplyAttribute(std::string_view name, std::string_view value, std::string* note) override;

public:
    std::string normalimage, hotimage, pushedimage, disabledimage;

protected:
    explicit ButtonUI(ControlClass c) : LabelUI(c) {}
};

class OptionUI : public ButtonUI {
public:
    static constexpr ControlClass kClass = ControlClass::Option;
    OptionUI() : ButtonUI(kClass) {}
    bool IsSelected() const { return selected; }
    // Changes the state; with `sendEvent` each change is a "selectchanged" notification. Selecting an option of
    // a group clears the group's other options in the tree (each cleared one notified after this one).
    void Selected(bool value, bool sendEvent = true);

protected:
    AttrResult ApplyAttribute(std::string_view name, std::string_view value, std::string* note) override;

public:
    bool selected = false;
    std::string selectedimage, selectedhotimage, group;
};

class ProgressUI : public LabelUI {
public:
    static constexpr ControlClass kClass = ControlClass::Progress;
    ProgressUI() : LabelUI(kClass) {}
    int GetValue() const { return value; }
    // False (nothing changes) for a value outside min..max or equal to the current one.
    bool SetValue(int v);
    int GetMinValue() const { return minValue; }
    int GetMaxValue() const { return maxValue; }
    // False for a maximum below the minimum; a value above the new maximum comes down to it.
    bool SetMaxValue(int v);
    bool SetMinValue(int v);

protected:
    AttrResult ApplyAttribute(std::string_view name, std::string_view value, std::string* note) override;

public:
    std::string foreimage;
    int minValue = 0, maxValue = 100, value = 0;
};

class RichEditUI : public ControlUI {
public:
    static constexpr ControlClass kClass = ControlClass::RichEdit;
    RichEditUI() : ControlUI(kClass) {}

protected:
    AttrResult ApplyAttribute(std::string_view name, std::string_view value, std::string* note) override;

public:
    bool multiline = false;
};

class ContainerUI : public ControlUI {
public:
    static constexpr ControlClass kClass = ControlClass::Container;

protected:
    AttrResult ApplyAttribute(std::string_view name, std::string_view value, std::string* note) override;

public:
    // Takes the child; returns it (null for a null child).
    ControlUI* Add(std::unique_ptr<ControlUI> child);
    // Destroys the children; their timers end and they lose the focus first.
    void RemoveAll();
    size_t Count() const { return children_.size(); }
    ControlUI* At(size_t i) const { return i < children_.size() ? children_[i].get() : nullptr; }
    Edges inset;  // inner padding of the container
protected:
    explicit ContainerUI(ControlClass c) : ControlUI(c) {}

private:
    std::vector<std::unique_ptr<ControlUI>> children_;
};

class VerticalLayoutUI : public ContainerUI {
public:
    static constexpr ControlClass kClass = ControlClass::VerticalLayout;
    VerticalLayoutUI() : ContainerUI(kClass) {}
};

class HorizontalLayoutUI : public ContainerUI {
public:
    static constexpr ControlClass kClass = ControlClass::HorizontalLayout;
    HorizontalLayoutUI() : ContainerUI(kClass) {}
};

class TabLayoutUI : public ContainerUI {
public:
    static constexpr ControlClass kClass = ControlClass::TabLayout;
    TabLayoutUI() : ContainerUI(kClass) {}
    int GetCurSel() const { return selectedIndex; }
    // Shows page `index`; false for an index past the pages. With `sendEvent` a change is a "selectchanged"
    // notification from the tab (wParam the new page, lParam the one before).
    bool SelectItem(int index, bool sendEvent = true);
    bool SelectItem(const ControlUI* page, bool sendEvent = true);

protected:
    AttrResult ApplyAttribute(std::string_view name, std::string_view value, std::string* note) override;

public:
    int selectedIndex = 0;  // a page index out of range shows no page
};

// A new control of the class named by an XML element ("Option"); null for an unknown element.
std::unique_ptr<ControlUI> CreateControl(std::string_view elementName);

// Checked cast by class name: null when the control is null or not of that class (or one below it).
ControlUI* CastTo(ControlUI* control, std::string_view className);

// Attribute value parsers shared with the window and font readers; each returns false for unusable text and
// clamps numbers into [lo, hi] (setting *clamped when it had to).
bool ParseInt(std::string_view text, int lo, int hi, int& out, bool* clamped = nullptr);
bool ParseInts(std::string_view text, size_t count, int lo, int hi, int* out, bool* clamped = nullptr);
bool ParseBool(std::string_view text, bool& out);
bool ParseColor(std::string_view text, uint32_t& out);  // "#AARRGGBB" or "#RRGGBB" (opaque)

// Ranges of clamped numbers.
constexpr int kMaxCoord = 16384;
constexpr int kMaxFontSize = 200;

}  // namespace pym::uikit
