// The source folder's health as the page learns it: when it is set, and when a
// drive goes away or comes back.

#include "app/source_folder_watch.hpp"

#include <chrono>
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
  ~TempFolder() { fs::remove_all(path); }
};

std::string event(const std::string& path, bool found) {
  return "source-folder " + boost::json::serialize(source_folder_payload({path, found}));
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
  ASSERT_EQ(events.count(), 1u);  // at once, on the caller's thread
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(events.count(), 1u);  // unchanged: nothing more

  fs::rename(path, path + " (unplugged)");
  ASSERT_TRUE(events.wait_for(2));
  fs::rename(path + " (unplugged)", path);
  ASSERT_TRUE(events.wait_for(3));
  std::this_thread::sleep_for(100ms);
  EXPECT_THAT(events.all(), ElementsAre(event(path, true), event(path, false), event(path, true)));
  EXPECT_THAT(log.out(), ElementsAre("source folder not found: " + path, "source folder found again: " + path));
}

TEST(SourceFolderWatch, AMissingFolderOrAFileIsNotFound) {
  TempFolder folder;
  std::ofstream(folder.path / "file.mp3") << "x";
  const std::string missing = pellora_common::path_text(folder.path / "gone");
  const std::string file = pellora_common::path_text(folder.path / "file.mp3");
  EXPECT_EQ(read_source_folder(missing), (SourceFolderReading{missing, false}));
  EXPECT_EQ(read_source_folder(file), (SourceFolderReading{file, false}));
  EXPECT_EQ(read_source_folder(""), (SourceFolderReading{"", false}));
  EXPECT_EQ(read_source_folder(pellora_common::path_text(folder.path)),
            (SourceFolderReading{pellora_common::path_text(folder.path), true}));
}

}  // namespace
}  // namespace pellora_sync
