/*
 * Checks that UTF-8 names with characters of one to four bytes come back unchanged after a trip
 * through a path, and on Windows that the path itself holds the right UTF-16.
 */
#include "pellora_common/path_text.hpp"

#include <gtest/gtest.h>

namespace pellora_common {
namespace {

TEST(PathText, Utf8TextRoundTripsThroughAPath) {
  for (const char* text : {"Music/Rock/a.mp3", "M\xC3\xBAsica/Bj\xC3\xB6rk/\xE2\x82\xAC.flac", "\xF0\x9F\x8E\xB5.mp3"}) {
    SCOPED_TRACE(text);
    std::filesystem::path path = path_from_text(text);
    EXPECT_EQ(path_text(path), text);
    EXPECT_EQ(path_text(path.filename()), path_text(path_from_text(text).filename()));
  }
}

#ifdef _WIN32
TEST(PathText, WindowsPathsHoldTheUtf16Names) {
  // Not the ANSI code page's reading of the bytes.
  EXPECT_EQ(path_from_text("D:\\M\xC3\xBAsica").native(), L"D:\\M\u00fasica");
  // U+1F3B5 is a surrogate pair in the wide path and must come back as one four-byte sequence.
  EXPECT_EQ(path_text(std::filesystem::path(L"\u00c5r\\\U0001F3B5.mp3")), "\xC3\x85r\\\xF0\x9F\x8E\xB5.mp3");
}
#endif

}  // namespace
}  // namespace pellora_common
