/*
 * Runs one table of names through windows_name_problem and is_plain_name_here. The first judges
 * the text alone and must answer alike on every platform; the second depends on the platform, and
 * outside Windows accepts every name in the table.
 */
#include "data/name_rules.hpp"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace pellora_sync_server {
namespace {

TEST(WindowsNameProblem, DevicesStreamsAndTrailingDotsOrSpacesByTheirText) {
  // The part before the first dot decides on devices, ignoring case and trailing spaces:
  // "NUL.tar.gz" and "con .txt" are devices, "COM10.mp3" and "my nul.mp3" are not.
  const std::vector<std::pair<std::string, std::optional<std::string>>> table = {
      {"a.mp3", std::nullopt},
      {"COM3", "names a device"},
      {"com3.mp3", "names a device"},
      {"Aux.mp3", "names a device"},
      {"nul.flac", "names a device"},
      {"NUL.tar.gz", "names a device"},
      {"con .txt", "names a device"},
      {"CONIN$", "names a device"},
      {"lpt9.jpg", "names a device"},
      {"COM0", "names a device"},
      {"COM\xC2\xB9.mp3", "names a device"},  // COM¹
      {"LPT\xC2\xB3", "names a device"},       // LPT³
      {"COM10.mp3", std::nullopt},
      {"COM.mp3", std::nullopt},
      {"console.mp3", std::nullopt},
      {"nullify.mp3", std::nullopt},
      {"auxiliary", std::nullopt},
      {"my nul.mp3", std::nullopt},
      {"a.jpg:x.mp3", "names a data stream"},
      {"a:b", "names a data stream"},
      {"Album.", "ends in a dot or space"},
      {"Album ", "ends in a dot or space"},
      {"x.mp3.", "ends in a dot or space"},
      {".hidden", std::nullopt},  // hidden, but that is another rule
  };
  for (const auto& [name, problem] : table) {
    SCOPED_TRACE(name);
    auto found = windows_name_problem(name);
    // Converted to the table's type, so that no problem equals nullopt.
    EXPECT_EQ(found ? std::optional<std::string>(std::string(*found)) : std::nullopt, problem);
#ifdef _WIN32
    EXPECT_EQ(is_plain_name_here(name), !problem.has_value());
#else
    EXPECT_TRUE(is_plain_name_here(name));
#endif
  }
}

}  // namespace
}  // namespace pellora_sync_server
