// Messages, timer ids and statistics ids the installer shares with the product's application and servers.
#pragma once

#include <windows.h>

#include <cstdint>

namespace pym::protocol {

// Window messages between the installer and other windows.
constexpr UINT kMsgInstallFinished = 3014;  // installer -> the listener window: the installation is done
constexpr UINT kMsgSaveAndExit = 3023;      // installer -> the running application: save, then end
constexpr UINT kMsgInstallNumber = 11032;   // install thread -> install window: the thread is done

// Timers of the install window's progress view.
constexpr uintptr_t kTimerBackground = 1989;
constexpr uintptr_t kTimerProgress = 1990;

// Statistics actions posted when the installation completes: the shortcut choices.
constexpr int32_t kActionDesktopShortcut = 25103;
constexpr int32_t kActionNoDesktopShortcut = 25104;
constexpr int32_t kActionAutoStart = 25105;
constexpr int32_t kActionNoAutoStart = 25106;

// The install number shown when the service gives none.
constexpr int kFallbackInstallNumber = 1342395;

}  // namespace pym::protocol
