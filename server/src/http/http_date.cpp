/*
 * Converts between seconds since the epoch and the fixed 29-character HTTP date, in UTC whatever
 * the server's time zone. Both directions use the name tables below, so the C locale's month and
 * day names play no part. Parsing checks the layout first, then digits and ranges, and leaves the
 * calendar arithmetic to the C library.
 */
#include "http/http_date.hpp"

#include <array>
#include <cstdio>
#include <ctime>

namespace pellora_sync_server {
namespace {

std::tm utc_fields(std::time_t time) {
  std::tm utc{};
#ifdef _WIN32
  // Windows takes the result first, POSIX the time first.
  gmtime_s(&utc, &time);
#else
  gmtime_r(&time, &utc);
#endif
  return utc;
}

std::time_t from_utc_fields(std::tm& utc) {
#ifdef _WIN32
  return _mkgmtime(&utc);
#else
  return timegm(&utc);
#endif
}

// In the order tm_wday and tm_mon count, from 0. The entries come from string literals, so data()
// ends in a null byte, which "%s" in format_http_date needs.
constexpr std::array<std::string_view, 7> kDays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Takes no sign or space, as strtol would. Callers pass at most four characters, so the value
// can't overflow.
std::optional<int> digits(std::string_view text) {
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

}  // namespace

std::string format_http_date(std::int64_t seconds_since_epoch) {
  std::tm utc = utc_fields(static_cast<std::time_t>(seconds_since_epoch));
  char text[40];
  std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[utc.tm_wday].data(), utc.tm_mday,
                kMonths[utc.tm_mon].data(), utc.tm_year + 1900, utc.tm_hour, utc.tm_min, utc.tm_sec);
  return text;
}

std::optional<std::int64_t> parse_http_date(std::string_view text) {
  // "Sun, 06 Nov 1994 08:49:37 GMT": fixed positions.
  if (text.size() != 29 || text.substr(3, 2) != ", " || text[7] != ' ' || text[11] != ' ' || text[16] != ' ' ||
      text[19] != ':' || text[22] != ':' || text.substr(25) != " GMT") {
    return std::nullopt;
  }
  std::tm utc{};
  int month = -1;
  for (std::size_t i = 0; i < kMonths.size(); ++i) {
    if (text.substr(8, 3) == kMonths[i]) month = static_cast<int>(i);
  }
  auto day = digits(text.substr(5, 2));
  auto year = digits(text.substr(12, 4));
  auto hour = digits(text.substr(17, 2));
  auto minute = digits(text.substr(20, 2));
  auto second = digits(text.substr(23, 2));
  // A second of 60, a leap second, is let through and carried over: 23:59:60 becomes 00:00:00 of
  // the next day.
  if (month < 0 || !day || !year || !hour || !minute || !second || *day < 1 || *day > 31 || *hour > 23 ||
      *minute > 59 || *second > 60) {
    return std::nullopt;
  }
  // std::tm counts years from 1900 and months from 0: November 1994 is tm_year 94 and tm_mon 10.
  utc.tm_year = *year - 1900;
  utc.tm_mon = month;
  utc.tm_mday = *day;
  utc.tm_hour = *hour;
  utc.tm_min = *minute;
  utc.tm_sec = *second;
  return static_cast<std::int64_t>(from_utc_fields(utc));
}

}  // namespace pellora_sync_server
