#pragma once
// One spdlog logger per log target. None has a sink installed and all start with
// logging off, so the debug events cost nothing until a caller attaches a sink.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <spdlog/logger.h>

namespace pellora_sync_server {

inline constexpr std::string_view kDataTarget = "pellora_sync_server::data";
inline constexpr std::string_view kServerTarget = "pellora_sync_server::server";

spdlog::logger& data_log();
spdlog::logger& server_log();

// Adds `sink` to every target's logger and lowers their level to `level`.
void attach_log_sink(std::shared_ptr<spdlog::sinks::sink> sink, spdlog::level::level_enum level);
// Removes every sink and turns logging off again.
void detach_log_sinks();

// The service's plain lines for people (start-up problems, folders it cannot
// read) go to standard error, one whole line at a time across threads. Paths in
// them are in quoted form; whatever else would break the line or change how it
// reads (line breaks, control and bidirectional characters) is escaped here, so
// no name can forge a line.
void print_error_line(std::string_view target, std::string_view line);
// Also hands every such line, with the target that wrote it, to `copy` (the desktop
// host keeps them in its log file); an empty `copy` ends the copying.
using ErrorLineCopy = std::function<void(std::string_view target, std::string_view line)>;
void copy_error_lines(ErrorLineCopy copy);

// Logs at debug level, building the message (and evaluating its arguments) only
// when debug events are recorded: hot paths log per file, and formatting paths
// that nobody reads would dominate their cost.
#define PELLORA_LOG_DEBUG(logger, ...)                                   \
  do {                                                                   \
    if ((logger).should_log(spdlog::level::debug)) (logger).debug(__VA_ARGS__); \
  } while (false)

// The quoted form used for values inside log messages: double quotes around the
// text; quotes, backslashes, control characters (C0 and C1) and the
// bidirectional formatting characters escaped.
std::string quoted_form(std::string_view text);
// The same escapes without the quotes, for values that are mostly plain words.
std::string escaped_for_log(std::string_view text);
// `text` with what would break the line or change its reading escaped as
// above; double quotes and backslashes stay as they are.
std::string one_line(std::string_view text);

}  // namespace pellora_sync_server
