/*
 * Sends failures of this process to a reporting service over HTTP. Creating an ErrorReporting
 * publishes it in `installed`, where the terminate handler and report_current_exception find it,
 * and opens the crash record if a path was given. Each event takes the same way: it is turned into
 * JSON and posted by send_error_event, which blocks until the answer or a timeout. An event from
 * terminate is also kept in the crash record until it is sent, and an earlier run's record is sent
 * on a separate thread that the destructor joins.
 */
#include "app/error_reporting.hpp"

#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <random>
#include <typeinfo>

#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>
#if __has_include(<cxxabi.h>)
#include <cxxabi.h>
#endif

#include "app/app_settings.hpp"
#include "app/crash_hook.hpp"
#include "pellora_update/curl_network.hpp"

namespace pellora_sync {

namespace json = boost::json;
using pellora_common::Error;
using pellora_common::Result;

const std::string& release_name() {
  static const std::string name = std::string(settings::kPackageName) + "@" + std::string(settings::kVersion);
  return name;
}

// Splits the address at its first '@' and its last '/'. After the scheme, KEY:x@HOST/sub/7 gives
// the key KEY and the project 7, and the store URL ends in HOST/sub/api/7/store/.
Result<ReportingEndpoint> parse_reporting_address(std::string_view address) {
  const auto scheme_end = address.find("://");
  if (scheme_end == std::string_view::npos) return Error{"reporting address has no scheme", std::string(address)};
  const std::string_view scheme = address.substr(0, scheme_end);
  if (scheme != "http" && scheme != "https") return Error{"reporting address is not http(s)", std::string(address)};
  std::string_view rest = address.substr(scheme_end + 3);
  const auto at = rest.find('@');
  const auto slash = rest.find('/');
  // An '@' behind the first slash belongs to the path, so it doesn't mark a key.
  if (at == std::string_view::npos || at == 0 || (slash != std::string_view::npos && slash < at))
    return Error{"reporting address has no key", std::string(address)};
  const std::string_view user_info = rest.substr(0, at);
  // Without a colon, find answers npos and the whole user part is the key.
  const std::string_view key = user_info.substr(0, user_info.find(':'));
  rest.remove_prefix(at + 1);
  const auto last_slash = rest.rfind('/');
  // Refuses an address with no slash after the host, with an empty host, or with nothing behind
  // the last slash.
  if (last_slash == std::string_view::npos || last_slash == 0 || last_slash + 1 == rest.size())
    return Error{"reporting address has no project", std::string(address)};
  const std::string_view host_and_path = rest.substr(0, last_slash);
  const std::string_view project = rest.substr(last_slash + 1);
  return ReportingEndpoint{std::string(scheme) + "://" + std::string(host_and_path) + "/api/" +
                               std::string(project) + "/store/",
                           std::string(key)};
}

namespace {

// 32 random hexadecimal digits, drawn anew for each event.
std::string random_event_id() {
  static const char digits[] = "0123456789abcdef";
  std::random_device source;
  std::string id(32, '0');
  for (char& c : id) c = digits[source() % 16];
  return id;
}

}  // namespace

std::string error_event_json(const ErrorEvent& event, std::string_view release) {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  return json::serialize(json::object{
      {"event_id", random_event_id()},
      {"timestamp", std::chrono::duration<double>(now).count()},
      {"platform", "native"},
      {"level", event.level},
      {"logger", settings::kPackageName},
      {"release", release},
      {"exception", json::object{{"values", json::array{json::object{{"type", event.type},
                                                                     {"value", event.message}}}}}},
  });
}

namespace {

// Claiming every byte as handled keeps the transfer going; a smaller number would make curl fail
// it. Without this callback curl would write the answer to standard output.
size_t discard_body(char*, size_t size, size_t count, void*) { return size * count; }

}  // namespace

pellora_common::Status send_error_event(const ReportingEndpoint& endpoint, const ErrorEvent& event,
                                             std::string_view release) {
  // curl keeps only a pointer to the body, so this string has to live until curl_easy_perform
  // returns. The header list is likewise freed only after the transfer.
  const std::string body = error_event_json(event, release);
  const std::string auth = "X-Sentry-Auth: Sentry sentry_version=7, sentry_client=" + std::string(release) +
                           ", sentry_key=" + endpoint.public_key;
  CURL* curl = curl_easy_init();
  if (!curl) return Error{"cannot start the reporting client", {}};
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
  headers = curl_slist_append(headers, auth.c_str());
  curl_easy_setopt(curl, CURLOPT_URL, endpoint.store_url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
  // Limits the transfer to five seconds, because a terminating process waits here.
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 5L);
  pellora_update::apply_network_settings(curl, endpoint.store_url);
  // Keeps curl from using signals for its timeouts, which matters since events are sent from
  // several threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard_body);
  const CURLcode sent = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  // Checked before the status, which stays 0 when no answer came.
  if (sent != CURLE_OK) return Error{"error event not sent", curl_easy_strerror(sent)};
  if (status < 200 || status >= 300) return Error{"error event refused", std::to_string(status)};
  return pellora_common::Done{};
}

namespace {

// Null while no client lives; the terminate handler then goes straight to the previous one.
std::atomic<const ErrorReporting*> installed{nullptr};
std::terminate_handler previous_terminate = nullptr;

std::string current_exception_type() {
#if __has_include(<cxxabi.h>)
  if (const std::type_info* type = abi::__cxa_current_exception_type()) {
    int status = 0;
    // The result is allocated with malloc, hence the free below, which also accepts null. For
    // example, "St13runtime_error" becomes "std::runtime_error"; if that fails, the raw name is
    // used.
    char* readable = abi::__cxa_demangle(type->name(), nullptr, nullptr, &status);
    std::string name = status == 0 && readable ? readable : type->name();
    std::free(readable);
    return name;
  }
#endif
  return "std::terminate";
}

ErrorEvent current_exception_event(std::string_view level) {
  // This message stays only if no exception is active, as when std::terminate is called directly.
  ErrorEvent event{current_exception_type(), "terminate called without an active exception", std::string(level)};
  if (auto current = std::current_exception()) {
    try {
      // Throwing it again is the way to reach what() through an exception_ptr.
      std::rethrow_exception(current);
    } catch (const std::exception& error) {
      event.message = error.what();
    } catch (...) {
      event.message = "unknown exception";
    }
  }
  return event;
}

// The record goes first, so a send that cannot finish still leaves it for the next start.
[[noreturn]] void on_terminate() {
  if (const auto* client = installed.load()) {
    const ErrorEvent event = current_exception_event("fatal");
    write_crash_record(event);
    // Cleared once the service has accepted the event, or the next start would send it a second
    // time.
    if (client->report(event)) clear_crash_record();
  }
  if (previous_terminate) previous_terminate();
  // A terminate handler must not return, so this ends the process if there is no previous handler
  // or it comes back.
  std::abort();
}

}  // namespace

ErrorReporting::ErrorReporting(ReportingEndpoint endpoint, std::optional<std::filesystem::path> crash_record)
    : endpoint_(std::move(endpoint)) {
  // Comes before the client is published and before the thread starts, as both lead to curl calls.
  curl_global_init(CURL_GLOBAL_DEFAULT);
  installed.store(this);
  previous_terminate = std::set_terminate(on_terminate);
  if (!crash_record) return;
  auto earlier = open_crash_record(*crash_record);
  if (!earlier) return;  // another run holds it: that run reports its own crashes
  // Tells the destructor that the hook and the file are this client's to release. Without them the
  // client still reports, but leaves no record.
  records_crashes_ = true;
  install_crash_hook();
  if (earlier.value()) {
    // Kept for the start after this one while it cannot be sent (offline).
    earlier_crash_ = std::thread([endpoint = endpoint_, event = std::move(*earlier.value())] {
      // open_crash_record has already emptied the file, so an unsent event has to be written back.
      if (!send_error_event(endpoint, event, release_name())) write_crash_record(event);
    });
  }
}

ErrorReporting::~ErrorReporting() {
  // Joined first: the thread may still write to the record file, and destroying a joinable
  // std::thread terminates the process.
  if (earlier_crash_.joinable()) earlier_crash_.join();
  // A copy, because a failed exchange overwrites it. The terminate handler is restored only if
  // this client is still the installed one.
  const ErrorReporting* self = this;
  if (installed.compare_exchange_strong(self, nullptr)) std::set_terminate(previous_terminate);
  if (records_crashes_) {
    // The hook goes before the file it writes to.
    remove_crash_hook();
    close_crash_record();
  }
}

pellora_common::Status ErrorReporting::report(const ErrorEvent& event) const {
  return send_error_event(endpoint_, event, release_name());
}

// Null means that reporting is off, for an empty address and for a malformed one alike, so callers
// have to expect it.
std::unique_ptr<ErrorReporting> start_error_reporting(std::string_view address,
                                                      std::optional<std::filesystem::path> crash_record) {
  if (address.empty()) return nullptr;
  auto endpoint = parse_reporting_address(address);
  if (!endpoint) return nullptr;
  return std::make_unique<ErrorReporting>(std::move(endpoint).value(), std::move(crash_record));
}

// Sends on the calling thread and ignores the outcome; does nothing without a client.
void report_current_exception() {
  if (const auto* client = installed.load()) client->report(current_exception_event("error"));
}

}  // namespace pellora_sync
