// The statistics module: the library's identity calls at start, action reports on the worker, the close.
#include "statmodule.h"

#include <shlwapi.h>

#include "dllsearch.h"
#include "fileversion.h"
#include "systemtext.h"
#include "textconv.h"

namespace {

// Loads the statistics library, finds its functions by name and calls them to identify the
// program, report actions and close. Init starts the worker, loads the library and makes the
// identity calls; PostAction queues a task that ends in SendAction; Close stops the worker and
// unloads. The library's functions are looked up and called under libraryLock_, and one that the
// library lacks is skipped.
constexpr int32_t kApplicationId = 125;
constexpr uint32_t kDefaultChannelId = 4603;

using VoidFn = void(WINAPI*)();
using BoolFn = bool(WINAPI*)();
using IntFn = void(WINAPI*)(int32_t);
using ByteFn = void(WINAPI*)(uint8_t);
using AddrFn = void(WINAPI*)(const char*, int32_t);
using VersionExFn = void(WINAPI*)(int32_t, int32_t, int32_t, int32_t);
using MutilActionFn = void(WINAPI*)(const int32_t*, int32_t, uint8_t);

}  // namespace

// Init stores the address of name i in slot i, so the position of a name here must match the index
// constant used to call it.
const char* const StatModule::kEntryNames[kEntryCount] = {
    "stat_init",         "stat_proxy",         "stat_dispatch_addr", "stat_online_addr", "stat_action_addr",
    "stat_install_addr", "stat_loginout_addr", "stat_unionid",       "stat_appid",       "stat_level",
    "stat_version",      "stat_version_ex",    "stat_online",        "stat_offline",     "stat_action",
    "stat_mutilaction",  "stat_install",       "stat_close",         "stat_app_install", "stat_http_post"};

// Queued tasks hold a plain this pointer, so the worker is stopped before the members go.
StatModule::~StatModule() { Stop(); }

uint32_t StatModule::ReadChannelId(const std::wstring& registryKey) {
    pym::UniqueHKey key;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, registryKey.c_str(), 0, KEY_READ, key.put()) != ERROR_SUCCESS)
        return kDefaultChannelId;
    DWORD value = 0, type = 0, size = sizeof(value);
    // A longer value fails here for lack of room. A short one of another type would succeed, hence
    // the type check; numbers below 100 also give the default.
    if (RegQueryValueExW(key.get(), L"UnionId", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) !=
            ERROR_SUCCESS ||
        type != REG_DWORD || value < 100)
        return kDefaultChannelId;
    return value;
}

std::array<uint16_t, 4> StatModule::ReadProductVersion() {
    VS_FIXEDFILEINFO info{};
    if (!pym::ReadFixedVersion(pym::ModulePath(), info)) return {1, 0, 0, 1};
    // Each DWORD packs two parts: 0x00020005 and 0x0001000A give 2, 5, 1, 10.
    return {HIWORD(info.dwProductVersionMS), LOWORD(info.dwProductVersionMS), HIWORD(info.dwProductVersionLS),
            LOWORD(info.dwProductVersionLS)};
}

// False when the library did not load, or when stat_init is absent or returns false; the worker
// has been started in each case.
bool StatModule::Init(const std::wstring& registryKey, const std::wstring& dispatchHost,
                      const std::wstring& libraryPath) {
    appId_ = kApplicationId;
    registryKey_ = registryKey;
    dispatchHost_ = dispatchHost;
    Start();

    std::lock_guard<std::mutex> guard(libraryLock_);
    // A repeated Init drops the earlier library first, so a failed load leaves no old entry points
    // behind.
    Unload();
    // Only a full path into the install folder: a bare name would be searched for beside the installer,
    // which is the user's download folder.
    if (!libraryPath.empty() && !PathIsRelativeW(libraryPath.c_str()))
        library_.reset(pym::LoadLibraryByPath(libraryPath));
    if (!library_) return false;
    for (int i = 0; i < kEntryCount; ++i) StatEntryPoints[i] = GetProcAddress(library_.get(), kEntryNames[i]);

    const uint32_t channel = ReadChannelId(registryKey_);
    if (const auto appid = EntryPoint<ByteFn>(kAppId)) appid(static_cast<uint8_t>(appId_));
    if (const auto unionid = EntryPoint<IntFn>(kUnionId)) unionid(static_cast<int32_t>(channel));
    const auto version = ReadProductVersion();
    if (const auto versionEx = EntryPoint<VersionExFn>(kVersionEx))
        versionEx(version[0], version[1], version[2], version[3]);
    const std::string host = pym::WideToAnsi(dispatchHost_);
    if (const auto dispatch = EntryPoint<AddrFn>(kDispatchAddr)) dispatch(host.c_str(), kDispatchPort);
    const auto init = EntryPoint<BoolFn>(kInit);
    return init ? init() : false;
}

// The result is that of Post and says nothing about the report itself, which is sent later.
bool StatModule::PostAction(int32_t id) {
    const uint8_t flag = 0;
    auto task = std::make_shared<EasyTask0>([this, id, flag] { SendAction(id, flag); });
    task->SetPool(this);
    return Post(std::move(task));
}

void StatModule::SendAction(int32_t id, uint8_t flag) {
    const int32_t ids[1] = {id};
    // Held during the call so that the library cannot be unloaded under it. A task that runs after
    // Unload finds a null entry and does nothing.
    std::lock_guard<std::mutex> guard(libraryLock_);
    if (const auto send = EntryPoint<MutilActionFn>(kMutilAction)) send(ids, 1, flag);
}

void StatModule::Close() {
    // Before the lock is taken, because a running task needs that lock to finish.
    Stop();
    std::lock_guard<std::mutex> guard(libraryLock_);
    if (const auto offline = EntryPoint<VoidFn>(kOffline)) offline();
    if (const auto close = EntryPoint<IntFn>(kClose)) close(kCloseTimeoutMs);
    Unload();
}

// The caller holds libraryLock_. The table is cleared together with the library because its
// addresses point into that module.
void StatModule::Unload() {
    library_.reset();
    StatEntryPoints.fill(nullptr);
}

bool StatModule::HasLibrary() const {
    std::lock_guard<std::mutex> guard(libraryLock_);
    return static_cast<bool>(library_);
}

// Differs from HasLibrary when a library loaded but exports none of the names.
bool StatModule::HasEntryPoint() const {
    std::lock_guard<std::mutex> guard(libraryLock_);
    for (const FARPROC entry : StatEntryPoints)
        if (entry) return true;
    return false;
}
