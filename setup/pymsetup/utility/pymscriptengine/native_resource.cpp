// Resource extraction natives: unpack the payload (or a 7z file) into a folder, copy a resource to a file.
#include <windows.h>

#include <lua.h>

#include <7zFile.h>

#include <memory>
#include <new>
#include <string>

#include "debugtrace.h"
#include "handles.h"
#include "nativeargs.h"
#include "ownresource.h"
#include "natives.h"
#include "paths.h"
#include "pymscriptengine.h"
#include "un7z.h"

using pym::DebugTrace;

namespace {

constexpr wchar_t kPayloadType[] = L"_7Z";

// A private copy of a resource for writing it out; a payload gets its stored first two bytes exchanged back in the
// copy (the loaded image is never written).
struct ResourceCopy {
    std::unique_ptr<BYTE[]> bytes;
    DWORD size = 0;
};

ResourceCopy CopyResource(const pym::ResourceView& resource, bool payload) {
    ResourceCopy copy;
    if (!resource.bytes) return copy;
    const BYTE* bytes = static_cast<const BYTE*>(resource.bytes);
    copy.bytes.reset(new (std::nothrow) BYTE[resource.size ? resource.size : 1]);
    if (!copy.bytes) return copy;
    copy.size = resource.size;
    std::copy(bytes, bytes + resource.size, copy.bytes.get());
    if (payload && copy.size >= 2) std::swap(copy.bytes[0], copy.bytes[1]);
    return copy;
}

int FinishUnCompress(lua_State* L, int status) {
    if (status == 0) {
        DebugTrace(L"UnCompress successful.\r\n");
        return pym::PushResult(L, true);
    }
    DebugTrace(L"Fun:%ls, Description: UnCompress failed.!\r\n", L"Lua_UnCompress7z");
    return pym::PushResult(L, false);
}

// The cause goes into the trace on its own line before the outcome, so a failed install says what failed where.
int FinishUnCompress(lua_State* L, int status, const std::wstring& cause) {
    if (status != 0 && !cause.empty())
        DebugTrace(L"Fun:%ls, Description: %ls.\r\n", L"Lua_UnCompress7z", cause.c_str());
    return FinishUnCompress(L, status);
}

int RunExtraction(lua_State* L, ISeekInStreamPtr input, const std::wstring& dest, const OnFileExtracted& fileNotice,
                  const OnCreateFailed& createDecision) {
    ExtractReport report;
    const int status = Extract7zToFolder(input, dest, fileNotice, createDecision, ExtractOptions{}, &report);
    return FinishUnCompress(L, status, DescribeFailure(report));
}

}  // namespace

