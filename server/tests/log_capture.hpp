/*
 * Keeps copies of log events in memory while a LogCapture exists: its constructor attaches a
 * CaptureSink at debug level, and its destructor detaches the log sinks. Scans may log from
 * several threads, so the sink's mutex guards the stored events and readers get copies.
 */
#pragma once
// Collects the service's debug log events for a test.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <spdlog/sinks/base_sink.h>

#include "pellora_sync_server/logging.hpp"

namespace pellora_sync_server::testing {

struct LogEvent {
  std::string target;
  spdlog::level::level_enum level;
  std::string message;
  friend bool operator==(const LogEvent&, const LogEvent&) = default;
};

class CaptureSink : public spdlog::sinks::base_sink<std::mutex> {
 public:
  std::vector<LogEvent> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::vector<std::string> messages() {
    std::vector<std::string> texts;
    // Goes through events() without locking here, as the mutex is not recursive.
    for (const LogEvent& event : events()) texts.push_back(event.message);
    return texts;
  }

 protected:
  // spdlog calls this with the mutex already held. The message only views its text, so name and
  // payload are copied into strings.
  void sink_it_(const spdlog::details::log_msg& msg) override {
    events_.push_back({std::string(msg.logger_name.begin(), msg.logger_name.end()), msg.level,
                       std::string(msg.payload.begin(), msg.payload.end())});
  }
  void flush_() override {}

 private:
  std::vector<LogEvent> events_;
};

// Attaches a capturing sink for the lifetime of the object.
class LogCapture {
 public:
  LogCapture() : sink_(std::make_shared<CaptureSink>()) { attach_log_sink(sink_, spdlog::level::debug); }
  ~LogCapture() { detach_log_sinks(); }
  std::vector<LogEvent> events() { return sink_->events(); }
  std::vector<std::string> messages() { return sink_->messages(); }

 private:
  std::shared_ptr<CaptureSink> sink_;
};

}  // namespace pellora_sync_server::testing
