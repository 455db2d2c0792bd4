// The install log: daily file sink, fixed pattern, info level flushed on every line, old days pruned.
#include "velabaselog.h"

#include <windows.h>
#include <shlwapi.h>

#include <spdlog/sinks/daily_file_sink.h>
#include <spdlog/spdlog.h>

#include <cstdio>
#include <cstring>

#include "handles.h"

// InitLogger splits the log path into folder and base name, has PruneOldLogs clear other days'
// files, then opens the daily sink and sets up the logger around it. The one shared instance,
// built on first use, keeps that logger in logger_. If the sink cannot be opened, the reason goes
// to the debugger output and logger_ stays as it was.
CVelaBaseLog& CVelaBaseLog::GetInstance() {
    static CVelaBaseLog instance;
    return instance;
}

void PruneOldLogs(const std::string& folder, const std::string& baseName) {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    char today[MAX_PATH] = {};
    // Must match the name the daily sink builds, or the prune would go for the current day's log.
    std::snprintf(today, sizeof today, "%s_%d-%02d-%02d.log", baseName.c_str(), now.wYear, now.wMonth, now.wDay);

    WIN32_FIND_DATAA entry{};
    pym::UniqueFindHandle find(FindFirstFileA((folder + "\\*.*").c_str(), &entry));
    if (!find) return;
    do {
        const std::string name = entry.cFileName;
        if (name == "." || name == ".." || name == today) continue;
        // The text before the first underscore decides: for base "setup", setup_2024-05-01.log
        // goes, while setup.log has no underscore, is compared whole and stays.
        if (name.substr(0, name.find('_')) == baseName) DeleteFileA((folder + "\\" + name).c_str());
    } while (FindNextFileA(find.get(), &entry));
}

void CVelaBaseLog::InitLogger(const std::string& basePath) {
    char buffer[MAX_PATH] = {};
    lstrcpynA(buffer, basePath.c_str(), MAX_PATH);
    PathRemoveExtensionA(buffer);
    const std::string baseName = PathFindFileNameA(buffer);
    char folder[MAX_PATH] = {};
    lstrcpynA(folder, buffer, MAX_PATH);
    PathRemoveFileSpecA(folder);

    PruneOldLogs(folder, baseName);

    std::shared_ptr<spdlog::sinks::daily_file_sink_mt> sink;
    try {
        sink = std::make_shared<spdlog::sinks::daily_file_sink_mt>(basePath, 23, 59);
    } catch (const spdlog::spdlog_ex& e) {
        OutputDebugStringA(e.what());
        return;
    } catch (...) {
        OutputDebugStringA("Unknown exception in InitLogger");
        return;
    }
    try {
        auto logger = std::make_shared<spdlog::logger>("both", sink);
        // Stored before registering, so a throw for a duplicate name still leaves a logger for the
        // settings below.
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
