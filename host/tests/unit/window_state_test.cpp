/*
 * Checks how window geometry and flags are kept in a JSON file: where the file lies, that records
 * are stored per window label, and what happens when the file is missing, partly usable or
 * damaged. The tests that touch the disk work under a temporary folder of their own, which is
 * deleted when the test ends. Saving and loading are tested as a round trip, parsing on literal
 * text.
 */
#include "shell/window_state.hpp"

#include <chrono>
#include <fstream>

#include <gtest/gtest.h>

namespace pellora_sync::shell {
namespace {

namespace fs = std::filesystem;

struct TempConfigDir {
  fs::path root = fs::temp_directory_path() /
                  ("pellora-ws-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
  // Also runs when an ASSERT_ macro leaves the test early; a root that was never created is no
  // error for remove_all.
  ~TempConfigDir() { fs::remove_all(root); }
};

TEST(WindowState, LivesInTheConfigurationFolderUnderTheIdentifier) {
  EXPECT_EQ(window_state_file("/home/u/.config", "app.pellora.sync"),
            fs::path("/home/u/.config/app.pellora.sync/.window-state.json"));
}

TEST(WindowState, SavedStateIsLoadedBackPerLabel) {
  TempConfigDir dir;
  const auto file = window_state_file(dir.root, "app.test");
  const WindowState main{1400, 900, 40, 60, 10, 20, true, true, false, false};
  const WindowState other{1280, 800, 0, 0, 0, 0, false, false, true, true};
  ASSERT_TRUE(save_window_state(file, "main", main).ok());
  ASSERT_TRUE(save_window_state(file, "other", other).ok());
  ASSERT_TRUE(save_window_state(file, "main", main).ok());  // replaces, keeps "other"
  auto loaded = load_window_states(file);
  ASSERT_TRUE(loaded.ok());
  ASSERT_EQ(loaded.value().size(), 2u);
  EXPECT_EQ(loaded.value().at("main"), main);
  EXPECT_EQ(loaded.value().at("other"), other);
}

TEST(WindowState, MissingFileMeansNoSavedState) {
  TempConfigDir dir;
  auto loaded = load_window_states(dir.root / "none.json");
  ASSERT_TRUE(loaded.ok());
  EXPECT_TRUE(loaded.value().empty());
}

TEST(WindowState, ReadsWhatItCanAndRejectsWhatIsNotAnObject) {
  // "x" has the wrong type and keeps its default, and "bad" is not an object and gets no record,
  // so one entry is left.
  auto partial = parse_window_states(R"({"main":{"width":1500,"maximized":true,"x":"left"},"bad":3})");
  ASSERT_TRUE(partial.ok());
  ASSERT_EQ(partial.value().size(), 1u);
  WindowState expected;
  expected.width = 1500;
  expected.maximized = true;
  EXPECT_EQ(partial.value().at("main"), expected);
  for (const char* text : {"", "[]", "{", "null"}) EXPECT_FALSE(parse_window_states(text).ok()) << text;
}

TEST(WindowState, ADamagedFileIsReplacedOnSave) {
  TempConfigDir dir;
  const auto file = window_state_file(dir.root, "app.test");
  fs::create_directories(file.parent_path());
  std::ofstream(file) << "{not json";
  const WindowState state{1300, 820, 5, 5, 5, 5, false, true, true, false};
  ASSERT_TRUE(save_window_state(file, "main", state).ok());
  EXPECT_EQ(load_window_states(file).value().at("main"), state);
}

}  // namespace
}  // namespace pellora_sync::shell
