// The names of the script globals the installer core reads and writes.
#pragma once

namespace globals {

constexpr const char* kAppId = "global_app_id";
constexpr const char* kBackUpPath = "BackUpPath";
constexpr const char* kEnableScriptSilent =
    "global_enable_ss_install";  // the settings may ask for a silent run themselves
constexpr const char* kInstallBasePath = "global_install_basepath";
constexpr const char* kInstallMutexGuid = "global_install_mutex_guid";
constexpr const char* kInstallPath = "global_install_path";
constexpr const char* kInstallScope = "global_install_scope";  // the edition's "machine" or "user"
constexpr const char* kInstalledFolder = "global_installed_folder";
constexpr const char* kLicenceUrl = "global_licence_url";
constexpr const char* kMainAppName = "global_main_app_name";
constexpr const char* kMerchantId = "global_merchant_id";
constexpr const char* kNeedDiskSpace = "global_need_disk_space";
constexpr const char* kProductName = "global_product_name";
constexpr const char* kProgressElapse = "global_install_progress_elapse";
constexpr const char* kProgressPos = "global_install_progress_pos";
constexpr const char* kShowCompleteWindow = "global_show_completewindow";
constexpr const char* kSilentInstall = "global_ss_install";
constexpr const char* kSilentInstallPath =
    "InstallPath";  // the folder a silent run installs into, after the folder rules
constexpr const char* kStartParameter = "global_start_parameter";
constexpr const char* kStartThroughShell = "global_startuseexplorer_level";
constexpr const char* kStartWithWindowsChoice =
    "ShouldStartWithWindowsChk";  // /InstallNormalWallPaper 1: start with Windows
constexpr const char* kStartupCheck = "global_startup_check";
constexpr const char* kStartupCheckVisible = "global_startup_check_visable";

}  // namespace globals
