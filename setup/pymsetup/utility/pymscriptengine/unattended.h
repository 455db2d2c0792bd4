// Message boxes of the engine and the scripts, which an unattended (silent) run answers itself.
#pragma once

#include <windows.h>

#include <string>

namespace pym {

// An unattended run has no one to answer a box: each box is logged and traced instead and takes its default.
void SetUnattended(bool unattended);
bool IsUnattended();

// The window that owns the boxes of the engine and the scripts (null: none). An install window sets itself while
// it runs the install thread, so a script's box stays in front of it instead of hiding behind it.
void SetBoxOwner(HWND owner);
HWND BoxOwner();

// MessageBoxW owned by BoxOwner(); unattended, the answer is defaultAnswer, or, when that is 0, the box's default
// button (MB_DEFBUTTONn of the type's button set).
int AskUser(const std::wstring& text, const std::wstring& caption, UINT type, int defaultAnswer = 0);

// The button the box would have focused first.
int DefaultButton(UINT type);

}  // namespace pym
