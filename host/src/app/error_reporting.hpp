#pragma once
// The host's error-reporting client: sends unexpected failures (uncaught
// exceptions, terminate, fatal signals) as error events tagged with the release
// name to the reporting service configured at build time. No address: disabled.
// A crash is recorded to a file and sent by the next start (crash_hook.hpp).

#include <filesystem>
#include <memory>
#include <thread>
#include <optional>
#include <string>
#include <string_view>

#include "pellora_common/result.hpp"

namespace pellora_sync {

// "pellora-sync@3.11.0", formed once at first use.
const std::string& release_name();

// Where events go, taken from a reporting address of the form
// scheme://PUBLIC_KEY@HOST[:PORT]/[PATH/]PROJECT_ID.
struct ReportingEndpoint {
  std::string store_url;
  std::string public_key;
};

pellora_common::Result<ReportingEndpoint> parse_reporting_address(std::string_view address);

struct ErrorEvent {
  std::string type;     // e.g. the exception's type or the signal's name
  std::string message;
  std::string level;    // "fatal" or "error"
};

std::string error_event_json(const ErrorEvent& event, std::string_view release);

// Sends one event and waits (a few seconds at most) for the service's answer.
pellora_common::Status send_error_event(const ReportingEndpoint& endpoint, const ErrorEvent& event,
                                             std::string_view release);

// The client's handle: while it lives, unexpected failures of the process are
// reported. Only one client is installed at a time.
class ErrorReporting {
 public:
  // With `crash_record`, crashes are recorded there, and what an earlier run
  // recorded is sent now, on a thread of its own.
  explicit ErrorReporting(ReportingEndpoint endpoint,
                          std::optional<std::filesystem::path> crash_record = std::nullopt);
  ~ErrorReporting();
  ErrorReporting(const ErrorReporting&) = delete;
  ErrorReporting& operator=(const ErrorReporting&) = delete;

  pellora_common::Status report(const ErrorEvent& event) const;

 private:
  ReportingEndpoint endpoint_;
  bool records_crashes_ = false;
  std::thread earlier_crash_;  // sends the record an earlier run left
};

// A running client for `address`, or none when the address is empty or unusable.
std::unique_ptr<ErrorReporting> start_error_reporting(
    std::string_view address, std::optional<std::filesystem::path> crash_record = std::nullopt);

// Reports the exception being handled now (for the toolkit's unhandled-exception hook).
void report_current_exception();

}  // namespace pellora_sync
