// What each way to a file gives out of one shared folder: the download rules and
// the static rules, on a tree holding what must never leave it (dot folders, a
// hidden file, links leading out) beside what must (visible files, a long path,
// names other systems allow). The same table runs over HTTP in
// exposure_http_test.cpp.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "data/shared_file.hpp"
#include "dos_attributes.hpp"
#include "pellora_sync_server/windows_path.hpp"
#include "temp_tree.hpp"
#include "under_wine.hpp"

namespace pellora_sync_server {
namespace {

using testing::TempTree;

#ifdef _WIN32
constexpr bool kWindows = true;
#else
constexpr bool kWindows = false;
#endif

// A name of more than 260 characters below the folder.
const std::string kLongPath = std::string(120, 'L') + "/" + std::string(120, 'o') + "/" + std::string(40, 'n') + ".mp3";

struct Row {
  std::string requested;
  bool download;  // served by the download rules
  bool by_static;  // served by the static rules
};

std::vector<Row> exposure_rows() {
  return {
      {"Rock/a.mp3", true, true},
      {"notes.txt", false, true},
      {".ssh/id_ed25519", false, false},
      {".git/config", false, false},
      {".hidden.mp3", false, false},
      {"Rock/.cover.jpg", false, false},
      {"Marked/marked.mp3", false, false},  // carries the hidden attribute
      {"Marked/x.mp3", true, true},         // in a folder that carries it: a hidden folder hides nothing
      {kLongPath, true, true},
      // Names Windows reads as a device or a data stream; plain files elsewhere.
      {"COM3.mp3", !kWindows, !kWindows},
      {"nul.flac", !kWindows, !kWindows},
      {"a.jpg:x.mp3", !kWindows, !kWindows},
      {"Album./x.mp3", !kWindows, !kWindows},
  };
}

// Names this platform can make: Windows makes no ":" or device names, and
// leaves out trailing dots, unless spelt in the extended-length form.
std::filesystem::path literal(const TempTree& tree, const std::string& relative) {
  std::filesystem::path path = tree.root() / path_from_text(relative);
#ifdef _WIN32
  path = std::filesystem::path(L"\\\\?\\" + std::filesystem::absolute(path).make_preferred().wstring());
#endif
  return path;
}

void make_file(const TempTree& tree, const std::string& relative, const std::string& content) {
  std::filesystem::path path = literal(tree, relative);
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

LookupOutcome open_as(const SharedFolder& folder, const std::string& requested, FileRules rules) {
  if (rules == FileRules::download) {
    Result<RequestedFile, Refusal> request = download_request(requested);
    if (!request) return LookupOutcome(Refusal{RefusalKind::rejected, request.error().message, {}});
    return open_shared_file(folder, request.value(), download_policy(false));
  }
  RequestedFile request{requested, {}};
  for (const PathComponent& name : split_windows_path(requested)) request.names.emplace_back(name.text);
  return open_shared_file(folder, request, static_policy());
}

TEST(Exposure, EachRuleSetGivesOutOnlyWhatItShould) {
  TempTree tree;
  std::vector<Row> rows = exposure_rows();
  for (const Row& row : rows) {
    if (kWindows && (row.requested.find(':') != std::string::npos || row.requested.starts_with("COM") ||
                     row.requested.starts_with("nul") || row.requested.starts_with("Album."))) {
      continue;  // Windows refuses them by their text; nothing on disk is needed
    }
    make_file(tree, row.requested, "bytes of " + row.requested);
  }
  const bool marked = testing::set_dos_attributes(tree / "Marked/marked.mp3", 0x2) &&
                      testing::set_dos_attributes(tree / "Marked", 0x12);
  const SharedFolder folder(tree.root());
  for (FileRules rules : {FileRules::download, FileRules::static_file}) {
    for (const Row& row : rows) {
      if (!marked && row.requested.starts_with("Marked/")) continue;
      SCOPED_TRACE(row.requested + (rules == FileRules::download ? " (download)" : " (static)"));
      LookupOutcome file = open_as(folder, row.requested, rules);
      const bool expected = rules == FileRules::download ? row.download : row.by_static;
      if (expected && !file.ok() && testing::running_under_wine() && row.requested.size() > 260 &&
          file.error().message.find("More data") != std::string::npos) {
        continue;  // Wine 8 names an open file through a buffer of 260 characters; Windows does not
      }
      ASSERT_EQ(file.ok(), expected) << (file ? "" : file.error().message);
      if (!file.ok()) continue;
      std::string content(file.value().size, '\0');
      std::error_code error;
      EXPECT_EQ(read_at(*file.value().handle, 0, content, error), content.size());
      EXPECT_EQ(content, "bytes of " + row.requested);
    }
  }
  if (!marked) GTEST_SKIP() << "the hidden attribute cannot be set here; its rows were left out";
}

TEST(Exposure, LinksLeadingOutAreRefusedByBothRuleSets) {
  if (!TempTree::can_link()) GTEST_SKIP() << "symbolic links cannot be made here";
  TempTree tree, outside;
  outside.file("secret.mp3", "secret");
  outside.file("index.html", "outside");
  tree.file("a.mp3", "inside");
  tree.link("out.mp3", outside / "secret.mp3");
  tree.link("outdir", outside.root());
  tree.link("in.mp3", tree / "a.mp3");
  tree.folder("site");
  tree.link("site/index.html", outside / "index.html");
  const SharedFolder folder(tree.root());
  for (FileRules rules : {FileRules::download, FileRules::static_file}) {
    for (const char* requested : {"out.mp3", "outdir/secret.mp3", "site"}) {
      SCOPED_TRACE(requested);
      EXPECT_FALSE(open_as(folder, requested, rules).ok());
    }
    LookupOutcome inside = open_as(folder, "in.mp3", rules);
    ASSERT_TRUE(inside.ok());
    EXPECT_EQ(inside.value().size, 6u);
  }
}

}  // namespace
}  // namespace pellora_sync_server
