// StatModule: loads the statistics library, reports who is reporting, and sends actions from a worker.
#pragma once

#include <windows.h>

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "handles.h"
#include "singlet.h"
#include "threadpool.h"

class StatModule : public ThreadPoolImpl {
public:
    // The library's entry points, in the order they are kept.
    enum Entry {
        kInit,
        kProxy,
        kDispatchAddr,
        kOnlineAddr,
        kActionAddr,
        kInstallAddr,
        kLoginoutAddr,
        kUnionId,
        kAppId,
        kLevel,
        kVersion,
        kVersionEx,
        kOnline,
        kOffline,
        kAction,
        kMutilAction,
        kInstall,
        kClose,
        kAppInstall,
        kHttpPost,
        kEntryCount
    };
    static const char* const kEntryNames[kEntryCount];
    static constexpr uint32_t kDispatchPort = 8700;
    static constexpr int kCloseTimeoutMs = 3000;

    StatModule() = default;
    ~StatModule() override;

    // Starts the pool, loads the library from the given full path and reports the identity; stat_init's answer.
    bool Init(const std::wstring& registryKey, const std::wstring& dispatchHost, const std::wstring& libraryPath);
    // Queues one action report for the worker; true once it is queued.
    bool PostAction(int32_t id);
    // Lets the worker send what is queued (for at most kStopDrain), stops it, takes the library offline, closes
    // and unloads it.
    void Close();

    // The state Close leaves behind: no library and no entry point.
    bool HasLibrary() const;
    bool HasEntryPoint() const;

    // Channel id below HKCU\<key> "UnionId": 4603 when missing or below 100.
    static uint32_t ReadChannelId(const std::wstring& registryKey);
    // Product version of the running executable (major, minor, build, revision); 1.0.0.1 when unreadable.
    static std::array<uint16_t, 4> ReadProductVersion();

private:
    template <typename Fn>
    Fn EntryPoint(Entry entry) const {
        return reinterpret_cast<Fn>(reinterpret_cast<void*>(StatEntryPoints[entry]));
    }
    void SendAction(int32_t id, uint8_t flag);
    void Unload();

    std::array<FARPROC, kEntryCount> StatEntryPoints{};
    pym::UniqueModule library_;
    int32_t appId_ = 0;
    std::wstring registryKey_;
    std::wstring dispatchHost_;
    // The entry points are written by Init and Close and read by the worker.
    mutable std::mutex libraryLock_;
};
