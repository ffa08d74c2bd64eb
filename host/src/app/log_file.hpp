#pragma once
// The application's log file: the host's plain lines, the sharing service's warnings,
// errors and plain lines, and the updater's events, in a rotating file in the
// per-user log folder. Debug events only when PELLORA_LOG asks for them.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <spdlog/common.h>
#include <spdlog/logger.h>

#include "app/process_output.hpp"
#include "pellora_common/result.hpp"

namespace pellora_sync {

inline constexpr std::string_view kHostTarget = "pellora_sync::host";
inline constexpr std::string_view kLogFileName = "pellora-sync.log";
inline constexpr std::size_t kLogFileSize = 2 * 1024 * 1024;  // the file is rotated at this size
inline constexpr std::size_t kRotatedLogFiles = 2;           // older files kept beside it

// Reads one environment variable as UTF-8 text.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;
EnvLookup process_environment();

// Linux: $XDG_STATE_HOME/pellora-sync (when absolute), else ~/.local/state/pellora-sync.
// Windows: %LOCALAPPDATA%\PelloraSync\logs.
pellora_common::Result<std::filesystem::path> log_folder(const EnvLookup& env);

// The least severe events written: debug when PELLORA_LOG says "debug", else info.
spdlog::level::level_enum log_level(const EnvLookup& env);

struct LogFileSettings {
  std::filesystem::path folder;
  spdlog::level::level_enum level = spdlog::level::info;
  std::size_t file_size = kLogFileSize;
  std::size_t rotated_files = kRotatedLogFiles;
};

// One open log file. The sharing service's and the updater's targets write into it
// while it is open; closing it detaches them again.
class LogFile {
 public:
  ~LogFile();
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;

  const std::filesystem::path& file() const { return file_; }
  // The host's own target (`kHostTarget`).
  const std::shared_ptr<spdlog::logger>& host() const { return host_; }

 private:
  friend pellora_common::Result<std::unique_ptr<LogFile>> open_log_file(const LogFileSettings& settings);
  LogFile(std::filesystem::path file, std::shared_ptr<spdlog::logger> host) : file_(std::move(file)), host_(std::move(host)) {}

  std::filesystem::path file_;
  std::shared_ptr<spdlog::logger> host_;
};

// Creates the folder when missing and opens `kLogFileName` in it. One at a time.
pellora_common::Result<std::unique_ptr<LogFile>> open_log_file(const LogFileSettings& settings);

// The system the application runs on, for the first line of the log:
// "Linux 6.1.0-18-amd64 x86_64", "Windows 10.0.19045 x64".
std::string platform_description();

// The first line of a run: "Pellora Sync {version} started on {platform}; log folder {folder}".
std::string start_line(std::string_view version, std::string_view platform, const std::filesystem::path& folder);

// `output` whose lines also go to the log file: standard output as info, standard
// error as errors, both under the host's target.
ProcessOutput logged_output(ProcessOutput output, std::shared_ptr<spdlog::logger> host);

}  // namespace pellora_sync
