#include "pellora_sync_server/logging.hpp"

#include <cstdio>
#include <mutex>
#include <optional>
#include <utility>

#include <spdlog/sinks/sink.h>

#include "pellora_common/console_text.hpp"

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

void print_error_line(std::string_view target, std::string_view raw_line) {
  const std::string line = one_line(raw_line);
  ErrorLines& lines = error_lines();
  std::lock_guard guard(lines.lock);
  pellora_common::write_text(stderr, std::string(line) + "\n");
  if (lines.copy) lines.copy(target, line);
}

void copy_error_lines(ErrorLineCopy copy) {
  ErrorLines& lines = error_lines();
  std::lock_guard guard(lines.lock);
  lines.copy = std::move(copy);
}

namespace {

// The code point of the two- or three-byte UTF-8 sequence at the start of
// `text`, with its length; none for anything else.
std::optional<std::pair<char32_t, std::size_t>> two_or_three_byte_code_point(std::string_view text) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  auto continuation = [&](std::size_t i) { return i < text.size() && (byte(i) & 0xc0) == 0x80; };
  if (text.empty()) return std::nullopt;
  if ((byte(0) & 0xe0) == 0xc0 && continuation(1)) {
    return std::pair{char32_t((byte(0) & 0x1f) << 6 | (byte(1) & 0x3f)), std::size_t{2}};
  }
  if ((byte(0) & 0xf0) == 0xe0 && continuation(1) && continuation(2)) {
    return std::pair{char32_t((byte(0) & 0x0f) << 12 | (byte(1) & 0x3f) << 6 | (byte(2) & 0x3f)), std::size_t{3}};
  }
  return std::nullopt;
}

// Code points that would change how a log line reads: C1 controls (a terminal
// may act on them) and the bidirectional marks, embeddings, overrides and
// isolates (they reorder what follows them).
bool changes_the_reading(char32_t code_point) {
  return (code_point >= 0x80 && code_point <= 0x9f) || code_point == 0x061c || code_point == 0x200e ||
         code_point == 0x200f || (code_point >= 0x202a && code_point <= 0x202e) ||
         (code_point >= 0x2066 && code_point <= 0x2069);
}

void append_escape(std::string& out, char32_t code_point) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(code_point));
  out += buf;
}

// With `quotes_too`, double quotes and backslashes are escaped as well.
std::string escaped(std::string_view text, bool quotes_too) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size(); ++at) {
    const auto c = static_cast<unsigned char>(text[at]);
    if (c >= 0x80) {
      auto sequence = two_or_three_byte_code_point(text.substr(at));
      if (sequence && changes_the_reading(sequence->first)) {
        append_escape(out, sequence->first);
        at += sequence->second - 1;
        continue;
      }
    }
    switch (c) {
      case '"': out += quotes_too ? "\\\"" : "\""; break;
      case '\\': out += quotes_too ? "\\\\" : "\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          append_escape(out, c);
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  return out;
}

}  // namespace

std::string escaped_for_log(std::string_view text) { return escaped(text, true); }

std::string quoted_form(std::string_view text) { return '"' + escaped_for_log(text) + '"'; }

std::string one_line(std::string_view text) { return escaped(text, false); }

}  // namespace pellora_sync_server
