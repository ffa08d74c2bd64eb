/*
 * Writes and reads the crash record, a text of four lines: heading, type, message and level.
 * Writing uses only the caller's buffer and cuts whatever is too long. Reading accepts just this
 * shape, so an empty, foreign or half-written file gives no event.
 */
#include "app/crash_record.hpp"

#include <string>

namespace pellora_sync {

namespace {

constexpr std::string_view kRecordHeading = "pellora-sync crash";

// Each field is cut to its share of the record, so that every line fits.
constexpr std::size_t kTypeLimit = 200;
constexpr std::size_t kMessageLimit = 700;
constexpr std::size_t kLevelLimit = 16;
// The 4 counts the line ends: 18 + 200 + 700 + 16 + 4 = 938 bytes, within the 1024 available.
static_assert(kRecordHeading.size() + kTypeLimit + kMessageLimit + kLevelLimit + 4 <= kCrashRecordCapacity);

void append_line(char* buffer, std::size_t capacity, std::size_t& length, std::string_view text, std::size_t limit) {
  for (char c : text.substr(0, limit)) {
    // Keeps one byte for the line end. With capacity 8 and ten characters, seven are copied and
    // the line end takes the eighth.
    if (length + 1 >= capacity) break;
    buffer[length++] = (c == '\n' || c == '\r') ? ' ' : c;
  }
  if (length < capacity) buffer[length++] = '\n';
}

std::string_view text_or_empty(const char* text) { return text != nullptr ? std::string_view(text) : std::string_view(); }

}  // namespace

std::size_t format_crash_record(char* buffer, std::size_t capacity, const char* type, const char* message,
                                const char* level) {
  std::size_t length = 0;
  append_line(buffer, capacity, length, kRecordHeading, kRecordHeading.size());
  append_line(buffer, capacity, length, text_or_empty(type), kTypeLimit);
  append_line(buffer, capacity, length, text_or_empty(message), kMessageLimit);
  append_line(buffer, capacity, length, text_or_empty(level), kLevelLimit);
  return length;
}

std::optional<ErrorEvent> parse_crash_record(std::string_view text) {
  std::string_view lines[4];
  for (std::string_view& line : lines) {
    const std::size_t end = text.find('\n');
    // Each line needs its line end, so a record cut off in its last line is refused too.
    if (end == std::string_view::npos) return std::nullopt;
    line = text.substr(0, end);
    text.remove_prefix(end + 1);
  }
  // The message may be empty, but the type may not. A new level has to be added here, or its
  // records are written and then ignored.
  if (lines[0] != kRecordHeading || lines[1].empty() || (lines[3] != "fatal" && lines[3] != "error")) {
    return std::nullopt;
  }
  return ErrorEvent{std::string(lines[1]), std::string(lines[2]), std::string(lines[3])};
}

}  // namespace pellora_sync
