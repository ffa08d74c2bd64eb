/*
 * Sets up the log file shared by the host, the sharing service and the updater, and picks its
 * folder and level from the environment. `open_log_file` makes one rotating sink, puts a new host
 * logger on it and attaches the loggers that live elsewhere; the `LogFile` it returns undoes those
 * attachments when destroyed. `logged_output` copies the host's plain lines into the file. Because
 * the attached loggers are shared, closing one `LogFile` would also cut off a second one.
 */
#include "app/log_file.hpp"

#include <algorithm>
#include <cstdlib>
#include <system_error>
#include <utility>
#include <vector>

#include "app/rotating_log_sink.hpp"
#include "pellora_common/path_text.hpp"
#include "pellora_sync_server/logging.hpp"
#include "pellora_update/log.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/utsname.h>
#endif

namespace pellora_sync {

namespace fs = std::filesystem;
namespace server = pellora_sync_server;
using pellora_common::Error;
using pellora_common::Result;

namespace {

constexpr const char* kPattern = "%Y-%m-%d %H:%M:%S.%e %l %n: %v";
// The sharing service writes a debug event per request; its warnings and errors
// are what a user's log needs.
constexpr spdlog::level::level_enum kServiceLevel = spdlog::level::warn;

std::vector<spdlog::logger*> attached_targets() {
  return {&server::data_log(), &server::server_log(), &pellora_update::updater_log()};
}

}  // namespace

EnvLookup process_environment() {
  return [](const char* name) -> std::optional<std::string> {
#ifdef _WIN32
    // The narrow `getenv` would answer in the ANSI code page, so the wide form is read and turned
    // into UTF-8. The size counts the terminating null, at which `c_str()` then stops.
    const int wide_size = MultiByteToWideChar(CP_UTF8, 0, name, -1, nullptr, 0);
    std::wstring wide_name(static_cast<std::size_t>(wide_size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, name, -1, wide_name.data(), wide_size);
    const wchar_t* value = _wgetenv(wide_name.c_str());
    if (value == nullptr) return std::nullopt;
    return pellora_common::path_text(fs::path(value));
#else
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
#endif
  };
}

Result<fs::path> log_folder(const EnvLookup& env) {
#ifdef _WIN32
  auto local = env("LOCALAPPDATA");
  if (!local || local->empty()) return Error{"no local application data folder for the log file", {}};
  return pellora_common::path_from_text(*local) / "PelloraSync" / "logs";
#else
  // Relative values are to be ignored (XDG base directories).
  if (auto state = env("XDG_STATE_HOME"); state && !state->empty() && state->front() == '/') {
    return fs::path(*state) / "pellora-sync";
  }
  // Reached when `XDG_STATE_HOME` is unset, empty or relative: "state" with the home "/home/me"
  // gives "/home/me/.local/state/pellora-sync".
  auto home = env("HOME");
  if (!home || home->empty()) return Error{"no home folder for the log file", {}};
  return fs::path(*home) / ".local" / "state" / "pellora-sync";
#endif
}

spdlog::level::level_enum log_level(const EnvLookup& env) {
  auto wanted = env("PELLORA_LOG");
  // The match is exact: "DEBUG" or "trace" still gives info.
  return wanted && *wanted == "debug" ? spdlog::level::debug : spdlog::level::info;
}

std::string platform_description() {
#ifdef _WIN32
  // GetVersionEx answers what the manifest declares; ntdll tells the truth.
  std::string version = "Windows";
  using GetVersion = LONG(WINAPI*)(OSVERSIONINFOW*);
  // ntdll is loaded in every Windows process, so the handle needs no load and no release. If a
  // step here fails, the text stays "Windows" plus the suffix.
  if (HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll")) {
    auto get_version =
        reinterpret_cast<GetVersion>(reinterpret_cast<void*>(::GetProcAddress(ntdll, "RtlGetVersion")));
    OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof info;
    if (get_version && get_version(&info) == 0) {
      version += ' ';
      version += std::to_string(info.dwMajorVersion);
      version += '.';
      version += std::to_string(info.dwMinorVersion);
      version += '.';
      version += std::to_string(info.dwBuildNumber);
    }
  }
  // Pointer size tells how this program was built: a 32-bit build on 64-bit Windows says x86.
  return version + (sizeof(void*) == 8 ? " x64" : " x86");
#else
  struct utsname system {};
  if (::uname(&system) != 0) return "unknown system";
  return std::string(system.sysname) + " " + system.release + " " + system.machine;
#endif
}

std::string start_line(std::string_view version, std::string_view platform, const fs::path& folder) {
  return "Pellora Sync " + std::string(version) + " started on " + std::string(platform) + "; log folder " +
         pellora_common::path_text(folder);
}

Result<std::unique_ptr<LogFile>> open_log_file(const LogFileSettings& settings) {
  std::error_code error;
  fs::create_directories(settings.folder, error);
  if (error) return Error{"cannot create the log folder " + pellora_common::path_text(settings.folder), error.message()};
  const fs::path file = settings.folder / kLogFileName;
  auto opened = RotatingLogSink::open(file, settings.file_size, settings.rotated_files);
  if (!opened) return Error{"cannot open the log file " + pellora_common::path_text(file), opened.error().cause};
  std::shared_ptr<RotatingLogSink> sink = std::move(opened).value();
  sink->set_pattern(kPattern);

  // Both error returns lie above the first attachment, so a failed open leaves nothing to detach.
  auto host = std::make_shared<spdlog::logger>(std::string(kHostTarget), sink);
  host->set_level(settings.level);
  host->flush_on(spdlog::level::trace);  // every line reaches the file at once, crashes included
  // Debug passes through as it is. At info the service is held to warn, the larger of the two, and
  // a stricter setting such as err stays err.
  server::attach_log_sink(sink, settings.level < spdlog::level::info ? settings.level
                                                                     : std::max(settings.level, kServiceLevel));
  auto& updater = pellora_update::updater_log();
  updater.sinks().push_back(sink);
  updater.set_level(settings.level);
  for (spdlog::logger* target : attached_targets()) target->flush_on(spdlog::level::trace);
  // The service's plain lines are warnings in the file, under the target that wrote them.
  server::copy_error_lines([sink](std::string_view target, std::string_view line) {
    // Writing to the sink directly skips a logger's level check and its `flush_on`, hence the
    // flush by hand.
    sink->log(spdlog::details::log_msg(target, spdlog::level::warn, line));
    sink->flush();
  });
  // The constructor is private and open only to this friend function, so `make_unique` could not
  // call it.
  return std::unique_ptr<LogFile>(new LogFile(file, std::move(host)));
}

LogFile::~LogFile() {
  // The copying hook owns a reference to the sink, so it is replaced as well. The host logger is
  // left alone: copies kept by `logged_output` hold it and its sink alive and can still write.
  server::copy_error_lines({});
  server::detach_log_sinks();
  auto& updater = pellora_update::updater_log();
  updater.sinks().clear();
  updater.set_level(spdlog::level::off);
}

ProcessOutput logged_output(ProcessOutput output, std::shared_ptr<spdlog::logger> host) {
  return {[out = std::move(output.out), host](std::string_view line) {
            out(line);
            // The line is passed as an argument, not as the format, so braces in it are written as
            // they stand.
            host->info("{}", line);
          },
          [err = std::move(output.err), host](std::string_view line) {
            err(line);
            host->error("{}", line);
          }};
}

}  // namespace pellora_sync
