// Message boxes of the engine and the scripts, which an unattended (silent) run answers itself.
#pragma once

#include <windows.h>

#include <string>

namespace pym {

// An unattended run has no one to answer a box: each box is logged and traced instead and takes its default.
void SetUnattended(bool unattended);
bool IsUnattended();

// MessageBoxW with no owner; unattended, the answer is defaultAnswer, or, when that is 0, the box's default
// button (MB_DEFBUTTONn of the type's button set).
int AskUser(const std::wstring& text, const std::wstring& caption, UINT type, int defaultAnswer = 0);

// The button the box would have focused first.
int DefaultButton(UINT type);

}  // namespace pym
