// A crash leaves a record in the file opened at start; the next start sends it.

#include "app/crash_hook.hpp"
#include "app/crash_record.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "test_program_again.hpp"

namespace pellora_sync {
namespace {

namespace fs = std::filesystem;

struct TempFolder {
  fs::path path = fs::temp_directory_path() /
                  ("pellora-crash-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
  TempFolder() { fs::create_directories(path); }
  ~TempFolder() {
    close_crash_record();
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
};

std::string formatted(const char* type, const char* message, const char* level) {
  char buffer[kCrashRecordCapacity];
  return std::string(buffer, format_crash_record(buffer, sizeof buffer, type, message, level));
}

std::string read_all(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

TEST(CrashRecord, ReadsBackWhatWasWritten) {
  struct Case {
    const char* name;
    ErrorEvent event;
    ErrorEvent expected;
  };
  const std::string long_message(5000, 'm');
  const Case cases[] = {
      {"plain", {"EXCEPTION_STACK_OVERFLOW", "the process raised an unhandled exception", "fatal"},
       {"EXCEPTION_STACK_OVERFLOW", "the process raised an unhandled exception", "fatal"}},
      {"line breaks become spaces", {"std::runtime_error", "two\nlines\r\n", "fatal"},
       {"std::runtime_error", "two lines  ", "fatal"}},
      {"an empty message", {"SIGSEGV", "", "fatal"}, {"SIGSEGV", "", "fatal"}},
      {"a long message is cut, the level kept", {"t", long_message, "error"}, {"t", std::string(700, 'm'), "error"}},
  };
  for (const Case& c : cases) {
    auto parsed = parse_crash_record(formatted(c.event.type.c_str(), c.event.message.c_str(), c.event.level.c_str()));
    ASSERT_TRUE(parsed) << c.name;
    EXPECT_EQ(parsed->type, c.expected.type) << c.name;
    EXPECT_EQ(parsed->message, c.expected.message) << c.name;
    EXPECT_EQ(parsed->level, c.expected.level) << c.name;
  }
}

TEST(CrashRecord, AnythingElseIsNoRecord) {
  for (const std::string& text : {std::string(), std::string("pellora-sync crash\nt\nm\n"),
                                 std::string("something else\nt\nm\nfatal\n"), std::string("pellora-sync crash\n\nm\nfatal\n"),
                                 std::string("pellora-sync crash\nt\nm\nloud\n")}) {
    EXPECT_FALSE(parse_crash_record(text)) << text;
  }
}

TEST(CrashRecord, ATinyBufferIsNeverOverrun) {
  char buffer[8];
  EXPECT_LE(format_crash_record(buffer, sizeof buffer, "EXCEPTION_ACCESS_VIOLATION", "m", "fatal"), sizeof buffer);
}

TEST(CrashRecordFile, HandsOverTheEarlierRecordOnceAndEmptiesIt) {
  TempFolder folder;
  const fs::path file = folder.path / "logs" / "crash-record";
  auto first = open_crash_record(file);
  ASSERT_TRUE(first);
  EXPECT_FALSE(first.value());
  write_crash_record({"std::bad_alloc", "std::bad_alloc", "fatal"});
  close_crash_record();

  auto second = open_crash_record(file);
  ASSERT_TRUE(second);
  ASSERT_TRUE(second.value());
  EXPECT_EQ(second.value()->type, "std::bad_alloc");
  EXPECT_EQ(read_all(file), "");
  close_crash_record();
  auto third = open_crash_record(file);
  ASSERT_TRUE(third);
  EXPECT_FALSE(third.value());
}

// What a crashing run does: opens the record, installs the hook, crashes.
[[noreturn]] void crash_with_record(const fs::path& file, const std::string& how);

// Recurses until the stack is gone (the limit is never reached).
int overflow(int depth, int limit) {
  volatile char frame[4096];
  frame[0] = static_cast<char>(depth);
  if (depth == limit) return frame[0];
  return overflow(depth + 1, limit) + frame[0];
}

void crash_with_record(const fs::path& file, const std::string& how) {
  if (!open_crash_record(file)) std::_Exit(90);
  install_crash_hook();
  if (how == "stack overflow") {
    std::_Exit(overflow(0, std::numeric_limits<int>::max()) == 0 ? 91 : 92);
  }
  // An address nothing is mapped at (not null itself, which the sanitizers catch first).
  volatile std::uintptr_t nowhere = 8;
  *reinterpret_cast<volatile int*>(nowhere) = 1;
  std::_Exit(93);
}

#ifdef _WIN32
constexpr const char* kAccessViolation = "EXCEPTION_ACCESS_VIOLATION";
constexpr const char* kStackOverflow = "EXCEPTION_STACK_OVERFLOW";

// Windows has no fork: the test program runs again with only the disabled case below.
void crash_in_child(const fs::path& file, const std::string& how) {
  ASSERT_NE(::SetEnvironmentVariableW(L"PELLORA_TEST_CRASH_RECORD", file.c_str()), 0);
  ASSERT_NE(::SetEnvironmentVariableA("PELLORA_TEST_CRASH", how.c_str()), 0);
  const auto status = run_test_program_again(L"CrashRecordChild.DISABLED_Crashes");
  ASSERT_TRUE(status);
  EXPECT_GE(*status, 0xC0000000u) << "ended by the crash, not by the test's own exit";
}

TEST(CrashRecordChild, DISABLED_Crashes) {
  ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  const wchar_t* file = _wgetenv(L"PELLORA_TEST_CRASH_RECORD");
  const char* how = std::getenv("PELLORA_TEST_CRASH");
  ASSERT_NE(file, nullptr);
  ASSERT_NE(how, nullptr);
  crash_with_record(fs::path(file), how);
}
#else
constexpr const char* kAccessViolation = "SIGSEGV";
constexpr const char* kStackOverflow = "SIGSEGV";

void crash_in_child(const fs::path& file, const std::string& how) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) crash_with_record(file, how);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV) << "ended by the crash, as without the hook";
}
#endif

TEST(CrashHook, ACrashLeavesItsRecordForTheNextStart) {
  struct Case {
    const char* how;
    const char* type;
  };
  for (const Case& c : {Case{"access violation", kAccessViolation}, Case{"stack overflow", kStackOverflow}}) {
    TempFolder folder;
    const fs::path file = folder.path / "crash-record";
    crash_in_child(file, c.how);
    auto next_start = open_crash_record(file);
    ASSERT_TRUE(next_start) << c.how;
    ASSERT_TRUE(next_start.value()) << c.how << ": no record";
    EXPECT_EQ(next_start.value()->type, c.type) << c.how;
    EXPECT_EQ(next_start.value()->level, "fatal") << c.how;
  }
}

}  // namespace
}  // namespace pellora_sync
