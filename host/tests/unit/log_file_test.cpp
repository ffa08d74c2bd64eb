// The log file: where it lives, what goes in, what stays out, and its rotation.

#include "app/log_file.hpp"

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/append_file.hpp"
#include "captured_output.hpp"
#include "pellora_sync_server/logging.hpp"
#include "pellora_update/log.hpp"

#ifdef _WIN32
#include <windows.h>
#endif

namespace pellora_sync {
namespace {

namespace fs = std::filesystem;
namespace server = pellora_sync_server;
using ::testing::HasSubstr;
using ::testing::Not;

// Log files end their lines the platform's way.
#ifdef _WIN32
const std::string kLineEnd = "\r\n";
#else
const std::string kLineEnd = "\n";
#endif

// Builds a lookup over its own copy of the values, so tests need not touch the real environment. A
// name that is absent gives nullopt, while one set to "" gives an empty string; the folder cases
// rely on that difference.
EnvLookup environment(std::map<std::string, std::string> values) {
  return [values = std::move(values)](const char* name) -> std::optional<std::string> {
    auto found = values.find(name);
    if (found == values.end()) return std::nullopt;
    return found->second;
  };
}

std::string read_text(const fs::path& file) {
  // Binary mode keeps the line ends as written, so a comparison with kLineEnd means something on
  // Windows.
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Gives each test a log folder of its own that does not exist yet, so opening the log also has to
// create the folders above it.
class LogFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test's name keeps the tests apart. The log folder lies two levels below the test's own
    // root, which is why the clean-up steps up two parents.
    folder_ = fs::temp_directory_path() /
              ("pellora-log-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name()) /
              "state" / "pellora-sync";
    // Files left by an earlier run would add old lines and rotated files to what the test counts.
    fs::remove_all(folder_.parent_path().parent_path());
  }
  void TearDown() override { fs::remove_all(folder_.parent_path().parent_path()); }

  std::unique_ptr<LogFile> open(spdlog::level::level_enum level, std::size_t size = kLogFileSize) {
    auto log = open_log_file({folder_, level, size, kRotatedLogFiles});
    // EXPECT rather than ASSERT, because ASSERT can only be used in functions that return void.
    EXPECT_TRUE(log.ok()) << (log.ok() ? "" : log.error().message + ": " + log.error().cause);
    return std::move(log).value();
  }

  fs::path folder_;
};

#ifndef _WIN32
TEST(LogFolder, FollowsTheXdgStateFolderOrTheHomeFolder) {
  struct Case {
    std::map<std::string, std::string> env;
    std::optional<fs::path> expected;
  };
  // An empty XDG_STATE_HOME is treated as if it were not set. With neither variable there is no
  // folder to fall back on, and the result is an error.
  const Case cases[] = {
      {{{"XDG_STATE_HOME", "/data/state"}, {"HOME", "/home/ada"}}, fs::path("/data/state/pellora-sync")},
      {{{"HOME", "/home/ada"}}, fs::path("/home/ada/.local/state/pellora-sync")},
      {{{"XDG_STATE_HOME", ""}, {"HOME", "/home/ada"}}, fs::path("/home/ada/.local/state/pellora-sync")},
      // A relative state folder is not one (XDG base directories); the default applies.
      {{{"XDG_STATE_HOME", "state"}, {"HOME", "/home/ada"}}, fs::path("/home/ada/.local/state/pellora-sync")},
      {{}, std::nullopt},
  };
  for (const auto& c : cases) {
    auto folder = log_folder(environment(c.env));
    ASSERT_EQ(folder.ok(), c.expected.has_value());
    if (c.expected) {
      EXPECT_EQ(folder.value(), *c.expected);
    }
  }
}
#else
TEST(LogFolder, IsBelowTheLocalApplicationDataFolder) {
  auto folder = log_folder(environment({{"LOCALAPPDATA", "C:\\Users\\Zoë\\AppData\\Local"}}));
  ASSERT_TRUE(folder.ok());
  // The expected path spells the non-ASCII letter as a wide code point, so a wrong conversion of
  // the variable's bytes would show here.
  EXPECT_EQ(folder.value(), fs::path(L"C:\\Users\\Zo\u00EB\\AppData\\Local\\PelloraSync\\logs"));
  EXPECT_FALSE(log_folder(environment({})).ok());
}
#endif

TEST(LogLevel, DebugOnlyWhenAskedFor) {
  EXPECT_EQ(log_level(environment({})), spdlog::level::info);
  EXPECT_EQ(log_level(environment({{"PELLORA_LOG", "debug"}})), spdlog::level::debug);
  // An unknown word falls back to info rather than being an error.
  EXPECT_EQ(log_level(environment({{"PELLORA_LOG", "loud"}})), spdlog::level::info);
}

TEST_F(LogFileTest, KeepsTheHostLinesTheServiceProblemsAndTheUpdaterEventsButNoDebugEvents) {
  CapturedOutput streams;
  {
    // The log lives only inside this block. It is closed before the file is read, so the text is
    // complete.
    auto log = open(spdlog::level::info);
    EXPECT_EQ(log->file(), folder_ / "pellora-sync.log");
    // The wrapped output sends each line two ways, to the given sinks and to the host's logger:
    // out lines at info, err lines at error.
    ProcessOutput output = logged_output(streams.sinks(), log->host());
    output.out("error shutting down old server: true");
    output.err("server stopped with error: failed to read the listener's local address");
    // These lines carry no level of their own; the log file records them as warnings under the
    // target they name.
    server::print_error_line(server::kServerTarget, "Port 41324 on 10.0.0.2 in use, retrying in 100ms...");
    server::print_error_line(server::kDataTarget, "cannot read folder /m/x: Permission denied");
    server::server_log().error("accept error: {}", "Too many open files");
    // One debug event for each of the three targets, server, updater and host, none of which may
    // pass at info level.
    PELLORA_LOG_DEBUG(server::server_log(), "download request for path: {}", "\"a.mp3\"");
    pellora_update::updater_log().info("downloading update {} from {}", "3.12.0", "https://example.invalid/u");
    pellora_update::updater_log().debug("update endpoint returned 204 No Content");
    log->host()->debug("host debug detail");
  }
  const std::string text = read_text(folder_ / "pellora-sync.log");
  // The match runs from the space before the level to the line end. It pins level, target and
  // message together and leaves open what stands before them.
  EXPECT_THAT(text, HasSubstr(" info pellora_sync::host: error shutting down old server: true" + kLineEnd));
  EXPECT_THAT(text, HasSubstr(" error pellora_sync::host: server stopped with error: failed to read the "
                              "listener's local address" + kLineEnd));
  EXPECT_THAT(text, HasSubstr(" warning pellora_sync_server::server: Port 41324 on 10.0.0.2 in use, retrying in "
                              "100ms..." + kLineEnd));
  EXPECT_THAT(text,
              HasSubstr(" warning pellora_sync_server::data: cannot read folder /m/x: Permission denied" + kLineEnd));
  EXPECT_THAT(text, HasSubstr(" error pellora_sync_server::server: accept error: Too many open files" + kLineEnd));
  EXPECT_THAT(text, HasSubstr(" info pellora_sync::updater: downloading update 3.12.0 from "
                              "https://example.invalid/u" + kLineEnd));
  // This works because none of the lines above that belong in the file contains the word.
  EXPECT_THAT(text, Not(HasSubstr("debug")));
  EXPECT_THAT(text, Not(HasSubstr("download request")));
  // The lines still reach the process's own streams.
  EXPECT_EQ(streams.out(), std::vector<std::string>{"error shutting down old server: true"});
  // Only the host's own error is here. The two lines printed for the server targets do not pass
  // through these sinks.
  EXPECT_EQ(streams.err().size(), 1u);
}

TEST_F(LogFileTest, DebugLevelAddsTheDebugEventsOfEveryTarget) {
  {
    // The level given at opening applies to all three targets, including the server's and the
    // updater's loggers, which exist apart from this log.
    auto log = open(spdlog::level::debug);
    PELLORA_LOG_DEBUG(server::server_log(), "download request for path: {}", "\"a.mp3\"");
    pellora_update::updater_log().debug("update endpoint returned 204 No Content");
    log->host()->debug("host debug detail");
  }
  const std::string text = read_text(folder_ / "pellora-sync.log");
  EXPECT_THAT(text, HasSubstr(" debug pellora_sync_server::server: download request for path: \"a.mp3\"" + kLineEnd));
  EXPECT_THAT(text, HasSubstr(" debug pellora_sync::updater: update endpoint returned 204 No Content" + kLineEnd));
  EXPECT_THAT(text, HasSubstr(" debug pellora_sync::host: host debug detail" + kLineEnd));
}

TEST_F(LogFileTest, ClosingDetachesEveryTarget) {
  { auto log = open(spdlog::level::debug); }
  // Taken once the log is closed, as the size that nothing below may change.
  const auto size = fs::file_size(folder_ / "pellora-sync.log");
  server::server_log().error("after closing");
  server::print_error_line(server::kServerTarget, "plain line after closing");
  pellora_update::updater_log().error("after closing");
  EXPECT_EQ(fs::file_size(folder_ / "pellora-sync.log"), size);
  // Even errors are turned off, so after closing these loggers do not just lose their output but
  // report that nothing would be logged.
  EXPECT_FALSE(server::server_log().should_log(spdlog::level::err));
  EXPECT_FALSE(pellora_update::updater_log().should_log(spdlog::level::err));
}

TEST_F(LogFileTest, RotatesAtItsSizeAndKeepsTwoOlderFiles) {
  // The 400 lines hold at least 97 characters each, over 38,000 bytes in all. That is more than
  // nine files of 4096 bytes for the three that are kept, so the oldest files must have been
  // dropped.
  constexpr std::size_t kSize = 4096;
  const std::string filler(90, 'x');
  {
    auto log = open(spdlog::level::info, kSize);
    // Empty sinks: the lines go to the log file alone and do not flood the test's output.
    ProcessOutput output = logged_output({[](std::string_view) {}, [](std::string_view) {}}, log->host());
    for (int i = 0; i < 400; ++i) output.out("line " + std::to_string(i) + " " + filler);
  }
  const fs::path files[] = {folder_ / "pellora-sync.log", folder_ / "pellora-sync.1.log",
                            folder_ / "pellora-sync.2.log"};
  for (const auto& file : files) {
    ASSERT_TRUE(fs::exists(file)) << file;
    // A file is rotated before a line would take it past the limit, not after.
    EXPECT_LE(fs::file_size(file), kSize) << file;
    // This also holds the newest file to more than half. How full that one ends up depends on the
    // number and length of the lines, so changing either can make this check fail.
    EXPECT_GT(fs::file_size(file), kSize / 2) << file;
  }
  EXPECT_FALSE(fs::exists(folder_ / "pellora-sync.3.log"));
  // The file without a number is the newest; higher numbers are older.
  EXPECT_THAT(read_text(files[0]), HasSubstr("line 399 "));
  EXPECT_THAT(read_text(files[1]), Not(HasSubstr("line 399 ")));
  for (const auto& file : files) EXPECT_THAT(read_text(file), Not(HasSubstr("line 0 "))) << file;
}

// Every "line {i} " of the run, counted over the file and its older files.
std::map<int, int> line_counts(const fs::path& folder, int lines) {
  // Holds entries only for lines that were found, so callers must treat a missing key as zero.
  std::map<int, int> counts;
  for (const char* name : {"pellora-sync.log", "pellora-sync.1.log", "pellora-sync.2.log"}) {
    // A file that does not exist reads as empty text and adds nothing to the counts.
    const std::string text = read_text(folder / name);
    for (int i = 0; i < lines; ++i) {
      const std::string line = "line " + std::to_string(i) + " ";
      // The search goes on just past each hit, so a line written twice is counted twice.
      for (std::size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++counts[i];
    }
  }
  return counts;
}

// A second instance of the application appends to the same file; it must not
// stop the first from rotating, and no line may be lost on the way.
TEST_F(LogFileTest, RotatesWhileASecondInstanceHoldsTheFileAndLosesNoLine) {
  constexpr std::size_t kSize = 4096;
  // Enough to rotate twice, so that the second older file exists, but not a third time, which
  // would drop the first lines and look like a loss.
  constexpr int kLines = 70;  // about two and a half files
  const std::string filler(90, 'x');
  {
    auto log = open(spdlog::level::info, kSize);
    // Stays open during the whole loop, so both rotations happen while another handle holds the
    // file.
    auto second = AppendFile::open(folder_ / "pellora-sync.log");
    ASSERT_TRUE(second.ok());
    ASSERT_TRUE(second.value().write("second instance" + kLineEnd));
    ProcessOutput output = logged_output({[](std::string_view) {}, [](std::string_view) {}}, log->host());
    for (int i = 0; i < kLines; ++i) output.out("line " + std::to_string(i) + " " + filler);
  }
  ASSERT_TRUE(fs::exists(folder_ / "pellora-sync.2.log"));
  const std::map<int, int> counts = line_counts(folder_, kLines);
  // Zero would mean a line was lost, two that it was written twice. The lookup is guarded because
  // at() throws for a missing key.
  for (int i = 0; i < kLines; ++i) EXPECT_EQ(counts.count(i) ? counts.at(i) : 0, 1) << "line " << i;
}

#ifdef _WIN32
// A viewer that shares reading and writing but not deletion keeps the file from
// being renamed: the file grows past its size instead of being cut, and rotates
// once the viewer has let go.
TEST_F(LogFileTest, AViewerThatRefusesTheRenameCostsNoLine) {
  constexpr std::size_t kSize = 4096;
  const std::string filler(90, 'x');
  auto log = open(spdlog::level::info, kSize);
  ProcessOutput output = logged_output({[](std::string_view) {}, [](std::string_view) {}}, log->host());
  const fs::path file = folder_ / "pellora-sync.log";
  HANDLE viewer = ::CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(viewer, INVALID_HANDLE_VALUE);
  for (int i = 0; i < 40; ++i) output.out("line " + std::to_string(i) + " " + filler);
  // The message, level, target and line end alone make at least 125 bytes a line, so 40 lines come
  // to 5000 and are past the limit even without what precedes the level.
  EXPECT_GT(fs::file_size(file), kSize);
  EXPECT_FALSE(fs::exists(folder_ / "pellora-sync.1.log"));
  ::CloseHandle(viewer);
  for (int i = 40; i < 60; ++i) output.out("line " + std::to_string(i) + " " + filler);
  // Closes the log before the files are checked and read.
  log.reset();
  EXPECT_TRUE(fs::exists(folder_ / "pellora-sync.1.log"));
  const std::map<int, int> counts = line_counts(folder_, 60);
  // The lines from before and after the viewer let go must all be there once, whichever file they
  // ended up in.
  for (int i = 0; i < 60; ++i) EXPECT_EQ(counts.count(i) ? counts.at(i) : 0, 1) << "line " << i;
}
#endif

TEST(StartLine, NamesTheVersionThePlatformAndTheLogFolder) {
  EXPECT_EQ(start_line("3.11.0", "Linux 6.1.0 x86_64", fs::path("/home/ada/.local/state/pellora-sync")),
            "Pellora Sync 3.11.0 started on Linux 6.1.0 x86_64; log folder /home/ada/.local/state/pellora-sync");
#ifdef _WIN32
  // Only the beginning is compared, since the rest depends on the machine running the test.
  EXPECT_THAT(platform_description(), ::testing::StartsWith("Windows "));
#else
  EXPECT_THAT(platform_description(), ::testing::StartsWith("Linux "));
#endif
}

TEST_F(LogFileTest, AFolderThatCannotBeMadeIsAnError) {
  fs::create_directories(folder_.parent_path());
  // A plain file takes the folder's name, so no folder can be made below it. The unnamed stream
  // closes at the end of the statement, and the file is in place before the log is opened.
  std::ofstream(folder_) << "a file where the folder should be";
  auto log = open_log_file({folder_ / "inner", spdlog::level::info, kLogFileSize, kRotatedLogFiles});
  ASSERT_FALSE(log.ok());
  EXPECT_THAT(log.error().message, HasSubstr("cannot create the log folder"));
}

}  // namespace
}  // namespace pellora_sync
