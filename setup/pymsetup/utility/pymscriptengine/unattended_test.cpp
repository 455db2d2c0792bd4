// The answers an unattended run gives to the boxes it does not show.
#include "unattended.h"

#include <gtest/gtest.h>

namespace {

TEST(DefaultButton, IsTheFocusedButtonOfEachSet) {
    struct Case {
        UINT type;
        int answer;
    } cases[] = {
        {MB_OK, IDOK},
        {MB_OKCANCEL | MB_ICONEXCLAMATION | MB_SETFOREGROUND, IDOK},
        {MB_YESNO | MB_DEFBUTTON2, IDNO},
        {MB_ABORTRETRYIGNORE | MB_ICONQUESTION, IDABORT},
        {MB_ABORTRETRYIGNORE | MB_DEFBUTTON3, IDIGNORE},
        {MB_RETRYCANCEL | MB_DEFBUTTON2, IDCANCEL},
        {MB_YESNOCANCEL | MB_DEFBUTTON4, IDYES},  // no fourth button: the first one
    };
    for (const Case& c : cases) EXPECT_EQ(pym::DefaultButton(c.type), c.answer) << std::hex << c.type;
}

TEST(AskUser, UnattendedAnswersWithoutABox) {
    // A shown box would wait here for ever.
    pym::SetUnattended(true);
    EXPECT_EQ(pym::AskUser(L"text", L"caption", MB_OKCANCEL | MB_DEFBUTTON2), IDCANCEL);
    EXPECT_EQ(pym::AskUser(L"text", L"caption", MB_ABORTRETRYIGNORE, IDIGNORE), IDIGNORE);
    pym::SetUnattended(false);
    EXPECT_FALSE(pym::IsUnattended());
}

}  // namespace
