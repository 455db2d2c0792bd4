// The install log: a daily file opened only as a plain file of its folder, fixed pattern, every line flushed, old
// days pruned.
#include "baselog.h"

#include <windows.h>

#include <spdlog/details/os.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include <chrono>
#include <cwchar>
#include <mutex>

#include "handles.h"
#include "paths.h"
#include "safefile.h"

namespace {

using spdlog::log_clock;

// "<base>_YYYY-MM-DD.log", the daily name of the day `date` lies in.
std::wstring DailyName(const std::wstring& baseName, const std::tm& date) {
    wchar_t suffix[32] = {};
    std::swprintf(suffix, 32, L"_%04d-%02d-%02d.log", date.tm_year + 1900, date.tm_mon + 1, date.tm_mday);
    return baseName + suffix;
}

std::tm LocalDate(log_clock::time_point time) { return spdlog::details::os::localtime(log_clock::to_time_t(time)); }

// The next 23:59 local time after now.
log_clock::time_point NextRotation() {
    const log_clock::time_point now = log_clock::now();
    std::tm date = LocalDate(now);
    date.tm_hour = 23;
    date.tm_min = 59;
    date.tm_sec = 0;
    const log_clock::time_point rotation = log_clock::from_time_t(std::mktime(&date));
    return rotation > now ? rotation : rotation + std::chrono::hours(24);
}

// The daily file sink, opening each day's file through OpenPlainFileForAppend: UTF-16 names, and never through a
// link another program put at the name.
class DailyPlainFileSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    DailyPlainFileSink(std::wstring folder, std::wstring baseName)
        : folder_(std::move(folder)), baseName_(std::move(baseName)) {
        Open(log_clock::now());
        if (!file_) {
            const DWORD error = GetLastError();
            const std::wstring text = L"cannot open the log " + pym::JoinPath(folder_, name_) + L" (Win32 error " +
                                      std::to_wstring(error) + L")";
            OutputDebugStringW(text.c_str());
            throw spdlog::spdlog_ex("InitLogger: no log file");
        }
    }

private:
    void Open(log_clock::time_point time) {
        name_ = DailyName(baseName_, LocalDate(time));
        file_ = pym::OpenPlainFileForAppend(folder_, name_);
        rotation_ = NextRotation();
    }

    void sink_it_(const spdlog::details::log_msg& message) override {
        if (message.time >= rotation_) Open(message.time);  // a refused file of the new day ends the log
        if (!file_) return;
        spdlog::memory_buf_t formatted;
        formatter_->format(message, formatted);
        DWORD written = 0;
        WriteFile(file_.get(), formatted.data(), static_cast<DWORD>(formatted.size()), &written, nullptr);
    }
    void flush_() override {}  // every line is written straight to the file

    const std::wstring folder_, baseName_;
    std::wstring name_;
    pym::UniqueFile file_;
    log_clock::time_point rotation_;
};

}  // namespace

CBaseLog& CBaseLog::GetInstance() {
    static CBaseLog instance;
    return instance;
}

void PruneOldLogs(const std::wstring& folder, const std::wstring& baseName) {
    const std::wstring today = DailyName(baseName, LocalDate(log_clock::now()));
    WIN32_FIND_DATAW entry{};
    pym::UniqueFindHandle find(FindFirstFileW(pym::JoinPath(folder, L"*.*").c_str(), &entry));
    if (!find) return;
    do {
        const std::wstring name = entry.cFileName;
        if (name == L"." || name == L".." || name == today) continue;
        if (name.substr(0, name.find(L'_')) == baseName) pym::DeletePlainFile(folder, name);
    } while (FindNextFileW(find.get(), &entry));
}

void CBaseLog::InitLogger(const std::wstring& basePath) {
    const std::wstring folder = pym::ParentFolder(basePath);
    std::wstring baseName = pym::FileNameOf(basePath);
    const size_t dot = baseName.rfind(L'.');
    if (dot != std::wstring::npos && dot != 0) baseName.resize(dot);

    PruneOldLogs(folder, baseName);

    std::shared_ptr<DailyPlainFileSink> sink;
    try {
        sink = std::make_shared<DailyPlainFileSink>(folder, baseName);
    } catch (const spdlog::spdlog_ex& e) {
        OutputDebugStringA(e.what());
        return;
    } catch (...) {
        OutputDebugStringA("Unknown exception in InitLogger");
        return;
    }
    try {
        auto logger = std::make_shared<spdlog::logger>("both", sink);
        logger_ = logger;
        spdlog::register_logger(logger);
    } catch (const std::exception& e) {
        // A second registration of the name throws; the logger itself is usable.
        OutputDebugStringA(e.what());
    }
    if (logger_) {
        logger_->set_level(spdlog::level::info);
        logger_->set_pattern("[%Y-%m-%d %H:%M:%S.%e] [%^%l%$] [%t] %v", spdlog::pattern_time_type::local);
        logger_->flush_on(spdlog::level::info);
    }
}
