// The install manager: calls the five script hooks in their fixed places, one at a time, under one lock.
#pragma once

#include <mutex>
#include <string>

#include "scripthooks.h"

class CInstallMgr {
public:
    static CInstallMgr& GetInstance();
    virtual ~CInstallMgr() = default;

    void BeforeInit();      // PYMSE_BeforeInit
    void BeforeInstall();   // PYMSE_BeforeInstall
    void InstallExecute();  // PYMSE_OnInstall, then the statistics start
    void BeforeComplete();  // PYMSE_BeforeComplete, then the "@ung" search-folder marker
    void AfterComplete();   // PYMSE_AfterComplete

private:
    CInstallMgr() = default;
    void CallHook(const char* name);

    ScriptHooks hooks_;
};

// "@ung" in the program's file name: make sure the search folder exists (every failure ignored).
void CreateSearchFolderMarker();
