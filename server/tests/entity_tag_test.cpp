// Entity tags: a keyed hash that shows nothing of the file, with a key kept in
// the user's state folder (owner-only), so an unchanged file keeps its tag when
// the server starts again and a download resumes with If-Range.
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "child_process.hpp"
#include "http/entity_tag_key.hpp"
#include "http/ranged_answer.hpp"
#include "http_peer.hpp"
#include "temp_tree.hpp"

namespace pellora_sync_server {
namespace {

// Device and times are fixed, so two results differ only in the inode or size passed in.
OpenedFile facts(std::uint64_t inode, std::uint64_t size) {
  OpenedFile file;
  file.device = 0x803;
  file.inode = inode;
  file.size = size;
  file.modified_seconds = 1000000000;
  file.changed_seconds = 1000000001;
  return file;
}

TEST(EntityTag, AKeyedHashOfWhatItStandsFor) {
  EntityTagKey one, other;
  other.bytes[0] = 1;
  const std::string tag = entity_tag(facts(123456, 36), one);
  EXPECT_EQ(tag, entity_tag(facts(123456, 36), one));
  EXPECT_NE(tag, entity_tag(facts(123457, 36), one)) << "another file";
  EXPECT_NE(tag, entity_tag(facts(123456, 37), one)) << "another version";
  EXPECT_NE(tag, entity_tag(facts(123456, 36), other)) << "another key";
  EXPECT_EQ(tag.size(), 18u);
  // 123456 is 0x1e240, so a tag that merely wrote the inode out in hex would contain this text.
  EXPECT_EQ(tag.find("1e240"), std::string::npos);  // the inode in hex
}

TEST(EntityTag, TheKeyIsKeptOwnerOnlyAndReadAgain) {
  testing::TempTree tree;
  // Neither folder above the key exists yet, so the first load has to create them as well as the
  // file.
  const std::filesystem::path file = tree / "state/pellora-sync/entity-tag.key";
  Result<EntityTagKey> made = load_or_create_entity_tag_key(file);
  ASSERT_TRUE(made) << made.error().message;
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  // The mask removes the file type bits and leaves the permissions: read and write for the owner,
  // nothing for others.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(info.st_size, 16);
  Result<EntityTagKey> again = load_or_create_entity_tag_key(file);
  ASSERT_TRUE(again);
  EXPECT_EQ(again.value().bytes, made.value().bytes);
  // A file of another size is no key: a new one takes its place.
  std::ofstream(file, std::ios::binary | std::ios::trunc) << "short";
  Result<EntityTagKey> replaced = load_or_create_entity_tag_key(file);
  ASSERT_TRUE(replaced);
  EXPECT_NE(replaced.value().bytes, made.value().bytes);
  // Loading once more shows that the new key was written to the file and not just returned.
  EXPECT_EQ(load_or_create_entity_tag_key(file).value().bytes, replaced.value().bytes);
}

TEST(EntityTag, AnUnchangedFileKeepsItsTagWhenTheServerStartsAgain) {
  testing::TempTree tree;
  tree.file("Music/a.mp3", "0123456789abcdefghijklmnopqrstuvwxyz");
  ::setenv("XDG_STATE_HOME", (tree / "state").c_str(), 1);
  // Each call is one whole life of the server. Port 0 lets the system choose a free port, so the
  // address is read from the first line of output. The process has ended before the call returns,
  // so the next one can know the key only from the state folder.
  auto tag_and_resume = [&](const std::string& if_range) {
    testing::ChildProcess tool({PELLORA_SERVE_BIN, "--bind", "127.0.0.1:0", (tree / "Music").native()});
    std::string line = tool.read_line();
    EXPECT_TRUE(line.starts_with("listening on 127.0.0.1:")) << line;
    std::string url = "http://" + line.substr(std::string("listening on ").size()) + "/file-by-path?path=a.mp3";
    testing::HttpAnswer answer = testing::curl(
        testing::Protocol::http1, url, if_range.empty() ? "" : "-H 'range: bytes=30-' -H 'if-range: " + if_range + "'");
    tool.signal(SIGTERM);
    EXPECT_EQ(tool.wait(), 0);
    return answer;
  };
  testing::HttpAnswer first = tag_and_resume("");
  ASSERT_EQ(first.status, 200);
  const std::string tag = first.header("etag");
  testing::HttpAnswer resumed = tag_and_resume(tag);
  // The file has 36 bytes, so a range from offset 30 leaves the last six, "uvwxyz". If the tag had
  // changed, If-Range would not match and the answer would be 200 with the whole file.
  EXPECT_EQ(resumed.status, 206);
  EXPECT_EQ(resumed.body, "uvwxyz");
  EXPECT_EQ(resumed.header("etag"), tag);
  struct stat info {};
  // The server made this key itself, which shows that it takes its state folder from
  // XDG_STATE_HOME.
  ASSERT_EQ(::stat((tree / "state/pellora-sync/entity-tag.key").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ::unsetenv("XDG_STATE_HOME");
}

}  // namespace
}  // namespace pellora_sync_server
