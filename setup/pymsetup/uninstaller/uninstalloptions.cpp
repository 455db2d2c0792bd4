// Parsing the uninstaller's options.
#include "uninstalloptions.h"

#include <cwchar>

namespace {

// The length test comes first, so an empty argument or a lone "/" is no match and argument[0] is
// not read on empty text. The whole rest must equal the name, so "/Wait=1" does not match Wait.
bool Is(const std::wstring& argument, const wchar_t* name) {
    return argument.size() > 1 && (argument[0] == L'/' || argument[0] == L'-') &&
           _wcsicmp(argument.c_str() + 1, name) == 0;
}

}  // namespace

UninstallOptions ParseUninstallOptions(const std::vector<std::wstring>& arguments) {
    UninstallOptions options;
    struct Flag {
        const wchar_t* name;
        bool* value;
    };
    const Flag flags[] = {{kOptionSilent, &options.silent},
                          {kOptionWait, &options.wait},
                          {kOptionClearUserData, &options.clearUserData},
                          {kOptionKeepUserSetting, &options.keepUserSetting}};
    struct Valued {
        const wchar_t* name;
        std::wstring* value;
        bool feedback;
    };
    std::wstring afterPid;
    const Valued valued[] = {{kOptionReasonId, &options.reasonId, true},
                             {kOptionSuggest, &options.suggest, true},
                             {kOptionContact, &options.contact, true},
                             {kOptionInstallDir, &options.installDir, false},
                             {kOptionAfterPid, &afterPid, false}};
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::wstring& argument = arguments[i];
        bool known = false;
        for (const Flag& flag : flags) {
            if (Is(argument, flag.name)) *flag.value = known = true;
        }
        // Tried only when no flag matched. The value is the next argument, and ++i steps past it
        // so that it is not parsed as an option itself.
        for (const Valued& option : valued) {
            if (known || !Is(argument, option.name)) continue;
            known = true;
            // The option stood last. known is already true, so the test after the loop does not
            // report it again.
            if (i + 1 >= arguments.size()) {
                if (options.error.empty()) options.error = argument;
                break;
            }
            *option.value = arguments[++i];
            options.feedback = options.feedback || option.feedback;
        }
        // Only the first bad argument is kept, and parsing goes on, so later options still take
        // effect.
        if (!known && options.error.empty()) options.error = argument;
    }
    // Empty text or text without leading digits gives 0, the same as no /AfterPid.
    options.afterPid = static_cast<DWORD>(wcstoul(afterPid.c_str(), nullptr, 10));
    options.wait = options.wait || options.silent;
    return options;
}
