// Control classes, their attribute setters and the value parsers of the layout format.
#include "controls.h"

#include "notify.h"

#include <cctype>
#include <cstring>

namespace pym::uikit {

namespace {

// Builds controls from element names, parses attribute text into their fields and changes them at
// run time. SetAttribute passes a name and value to ApplyAttribute, where a derived class tries
// its own names first and hands the rest to its base. The table of classes answers the questions
// about names and inheritance. A control finds its host by walking up to the root, and asks it
// there for layout, paint, events, focus and timers; in a tree without a host those requests do
// nothing while the fields still change. Removing controls tells the host before they are
// destroyed.
struct ClassInfo {
    ControlClass id;
    const char* className;
    const char* element;
    ControlClass parent;
};

// Info indexes this table by the enum's value, so the rows must stand in the order of
// ControlClass. Control is its own parent, which is why a walk upwards has to stop there.
constexpr ClassInfo kClasses[] = {
    {ControlClass::Control, "ControlUI", "Control", ControlClass::Control},
    {ControlClass::Label, "LabelUI", "Label", ControlClass::Control},
    {ControlClass::Button, "ButtonUI", "Button", ControlClass::Label},
    {ControlClass::Option, "OptionUI", "Option", ControlClass::Button},
    {ControlClass::Progress, "ProgressUI", "Progress", ControlClass::Label},
    {ControlClass::RichEdit, "RichEditUI", "RichEdit", ControlClass::Control},
    {ControlClass::Container, "ContainerUI", "Container", ControlClass::Control},
    {ControlClass::VerticalLayout, "VerticalLayoutUI", "VerticalLayout", ControlClass::Container},
    {ControlClass::HorizontalLayout, "HorizontalLayoutUI", "HorizontalLayout", ControlClass::Container},
    {ControlClass::TabLayout, "TabLayoutUI", "TabLayout", ControlClass::Container},
};

// There is no bounds check: a new ControlClass value needs its row before it is used here.
const ClassInfo& Info(ControlClass c) { return kClasses[static_cast<size_t>(c)]; }

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    // The casts matter because std::tolower is undefined for negative values, which bytes of UTF-8
    // text can be where char is signed.
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

// The note is optional, and a later one replaces the earlier text. A result reads like "width:
// clamped".
void Note(std::string* note, std::string_view name, const char* what) {
    if (note) *note = std::string(name) + ": " + what;
}

// A number out of range is still set, at the nearest limit, with a note. Text that is no number
// gives BadValue and leaves the field as it was.
AttrResult SetInt(std::string_view name, std::string_view v, int lo, int hi, int& out, std::string* note) {
    bool clamped = false;
    if (!ParseInt(v, lo, hi, out, &clamped)) return Note(note, name, "not a number"), AttrResult::BadValue;
    if (clamped) Note(note, name, "clamped");
    return AttrResult::Set;
}

AttrResult SetBool(std::string_view name, std::string_view v, bool& out, std::string* note) {
    if (!ParseBool(v, out)) return Note(note, name, "not true or false"), AttrResult::BadValue;
    return AttrResult::Set;
}

AttrResult SetColor(std::string_view name, std::string_view v, uint32_t& out, std::string* note) {
    if (!ParseColor(v, out)) return Note(note, name, "not a #AARRGGBB or #RRGGBB colour"), AttrResult::BadValue;
    return AttrResult::Set;
}

AttrResult SetEdges(std::string_view name, std::string_view v, Edges& e, std::string* note) {
    // Parsed into a local array first, so a bad third number cannot leave the edges half changed.
    int n[4];
    bool clamped = false;
    if (!ParseInts(v, 4, 0, kMaxCoord, n, &clamped)) return Note(note, name, "not four numbers"), AttrResult::BadValue;
    e = {n[0], n[1], n[2], n[3]};
    if (clamped) Note(note, name, "clamped");
    return AttrResult::Set;
}

}  // namespace

const char* ClassName(ControlClass c) { return Info(c).className; }
const char* ElementName(ControlClass c) { return Info(c).element; }

// Climbs the parents in the table: Option, Button, Label, Control. A class counts as below itself,
// and every class is below Control; reaching Control without a match ends the walk.
bool IsClassOrBelow(ControlClass c, ControlClass base) {
    for (;;) {
        if (c == base) return true;
        if (c == ControlClass::Control) return false;
        c = Info(c).parent;
    }
}

// Takes the class name, such as "ButtonUI", not the element name "Button". An unknown name gives
// false.
bool IsClassOrBelow(ControlClass c, std::string_view baseName) {
    for (const ClassInfo& i : kClasses)
        if (baseName == i.className) return IsClassOrBelow(c, i.id);
    return false;
}

// Accepts blanks around the number and one sign. On failure out is untouched. The clamped flag is
// raised but not reset, so the caller must start it at false; ParseInts uses this to gather one
// flag over several numbers.
bool ParseInt(std::string_view text, int lo, int hi, int& out, bool* clamped) {
    std::string_view s = Trim(text);
    bool negative = false;
    if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    if (s.empty()) return false;
    long long v = 0;
    for (char ch : s) {
        if (ch < '0' || ch > '9') return false;
        // Once v reaches 2^40 further digits are still checked but no longer added, so it cannot
        // overflow. Fourteen nines stop at thirteen, which is already beyond every int and is
        // clamped to the same limit.
        if (v < (1LL << 40)) v = v * 10 + (ch - '0');  // saturates far beyond any int
    }
    if (negative) v = -v;
    // With limits 0 and 100, "-5" becomes 0 and "250" becomes 100, both flagged as clamped.
    const long long c = v < lo ? lo : (v > hi ? hi : v);
    if (clamped && c != v) *clamped = true;
    out = static_cast<int>(c);
    return true;
}

// Needs exactly count numbers. The array may be partly written when this fails, so callers pass a
// temporary one.
bool ParseInts(std::string_view text, size_t count, int lo, int hi, int* out, bool* clamped) {
    for (size_t i = 0; i < count; ++i) {
        const size_t comma = text.find(',');
        // A comma must follow each number except the last. For four numbers, "1,2,3" fails at the
        // third, where a comma is missing, and "1,2,3,4,5" at the fourth, where one is left over.
        if ((comma == std::string_view::npos) != (i + 1 == count)) return false;
        if (!ParseInt(text.substr(0, comma), lo, hi, out[i], clamped)) return false;
        if (comma != std::string_view::npos) text.remove_prefix(comma + 1);
    }
    return true;
}

bool ParseBool(std::string_view text, bool& out) {
    const std::string_view s = Trim(text);
    // The comma operator stores the value and then returns true for success, also when the value
    // stored is false.
    if (EqualsNoCase(s, "true") || s == "1") return out = true, true;
    if (EqualsNoCase(s, "false") || s == "0") return out = false, true;
    return false;
}

bool ParseColor(std::string_view text, uint32_t& out) {
    std::string_view s = Trim(text);
    if (s.empty() || s.front() != '#') return false;
    s.remove_prefix(1);
    // At most eight digits of four bits each, so the shifts below fill 32 bits and lose nothing.
    if (s.size() != 6 && s.size() != 8) return false;
    uint32_t v = 0;
    for (char ch : s) {
        const int d = std::isdigit(static_cast<unsigned char>(ch)) ? ch - '0'
                      : (ch >= 'a' && ch <= 'f')                   ? ch - 'a' + 10
                      : (ch >= 'A' && ch <= 'F')                   ? ch - 'A' + 10
                                                                   : -1;
        if (d < 0) return false;
        v = v << 4 | static_cast<uint32_t>(d);
    }
    // Six digits mean an opaque colour: "#1FC880" becomes 0xFF1FC880. Eight digits keep the alpha
    // they give, so "#001FC880" is fully transparent.
    out = s.size() == 6 ? (0xFF000000u | v) : v;
    return true;
}

// Handles the names common to all controls and reports Unknown for the rest. Names must match
// exactly, apart from "tag", which is taken in any case. Strings are stored as they come, blanks
// included. The host is not told here; SetAttribute does that.
AttrResult ControlUI::ApplyAttribute(std::string_view n, std::string_view v, std::string* note) {
    if (n == "name") return name = v, AttrResult::Set;
    if (n == "text") return text = v, AttrResult::Set;
    if (n == "tooltip") return tooltip = v, AttrResult::Set;
    if (n == "userdata") return userdata = v, AttrResult::Set;
    if (n == "bkimage") return bkimage = v, AttrResult::Set;
    if (EqualsNoCase(n, "tag")) return SetInt(n, v, INT32_MIN, INT32_MAX, tag, note);
    if (n == "width") return SetInt(n, v, 0, kMaxCoord, width, note);
    if (n == "height") return SetInt(n, v, 0, kMaxCoord, height, note);
    if (n == "padding") return SetEdges(n, v, padding, note);
    if (n == "visible") return SetBool(n, v, visible, note);
    if (n == "enabled") return SetBool(n, v, enabled, note);
    if (n == "float") return SetBool(n, v, floating, note);
    if (n == "bkcolor") return SetColor(n, v, bkcolor, note);
    if (n == "textcolor") return SetColor(n, v, textcolor, note);
    if (n == "bordercolor") return SetColor(n, v, bordercolor, note);
    if (n == "bordersize") {
        // One width for every side, or four (left, top, right, bottom).
        if (v.find(',') == std::string_view::npos) return SetInt(n, v, 0, 100, bordersize, note);
        // The single number goes to bordersize and four numbers go to bordersides. Neither form
        // clears the other, so a control given both keeps both.
        int b[4];
        bool clamped = false;
        if (!ParseInts(v, 4, 0, 100, b, &clamped))
            return Note(note, n, "not one or four numbers"), AttrResult::BadValue;
        bordersides = {b[0], b[1], b[2], b[3]};
        if (clamped) Note(note, n, "clamped");
        return AttrResult::Set;
    }
    if (n == "hcenter") return SetBool(n, v, hcenter, note);
    if (n == "font") return SetInt(n, v, -1, 1000, font, note);
    if (n == "textpadding") return SetEdges(n, v, textpadding, note);
    if (n == "hottextcolor") return SetColor(n, v, hottextcolor, note);
    if (n == "disabledtextcolor") return SetColor(n, v, disabledtextcolor, note);
    if (n == "cursor") {
        const std::string_view s = Trim(v);
        if (s == "arrow") return cursor = Cursor::Arrow, AttrResult::Set;
        if (s == "hand") return cursor = Cursor::Hand, AttrResult::Set;
        return Note(note, n, "not arrow or hand"), AttrResult::BadValue;
    }
    if (n == "pos") {
        // Unlike padding and the other edges, a position may be negative.
        int p[4];
        bool clamped = false;
        if (!ParseInts(v, 4, -kMaxCoord, kMaxCoord, p, &clamped))
            return Note(note, n, "not four numbers"), AttrResult::BadValue;
        pos = {p[0], p[1], p[2], p[3]};
        if (clamped) Note(note, n, "clamped");
        return AttrResult::Set;
    }
    if (n == "borderround") {
        int r[2];
        bool clamped = false;
        if (!ParseInts(v, 2, 0, 1000, r, &clamped)) return Note(note, n, "not two numbers"), AttrResult::BadValue;
        borderroundX = r[0];
        borderroundY = r[1];
        if (clamped) Note(note, n, "clamped");
        return AttrResult::Set;
    }
    if (n == "align") {
        const std::string_view s = Trim(v);
        if (s == "left") return align = HAlign::Left, AttrResult::Set;
        if (s == "center") return align = HAlign::Center, AttrResult::Set;
        if (s == "right") return align = HAlign::Right, AttrResult::Set;
        return Note(note, n, "not left, center or right"), AttrResult::BadValue;
    }
    if (n == "valign") {
        const std::string_view s = Trim(v);
        if (s == "top") return valign = VAlign::Top, AttrResult::Set;
        if (s == "center" || s == "vcenter") return valign = VAlign::Center, AttrResult::Set;
        if (s == "bottom") return valign = VAlign::Bottom, AttrResult::Set;
        return Note(note, n, "not top, center or bottom"), AttrResult::BadValue;
    }
    return AttrResult::Unknown;
}

// The button's own names come first; what it does not know goes on to the label and from there to
// the control.
AttrResult ButtonUI::ApplyAttribute(std::string_view n, std::string_view v, std::string* note) {
    if (n == "normalimage") return normalimage = v, AttrResult::Set;
    if (n == "hotimage") return hotimage = v, AttrResult::Set;
    if (n == "pushedimage") return pushedimage = v, AttrResult::Set;
    if (n == "disabledimage") return disabledimage = v, AttrResult::Set;
    return LabelUI::ApplyAttribute(n, v, note);
}

AttrResult OptionUI::ApplyAttribute(std::string_view n, std::string_view v, std::string* note) {
    if (n == "selected") return SetBool(n, v, selected, note);
    if (n == "selectedimage") return selectedimage = v, AttrResult::Set;
    if (n == "selectedhotimage") return selectedhotimage = v, AttrResult::Set;
    if (n == "group") return group = v, AttrResult::Set;
    return ButtonUI::ApplyAttribute(n, v, note);
}

// The minimum, maximum and value are stored without a check against each other, so they can come
// in any order. SetValue, SetMinValue and SetMaxValue do check.
AttrResult ProgressUI::ApplyAttribute(std::string_view n, std::string_view v, std::string* note) {
    if (n == "foreimage") return foreimage = v, AttrResult::Set;
    if (n == "min") return SetInt(n, v, INT32_MIN, INT32_MAX, minValue, note);
    if (n == "max") return SetInt(n, v, INT32_MIN, INT32_MAX, maxValue, note);
    if (n == "value") return SetInt(n, v, INT32_MIN, INT32_MAX, value, note);
    return LabelUI::ApplyAttribute(n, v, note);
}

AttrResult RichEditUI::ApplyAttribute(std::string_view n, std::string_view v, std::string* note) {
    if (n == "multiline") return SetBool(n, v, multiline, note);
    return ControlUI::ApplyAttribute(n, v, note);
}

AttrResult ContainerUI::ApplyAttribute(std::string_view n, std::string_view v, std::string* note) {
    if (n == "inset") return SetEdges(n, v, inset, note);
    return ControlUI::ApplyAttribute(n, v, note);
}

AttrResult TabLayoutUI::ApplyAttribute(std::string_view n, std::string_view v, std::string* note) {
    // The index is not compared with the number of pages, so it can be set before they are added;
    // SelectItem does compare it.
    if (n == "selectedid") return SetInt(n, v, 0, kMaxCoord, selectedIndex, note);
    return ContainerUI::ApplyAttribute(n, v, note);
}

// Takes ownership and returns a plain pointer that is good until the child is removed. Growing the
// vector moves the unique_ptrs, not the controls, so pointers from earlier calls stay valid. A
// null child is ignored and gives null.
ControlUI* ContainerUI::Add(std::unique_ptr<ControlUI> child) {
    if (!child) return nullptr;
    child->parent_ = this;
    children_.push_back(std::move(child));
    NeedLayout();
    return children_.back().get();
}

void ContainerUI::RemoveAll() {
    if (children_.empty()) return;
    // The host must hear of each child while it still exists, because it deals in plain control
    // pointers for focus and timers. Clearing the vector first would hand it dead ones.
    if (ControlHost* m = Host())
        for (const auto& child : children_) m->ControlsRemoved(*child);
    children_.clear();
    NeedLayout();
}

ControlUI::~ControlUI() {
    // Only a control that was given a host by Bind reports its end; children have no host of their
    // own and go quietly.
    if (host_) host_->RootDestroyed();
}

// Only the root stores the pointer; controls below reach it through Host().
void ControlHost::Bind(ControlUI& root, ControlHost* host) { root.host_ = host; }

AttrResult ControlUI::SetAttribute(std::string_view n, std::string_view v, std::string* note) {
    const AttrResult r = ApplyAttribute(n, v, note);
    // Asks for a layout after each accepted attribute, even one that changes only a colour or
    // repeats the old value. The typed setters below are more sparing.
    if (r == AttrResult::Set) NeedLayout();
    return r;
}

// Walks up on each call and stores nothing, so a subtree added to another tree finds the right
// host at once. The result is null while the tree is not bound.
ControlHost* ControlUI::Host() const {
    const ControlUI* top = this;
    while (top->parent_) top = top->parent_;
    return top->host_;
}

void ControlUI::NeedLayout() const {
    if (ControlHost* m = Host()) m->NeedLayout();
}

void ControlUI::NeedPaint() const {
    if (ControlHost* m = Host()) m->NeedPaint();
}

void ControlUI::Notify(NotifyKind kind, uintptr_t wParam, intptr_t lParam) {
    if (ControlHost* m = Host()) m->Notify(this, kind, wParam, lParam);
}

namespace {

// Stores a new value and asks for a layout or a paint only when it differs.
template <typename T, typename V>
void Change(const ControlUI& c, T& field, V value, bool geometry) {
    // An equal value ends here, so setting the same text over and over costs no repaint.
    if (field == value) return;
    field = value;
    // The field is stored before the host is told, so a host that reacts at once sees the new
    // value.
    if (ControlHost* m = c.Host()) geometry ? m->NeedLayout() : m->NeedPaint();
}

int Clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

}  // namespace

// In these setters the last argument to Change picks the request: true asks for a layout, for
// visibility, size and centring; false asks for a paint, for text, colours, images and borders.
void ControlUI::SetText(std::string_view value) { Change(*this, text, value, false); }
void ControlUI::SetVisible(bool value) { Change(*this, visible, value, true); }
void ControlUI::SetEnabled(bool value) { Change(*this, enabled, value, false); }
void ControlUI::SetBkImage(std::string_view value) { Change(*this, bkimage, value, false); }
void ControlUI::SetFixedWidth(int value) { Change(*this, width, Clamp(value, 0, kMaxCoord), true); }
void ControlUI::SetFixedHeight(int value) { Change(*this, height, Clamp(value, 0, kMaxCoord), true); }
void ControlUI::SetBorderSize(int value) { Change(*this, bordersize, Clamp(value, 0, 100), false); }
void ControlUI::SetBorderSize(const Edges& e) {
    // Clamped before comparing, so a side of 150 counts as 100 and repeating it does not repaint.
    const Edges c{Clamp(e.left, 0, 100), Clamp(e.top, 0, 100), Clamp(e.right, 0, 100), Clamp(e.bottom, 0, 100)};
    if (c.left == bordersides.left && c.top == bordersides.top && c.right == bordersides.right &&
        c.bottom == bordersides.bottom)
        return;
    bordersides = c;
    NeedPaint();
}
void ControlUI::SetCenterInParent(bool value) { Change(*this, hcenter, value, true); }
void ControlUI::SetBorderColor(uint32_t argb) { Change(*this, bordercolor, argb, false); }
void ControlUI::SetBorderRound(int x, int y) {
    Change(*this, borderroundX, Clamp(x, 0, 1000), false);
    Change(*this, borderroundY, Clamp(y, 0, 1000), false);
}
void LabelUI::SetFont(int id) { Change(*this, font, Clamp(id, -1, 1000), false); }
void LabelUI::SetTextColor(uint32_t argb) { Change(*this, textcolor, argb, false); }

// One disabled ancestor is enough to disable a control, whatever its own flag says. The
// high-contrast look is chosen by this and not by the plain flag.
bool ControlUI::IsEnabledInTree() const {
    for (const ControlUI* p = this; p; p = p->parent_)
        if (!p->enabled) return false;
    return true;
}

bool ControlUI::IsFocused() const {
    const ControlHost* m = Host();
    return m && m->Focused() == this;
}

void ControlUI::SetFocus() {
    if (ControlHost* m = Host()) m->SetFocus(this);
}

// Gives false when the tree has no host, so a caller can tell that no timer runs.
bool ControlUI::SetTimer(uintptr_t id, unsigned periodMs) {
    ControlHost* m = Host();
    return m && m->SetTimer(this, id, periodMs);
}

bool ControlUI::KillTimer(uintptr_t id) {
    ControlHost* m = Host();
    return m && m->KillTimer(this, id);
}

// Stores the state, sends the event, then clears the other selected options of the group. With B
// selected, selecting A sends A's event first and B's after it, so A's handler still sees both
// selected.
void OptionUI::Selected(bool value, bool sendEvent) {
    if (selected == value) return;
    selected = value;
    NeedPaint();
    ControlHost* m = Host();
    // The host and its count of removals are kept in locals, so the check after the event does not
    // touch this control, which a handler may have destroyed.
    const unsigned removals = m ? m->Removals() : 0;
    if (sendEvent) Notify(NotifyKind::SelectChanged);
    // A handler that removed controls may have removed this one or the others of its group: stop there.
    if (m && m->Removals() != removals) return;
    // Clearing an option ends here, so a group may be left with none selected, and the calls made
    // below go no deeper. It also covers a handler that has cleared this option again.
    if (!selected || group.empty()) return;
    // Without a host there is no root to search from, and the other options of the group stay as
    // they are.
    ControlUI* top = m ? m->Root() : nullptr;
    if (!top) return;
    // A copy, because a handler run in the loop could change this option's group.
    const std::string ownGroup = group;
    for (OptionUI* other : top->FindControlsOf<OptionUI>()) {
        // The state is read again on each turn, so an option that a handler has cleared meanwhile
        // gets no second event.
        if (other == this || !other->selected || other->group != ownGroup) continue;
        other->Selected(false, sendEvent);
        // The list holds plain pointers gathered before the loop; after a removal any of them
        // could be dead, so the loop must not go on.
        if (m->Removals() != removals) return;
    }
}

// A value outside the range is refused, not clamped. False also comes back for the present value,
// so it does not always mean an error.
bool ProgressUI::SetValue(int v) {
    if (v < minValue || v > maxValue || v == value) return false;
    value = v;
    NeedPaint();
    return true;
}

// Pulls the value along: at 80 in 0 to 100, a new maximum of 50 makes it 50. To move the range to
// 200 to 300, set the maximum first, because a minimum of 200 is refused while the maximum is 100.
bool ProgressUI::SetMaxValue(int v) {
    if (v < minValue) return false;
    maxValue = v;
    if (value > maxValue) value = maxValue;
    NeedPaint();
    return true;
}

bool ProgressUI::SetMinValue(int v) {
    if (v > maxValue) return false;
    minValue = v;
    // The mirror case: a value of 10 becomes 20 when the minimum rises to 20.
    if (value < minValue) value = minValue;
    NeedPaint();
    return true;
}

bool TabLayoutUI::SelectItem(int index, bool sendEvent) {
    // The test for a negative index comes before the cast, which would turn it into a huge number.
    // A layout without pages refuses every index.
    if (index < 0 || static_cast<size_t>(index) >= Count()) return false;
    // The page already shown counts as success, but sends no event and asks for no layout.
    if (index == selectedIndex) return true;
    const int before = selectedIndex;
    selectedIndex = index;
    NeedLayout();
    // The event carries the new index in wParam and the former one in lParam. It goes out last,
    // and no member is used after it, so the handler may remove this control.
    if (sendEvent) Notify(NotifyKind::SelectChanged, static_cast<uintptr_t>(index), before);
    return true;
}

// Compares addresses among the direct children only; a control nested inside a page is not found.
bool TabLayoutUI::SelectItem(const ControlUI* page, bool sendEvent) {
    for (size_t i = 0; i < Count(); ++i)
        if (At(i) == page) return SelectItem(static_cast<int>(i), sendEvent);
    return false;
}

ControlUI* ControlUI::FindControl(std::string_view n) {
    // Controls without a name have an empty one, so an empty search would otherwise match the
    // first of them.
    if (n.empty()) return nullptr;
    // The control itself is tried before its children, and the first match in document order wins
    // when a name occurs twice.
    if (name == n) return this;
    if (ContainerUI* c = As<ContainerUI>())
        for (size_t i = 0; i < c->Count(); ++i)
            if (ControlUI* found = c->At(i)->FindControl(n)) return found;
    return nullptr;
}

// The control it starts from is left out of the result. The pointers are not owned and hold only
// until a control is removed, which is why OptionUI::Selected watches the count of removals.
std::vector<ControlUI*> ControlUI::FindControlsOfClass(std::string_view className) {
    std::vector<ControlUI*> out;
    std::vector<ControlUI*> stack{this};
    // Depth first in document order: children are pushed last to first.
    while (!stack.empty()) {
        ControlUI* c = stack.back();
        stack.pop_back();
        if (c != this && IsClassOrBelow(c->Class(), className)) out.push_back(c);
        if (ContainerUI* box = c->As<ContainerUI>())
            for (size_t i = box->Count(); i-- > 0;) stack.push_back(box->At(i));
    }
    return out;
}

// Matches the element name exactly, case included; any other name gives null, "Container" among
// them. The caller owns the new control, which has no parent until it is passed to Add.
std::unique_ptr<ControlUI> CreateControl(std::string_view element) {
    if (element == "Control") return std::make_unique<ControlUI>();
    if (element == "Label") return std::make_unique<LabelUI>();
    if (element == "Button") return std::make_unique<ButtonUI>();
    if (element == "Option") return std::make_unique<OptionUI>();
    if (element == "Progress") return std::make_unique<ProgressUI>();
    if (element == "RichEdit") return std::make_unique<RichEditUI>();
    if (element == "VerticalLayout") return std::make_unique<VerticalLayoutUI>();
    if (element == "HorizontalLayout") return std::make_unique<HorizontalLayoutUI>();
    if (element == "TabLayout") return std::make_unique<TabLayoutUI>();
    return nullptr;
}

// Returns the same pointer, still typed as ControlUI, when the class fits, and null otherwise. A
// null control gives null.
ControlUI* CastTo(ControlUI* control, std::string_view className) {
    return control && IsClassOrBelow(control->Class(), className) ? control : nullptr;
}

}  // namespace pym::uikit
