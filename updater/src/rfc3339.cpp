/*
 * Tells whether a text is a complete RFC 3339 date and time. Fields are read at fixed positions up
 * to the seconds; from there a moving position handles the optional fraction and the offset. The
 * text must end exactly where the offset ends.
 */
#include "pellora_update/rfc3339.hpp"

#include <optional>

namespace pellora_update {
namespace {

std::optional<int> digits(std::string_view text, std::size_t pos, std::size_t count) {
  // Text that is too short yields no value, so callers may read several fields first and check
  // them together.
  if (pos + count > text.size()) return std::nullopt;
  int value = 0;
  for (std::size_t i = pos; i < pos + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

bool at(std::string_view text, std::size_t pos, char c) { return pos < text.size() && text[pos] == c; }

int days_in_month(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  // `month` must be 1 to 12; is_rfc3339 tests that first in the same condition.
  return month == 2 && leap ? 29 : kDays[month - 1];
}

}  // namespace

bool is_rfc3339(std::string_view s) {
  // full-date: YYYY-MM-DD
  auto year = digits(s, 0, 4), month = digits(s, 5, 2), day = digits(s, 8, 2);
  if (!year || !month || !day || !at(s, 4, '-') || !at(s, 7, '-')) return false;
  if (*month < 1 || *month > 12 || *day < 1 || *day > days_in_month(*year, *month)) return false;
  if (!at(s, 10, 'T') && !at(s, 10, 't')) return false;
  // partial-time: hh:mm:ss[.frac]
  auto hour = digits(s, 11, 2), minute = digits(s, 14, 2), second = digits(s, 17, 2);
  if (!hour || !minute || !second || !at(s, 13, ':') || !at(s, 16, ':')) return false;
  if (*hour > 23 || *minute > 59 || *second > 60) return false;  // 60: leap second
  std::size_t pos = 19;
  if (at(s, pos, '.')) {
    // A point needs at least one digit after it, so "12:00:00.Z" fails.
    std::size_t start = ++pos;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') ++pos;
    if (pos == start) return false;
  }
  // time-offset: Z or +hh:mm / -hh:mm
  if (at(s, pos, 'Z') || at(s, pos, 'z')) return pos + 1 == s.size();
  if (!at(s, pos, '+') && !at(s, pos, '-')) return false;
  auto offset_hour = digits(s, pos + 1, 2), offset_minute = digits(s, pos + 4, 2);
  if (!offset_hour || !offset_minute || !at(s, pos + 3, ':')) return false;
  // An offset such as "+02:00" takes six characters, and nothing may follow it.
  return *offset_hour <= 23 && *offset_minute <= 59 && pos + 6 == s.size();
}

}  // namespace pellora_update
