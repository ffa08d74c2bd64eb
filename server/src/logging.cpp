#include "pellora_sync_server/logging.hpp"

#include <cstdio>
#include <mutex>

#include <spdlog/sinks/sink.h>

namespace pellora_sync_server {
namespace {

struct ErrorLines {
  std::mutex lock;
  ErrorLineCopy copy;
};

ErrorLines& error_lines() {
  static auto* lines = new ErrorLines();  // lives for the process: servers may still print at exit
  return *lines;
}

spdlog::logger& silent_logger(std::string_view target) {
  auto* logger = new spdlog::logger(std::string(target));  // lives for the process
  logger->set_level(spdlog::level::off);
  return *logger;
}

}  // namespace

spdlog::logger& data_log() {
  static spdlog::logger& logger = silent_logger(kDataTarget);
  return logger;
}

spdlog::logger& server_log() {
  static spdlog::logger& logger = silent_logger(kServerTarget);
  return logger;
}

void attach_log_sink(std::shared_ptr<spdlog::sinks::sink> sink, spdlog::level::level_enum level) {
  for (spdlog::logger* logger : {&data_log(), &server_log()}) {
    logger->sinks().push_back(sink);
    logger->set_level(level);
  }
}

void detach_log_sinks() {
  for (spdlog::logger* logger : {&data_log(), &server_log()}) {
    logger->sinks().clear();
    logger->set_level(spdlog::level::off);
  }
}

void print_error_line(std::string_view target, std::string_view line) {
  ErrorLines& lines = error_lines();
  std::lock_guard guard(lines.lock);
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
  if (lines.copy) lines.copy(target, line);
}

void copy_error_lines(ErrorLineCopy copy) {
  ErrorLines& lines = error_lines();
  std::lock_guard guard(lines.lock);
  lines.copy = std::move(copy);
}

std::string quoted_form(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char buf[12];
          std::snprintf(buf, sizeof buf, "\\u{%x}", c);
          out += buf;
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  out.push_back('"');
  return out;
}

}  // namespace pellora_sync_server