int Lua_UnCompress7z(lua_State* L) {
    const int count = lua_gettop(L);
    if (count < 2 || count > 5) return pym::PushResult(L, false);

    // The callbacks come off the top: the fifth (or, with four arguments, the fourth) first.
    ScriptCallback onCreateFailed;
    ScriptCallback onFileExtracted;
    if (lua_isfunction(L, -1)) {
        ScriptCallback callback = ScriptCallback::FromTop(L);
        if (count == 5)
            onCreateFailed = std::move(callback);
        else if (count == 4)
            onFileExtracted = std::move(callback);
    }
    if (count == 5 && lua_isfunction(L, -1)) onFileExtracted = ScriptCallback::FromTop(L);
    const bool fromFile = count >= 3 && pym::ArgIsTrue(L, 3);

    const std::wstring dest = pym::ExpandPath(pym::ArgText(L, 2));
    if (!pym::PathExists(dest)) {
        DebugTrace(L"Fun:%ls, Description:%ls it's not exists!\r\n", L"Lua_UnCompress7z", dest.c_str());
        return pym::PushResult(L, false);
    }
    const OnFileExtracted fileNotice = [&](const std::wstring& path) {
        if (onFileExtracted) onFileExtracted.CallText(path);
    };
    const OnCreateFailed createDecision = [&](const std::wstring& path, uint32_t error) {
        return onCreateFailed.CallTextNumber(path, error);
    };
    const OnCreateFailed noDecision;
    const OnCreateFailed& decision = onCreateFailed ? createDecision : noDecision;

    if (fromFile) {
        const std::wstring source = pym::ExpandPath(pym::ArgText(L, 1));
        if (!pym::PathExists(source)) {
            DebugTrace(L"Fun:%ls, Description:%ls it's not exists!\r\n", L"Lua_UnCompress7z", source.c_str());
            return pym::PushResult(L, false);
        }
        DebugTrace(L"UnCompress %ls to %ls .\r\n", source.c_str(), dest.c_str());
        CFileInStream input;
        FileInStream_CreateVTable(&input);
        pym::UniqueFile file(CreateFileW(source.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                         FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file) {
            const DWORD error = GetLastError();
            return FinishUnCompress(
                L, kExtractFailed,
                L"cannot open the archive \"" + source + L"\" (Win32 error " + std::to_wstring(error) + L")");
        }
        input.file.handle = file.get();
        input.wres = 0;
        return RunExtraction(L, &input.vt, dest, fileNotice, decision);
    }

    const std::optional<pym::ResourceView> resource = pym::LoadOwnResource(L, 1, kPayloadType);
    if (!resource) {
        DebugTrace(L"Fun:%ls ,LoadResource failed!\r\n", L"Lua_UnCompress7z");
        return pym::PushResult(L, false);
    }
    if (!pym::ArgIsNumber(L, 1)) DebugTrace(L"UnCompress %ls to %ls .\r\n", pym::ArgText(L, 1).c_str(), dest.c_str());
    // Read in place: the locked image is never written and never copied, so it reads the same every time.
    CMemInStream input;
    CMemInStream_InitExchanged(&input, resource->bytes, resource->size);
    return RunExtraction(L, &input.vt, dest, fileNotice, decision);
}

namespace {

// Writes one whole file (an existing one is replaced); false after the trace line of the step that failed.
bool WriteNewFile(const std::wstring& path, const BYTE* bytes, DWORD size) {
    pym::UniqueFile file(
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        DebugTrace(L"Fun:%ls ,CreateFileW %ls failed!\r\n", L"Lua_ExtractResource", path.c_str());
        return false;
    }
    DWORD written = 0;
    if (!bytes || !WriteFile(file.get(), bytes, size, &written, nullptr)) {
        DebugTrace(L"Fun:%ls ,WriteFile %ls failed!\r\n", L"Lua_ExtractResource", path.c_str());
        return false;
    }
    return true;
}

}  // namespace

// A resource with a recorded digest (a script chunk) is copied only when it matches it, and its digest goes beside
// the copy as "<file>.sha256", so that the program that loads the copy later can check it the same way.
int Lua_ExtractResource(lua_State* L) {
    const std::wstring dest = pym::ExpandPath(pym::ArgText(L, 3));
    const std::wstring type = pym::ArgText(L, 1);
    const std::optional<pym::ResourceView> resource = pym::LoadOwnResource(L, 2, type);
    if (!resource) {
        DebugTrace(L"Fun:%ls ,LoadResource failed!\r\n", L"Lua_ExtractResource");
        return pym::PushResult(L, false);
    }
    const pym::ResourceView digest = pym::LoadOwnResource(L, 2, pym::kDigestType).value_or(pym::ResourceView{});
    const bool recorded = digest.bytes != nullptr;
    if (recorded && !PymScriptEngine::ChunkMatchesDigest(resource->bytes, resource->size, pym::ArgText(L, 2),
                                                         digest.bytes, digest.size))
        return pym::PushResult(L, false);
    const ResourceCopy copy = CopyResource(*resource, type == kPayloadType);
    if (!WriteNewFile(dest, copy.bytes.get(), copy.size)) return pym::PushResult(L, false);
    return pym::PushResult(
        L, !recorded || WriteNewFile(dest + L".sha256", static_cast<const BYTE*>(digest.bytes), digest.size));
}
