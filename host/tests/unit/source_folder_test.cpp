// The source folder's health as the page learns it: when it is set, and when a
// drive goes away or comes back.

#include "app/source_folder_watch.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "captured_output.hpp"
#include "pellora_common/path_text.hpp"
#include "posted_events.hpp"

namespace pellora_sync {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::ElementsAre;

struct TempFolder {
  fs::path path = fs::temp_directory_path() /
                  ("pellora-source-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
  TempFolder() { fs::create_directories(path); }
  // Without throwing: a probe may still hold the folder open for a moment under
  // Wine, and a throw from a destructor would end the whole test program.
  ~TempFolder() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
};

// As a user would: under Wine a folder another handle has open (the watch's own
// probe, for a moment) cannot be renamed, while Windows allows it.
void rename_when_free(const fs::path& from, const fs::path& to) {
  std::error_code failed;
  for (int tried = 0; tried < 100; ++tried) {
    fs::rename(from, to, failed);
    if (!failed) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  throw fs::filesystem_error("cannot rename", from, to, failed);
}

std::string event(const std::string& path, bool found) {
  return "source-folder " + boost::json::serialize(source_folder_payload({path, found, {}}));
}

TEST(SourceFolderPayload, HasTheAgreedShape) {
  EXPECT_EQ(event("/home/u/Music", false), R"(source-folder {"path":"/home/u/Music","found":false})");
}

TEST(SourceFolderWatch, TellsWhenSetAndWhenTheFolderGoesAndComesBack) {
  TempFolder folder;
  const std::string path = pellora_common::path_text(folder.path / "Music");
  fs::create_directories(path);
  PostedEvents events;
  CapturedOutput log;
  SourceFolderWatch watch(events.poster(), log.sinks().out, 10ms);
  watch.set(path);
  ASSERT_TRUE(events.wait_for(1));
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(events.count(), 1u);  // unchanged: nothing more

  rename_when_free(path, path + " (unplugged)");
  ASSERT_TRUE(events.wait_for(2));
  rename_when_free(path + " (unplugged)", path);
  ASSERT_TRUE(events.wait_for(3));
  std::this_thread::sleep_for(100ms);
  EXPECT_THAT(events.all(), ElementsAre(event(path, true), event(path, false), event(path, true)));
  EXPECT_THAT(log.out(), ElementsAre("source folder not found: " + path, "source folder found again: " + path));
}

// A folder on a server that does not answer: the probe blocks until released.
struct StuckProbe {
  struct Gate {
    std::mutex lock;
    std::condition_variable opened;
    bool open = false;
    std::atomic<int> calls{0};
  };
  std::shared_ptr<Gate> gate = std::make_shared<Gate>();

  FolderProbe probe(const std::string& stuck_path) const {
    return [gate = gate, stuck_path](std::string path) {
      if (path == stuck_path) {
        gate->calls += 1;
        std::unique_lock guard(gate->lock);
        gate->opened.wait(guard, [&] { return gate->open; });
      }
      return read_source_folder(std::move(path));
    };
  }
  void release() const {
    std::lock_guard guard(gate->lock);
    gate->open = true;
    gate->opened.notify_all();
  }
};

TEST(SourceFolderWatch, AnUnreachableFolderBlocksNeitherTheCallerNorTheNextFolder) {
  TempFolder folder;
  const std::string reachable = pellora_common::path_text(folder.path);
  const std::string unreachable = "//nas-that-is-off/music";
  StuckProbe stuck;
  PostedEvents events;
  CapturedOutput log;
  {
    SourceFolderWatch watch(events.poster(), log.sinks().out, 10ms, stuck.probe(unreachable));
    const auto before = std::chrono::steady_clock::now();
    watch.set(unreachable);
    EXPECT_LT(std::chrono::steady_clock::now() - before, 1s);  // the caller (the page's call) goes on
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(events.count(), 0u);
    EXPECT_EQ(stuck.gate->calls.load(), 1);  // no check piles up behind the stuck one

    watch.set(reachable);  // the user picks another folder meanwhile
    ASSERT_TRUE(events.wait_for(1));
    stuck.release();
    std::this_thread::sleep_for(100ms);
    // The stuck answer came too late to count.
    EXPECT_THAT(events.all(), ElementsAre(event(reachable, true)));
  }
  EXPECT_TRUE(log.out().empty());
}

TEST(SourceFolderWatch, AnAnswerAfterTheWatchIsGoneIsDropped) {
  StuckProbe stuck;
  PostedEvents events;
  CapturedOutput log;
  {
    SourceFolderWatch watch(events.poster(), log.sinks().out, 10ms, stuck.probe("/stuck"));
    watch.set("/stuck");
    std::this_thread::sleep_for(50ms);
  }
  stuck.release();
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(events.count(), 0u);
}

TEST(ExtendedLengthPath, ReachesLongPathsAndShareRoots) {
  struct Case {
    const char* path;
    const char* expected;
  };
  const Case cases[] = {
      {"C:\\Users\\u\\Music", "\\\\?\\C:\\Users\\u\\Music"},
      {"C:/Users/u/Music/", "\\\\?\\C:\\Users\\u\\Music"},
      {"C:\\", "\\\\?\\C:\\"},
      {"D:\\Music\\.\\Rock\\..\\Jazz", "\\\\?\\D:\\Music\\Jazz"},
      {"D:\\..\\Music", "\\\\?\\D:\\Music"},
      {"\\\\nas\\music", "\\\\?\\UNC\\nas\\music\\"},
      {"\\\\nas\\music\\Rock", "\\\\?\\UNC\\nas\\music\\Rock"},
      {"//nas/music/Rock", "\\\\?\\UNC\\nas\\music\\Rock"},
      {"\\\\?\\C:\\Music", "\\\\?\\C:\\Music"},
      {"\\\\?\\UNC\\nas\\music", "\\\\?\\UNC\\nas\\music"},
      {"\\\\.\\D:\\Music", "\\\\.\\D:\\Music"},
      {"Music", "Music"},
      {"C:Music", "C:Music"},
      {"\\Music", "\\Music"},
      {"/home/u/Music", "/home/u/Music"},
  };
  for (const Case& c : cases) EXPECT_EQ(extended_length_path(c.path), c.expected) << c.path;
}

TEST(SourceFolderWatch, AMissingFolderOrAFileIsNotFound) {
  TempFolder folder;
  std::ofstream(folder.path / "file.mp3") << "x";
  const std::string missing = pellora_common::path_text(folder.path / "gone");
  const std::string file = pellora_common::path_text(folder.path / "file.mp3");
  EXPECT_EQ(read_source_folder(missing), (SourceFolderReading{missing, false, {}}));
  EXPECT_EQ(read_source_folder(file), (SourceFolderReading{file, false, {}}));
  EXPECT_EQ(read_source_folder(""), (SourceFolderReading{"", false, {}}));
  EXPECT_EQ(read_source_folder(pellora_common::path_text(folder.path)),
            (SourceFolderReading{pellora_common::path_text(folder.path), true, {}}));
}

}  // namespace
}  // namespace pellora_sync
