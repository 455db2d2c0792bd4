// The install log: one spdlog logger on a daily file in the temp folder, shared by every writer.
#pragma once

#include <spdlog/logger.h>

#include <memory>
#include <string>

class CBaseLog {
public:
    static CBaseLog& GetInstance();
    virtual ~CBaseLog() = default;

    // Prunes old logs of the base name and opens today's file ("<base>_YYYY-MM-DD.log" beside the base path); on
    // failure, or when that name is anything but a plain file of the folder (a link), there is no log for this run.
    void InitLogger(const std::wstring& basePath);
    // Empty when there is no log.
    std::shared_ptr<spdlog::logger> Logger() const { return logger_; }

private:
    CBaseLog() = default;
    std::shared_ptr<spdlog::logger> logger_;
};

// Deletes every plain file in the folder whose name, up to its first '_', is the base name, except today's log;
// links of such names are left alone.
void PruneOldLogs(const std::wstring& folder, const std::wstring& baseName);

// Writes one install-log line with the "[file function: line] " prefix, when the log is open.
#define PYM_LOG(level, format, ...)                                                                     \
    do {                                                                                                \
        if (auto pymLogger_ = CBaseLog::GetInstance().Logger())                                         \
            pymLogger_->level("[{} {}: {}] " format, __FILE_NAME__, __func__, __LINE__, ##__VA_ARGS__); \
    } while (0)
#define PYM_LOG_INFO(format, ...) PYM_LOG(info, format, ##__VA_ARGS__)
#define PYM_LOG_ERROR(format, ...) PYM_LOG(error, format, ##__VA_ARGS__)
