// Resumable downloads on both routes and both protocols: one byte range,
// entity tags from the file's identity, size, modification and change times,
// and if-range that gives the whole file once the file has changed, even when
// its modification time was put back.
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "http_peer.hpp"
#include "running_server.hpp"
#include "http/http_date.hpp"
#include "temp_tree.hpp"

namespace pellora_sync_server {
namespace {

using testing::curl;
using testing::HttpAnswer;
using testing::Protocol;

// The last byte has index 35. Digits sit at 0 to 9 and letters from 10 on, so a range can be read
// off the text: byte 30 is "u".
const std::string kContent = "0123456789abcdefghijklmnopqrstuvwxyz";  // 36 bytes

struct Route {
  // Becomes part of the test's name, so it may hold only letters, digits and underscores.
  std::string name;
  std::string target;
};

struct ResumeParam {
  Protocol protocol;
  Route route;
};

// Each test runs once for every pair of protocol and route, with its own folder and server. The
// modification time is pinned to a whole known second, so the tests can build the matching HTTP
// date themselves.
class ResumableDownload : public ::testing::TestWithParam<ResumeParam> {
 protected:
  ResumableDownload() {
    tree_.file("Album/song.mp3", kContent);
    ::system(("touch -d @1000000000 " + (tree_ / "Album/song.mp3").native()).c_str());
    server_.emplace(testing::ephemeral_config(tree_.root()));
  }
  // The options go into curl's command line as they are, so a header with spaces needs its own
  // shell quotes.
  HttpAnswer get(const std::string& options = "") {
    return curl(GetParam().protocol, server_->url(GetParam().route.target), options);
  }

  testing::TempTree tree_;
  // Optional because the server can start only after the constructor has filled the folder.
  // Declared after the tree, so the server is destroyed before the folder.
  std::optional<testing::RunningServer> server_;
};

struct RangeCase {
  std::string options;
  int status;
  std::string body;
  // "<absent>" is expected where the answer has no such header, as in a 200 with the whole file.
  std::string content_range;
};

TEST_P(ResumableDownload, RangesAndIfRange) {
  HttpAnswer whole = get();
  ASSERT_EQ(whole.status, 200);
  EXPECT_EQ(whole.body, kContent);
  EXPECT_EQ(whole.header("accept-ranges"), "bytes");
  const std::string etag = whole.header("etag");
  // A keyed hash: nothing of the file (size, times, device, inode) shows.
  ASSERT_EQ(etag.size(), 18u) << etag;
  // The tag is 18 characters: a quote, 16 hex digits and a quote. Searching from index 1, the
  // first character that is not a hex digit must be the closing quote at 17.
  EXPECT_EQ(etag.find_first_not_of("0123456789abcdef", 1), 17u) << etag;
  const std::string modified = format_http_date(1000000000);
  // One second off the file's time. As an if-range date it must fail, since the date has to match
  // the modification time.
  const std::string earlier = format_http_date(999999999);

  // An end past the file is cut to 35, and the suffix -4 starts at 36 - 4 = 32. A start at 36 is
  // already past the last byte, so it gives 416 with the size alone. When if-range doesn't match,
  // or is a weak tag, the range is ignored and the whole file is sent with 200; if-range without a
  // range changes nothing.
  const std::vector<RangeCase> table = {
      {"-H 'range: bytes=0-9'", 206, "0123456789", "bytes 0-9/36"},
      {"-H 'range: bytes=30-'", 206, "uvwxyz", "bytes 30-35/36"},
      {"-H 'range: bytes=-4'", 206, "wxyz", "bytes 32-35/36"},
      {"-H 'range: bytes=10-1000'", 206, kContent.substr(10), "bytes 10-35/36"},
      {"-H 'range: bytes=0-1,5-6'", 416, "Cannot serve multipart range requests", "bytes */36"},
      {"-H 'range: bytes=36-40'", 416, "", "bytes */36"},
      {"-H 'range: lines=1-2'", 416, "", "bytes */36"},
      {"-H 'range: bytes=5-9' -H 'if-range: " + etag + "'", 206, "56789", "bytes 5-9/36"},
      {"-H 'range: bytes=5-9' -H 'if-range: \"36-999.0\"'", 200, kContent, "<absent>"},
      {"-H 'range: bytes=5-9' -H 'if-range: W/" + etag + "'", 200, kContent, "<absent>"},
      {"-H 'range: bytes=5-9' -H 'if-range: " + modified + "'", 206, "56789", "bytes 5-9/36"},
      {"-H 'range: bytes=5-9' -H 'if-range: " + earlier + "'", 200, kContent, "<absent>"},
      {"-H 'if-range: " + etag + "'", 200, kContent, "<absent>"},
  };
  for (const RangeCase& c : table) {
    SCOPED_TRACE(c.options);
    HttpAnswer answer = get(c.options);
    EXPECT_EQ(answer.status, c.status);
    EXPECT_EQ(answer.body, c.body);
    EXPECT_EQ(answer.header("content-range"), c.content_range);
    EXPECT_EQ(answer.header("content-length"), std::to_string(c.body.size()));
    // The tag is checked only on answers that carry file content.
    if (c.status != 416) {
      EXPECT_EQ(answer.header("etag"), etag);
    }
  }
}

TEST_P(ResumableDownload, AChangedFileIsSentWholeToAResume) {
  HttpAnswer first = get("-H 'range: bytes=0-9'");
  ASSERT_EQ(first.status, 206);
  const std::string etag = first.header("etag");
  // Same size, other bytes, a later modification time.
  const std::string changed = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  // The new content keeps the length of 36, so the size can't give the change away.
  tree_.file("Album/song.mp3", changed);
  ::system(("touch -d @1000000100 " + (tree_ / "Album/song.mp3").native()).c_str());
  HttpAnswer resumed = get("-H 'range: bytes=10-' -H 'if-range: " + etag + "'");
  EXPECT_EQ(resumed.status, 200);
  EXPECT_EQ(resumed.body, changed);
  EXPECT_NE(resumed.header("etag"), etag);
  // The tag from the whole answer must work for a new resume, so a client that restarted can go on
  // from there.
  HttpAnswer unchanged = get("-H 'range: bytes=10-' -H 'if-range: " + resumed.header("etag") + "'");
  EXPECT_EQ(unchanged.status, 206);
  EXPECT_EQ(unchanged.body, changed.substr(10));
}

struct Replacement {
  std::string name;
  std::string command;  // run by the shell in the shared folder's "Album"
};

// A tagger that keeps the time, `cp -p` and `rsync -t` change a file and put
// its modification time (and size) back: a resume must not join old and new bytes.
TEST_P(ResumableDownload, AFileReplacedWithItsTimeRestoredIsSentWhole) {
  // Renaming over puts another file, with its own inode, in place. Writing in place keeps the
  // inode, and as size and modification time are the same again, only the change time tells the
  // two apart.
  const std::vector<Replacement> cases = {
      {"renamed over", "printf 'ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789' > new.mp3 && touch -r song.mp3 new.mp3 && "
                       "mv new.mp3 song.mp3"},
      {"written in place", "cp -p song.mp3 keep.mp3 && printf 'ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789' > song.mp3 && "
                           "touch -r keep.mp3 song.mp3 && rm keep.mp3"},
  };
  for (const Replacement& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from the old content and time again, as the case before left the new
    // content in place.
    tree_.file("Album/song.mp3", kContent);
    ::system(("touch -d @1000000000 " + (tree_ / "Album/song.mp3").native()).c_str());
    HttpAnswer first = get("-H 'range: bytes=0-9'");
    ASSERT_EQ(first.status, 206);
    const std::string etag = first.header("etag");
    // The change time has a clock tick to move on.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // An ASSERT, because if the shell commands failed the file might be unchanged and the checks
    // below would mean nothing.
    ASSERT_EQ(::system(("cd " + (tree_ / "Album").native() + " && " + c.command).c_str()), 0);
    HttpAnswer resumed = get("-H 'range: bytes=10-' -H 'if-range: " + etag + "'");
    EXPECT_EQ(resumed.status, 200);
    EXPECT_EQ(resumed.body, "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
    EXPECT_NE(resumed.header("etag"), etag);
    EXPECT_EQ(resumed.header("last-modified"), first.header("last-modified"));  // put back indeed
  }
}

// The tag must not depend on the route, so that a download begun on one can be resumed on the
// other. One of the two requests repeats the route of this run, the other crosses over.
TEST_P(ResumableDownload, BothRoutesGiveTheSameTag) {
  HttpAnswer here = get();
  HttpAnswer by_path = curl(GetParam().protocol, server_->url("/file-by-path?path=Album/song.mp3"));
  HttpAnswer by_url = curl(GetParam().protocol, server_->url("/file/Album/song.mp3"));
  EXPECT_EQ(by_path.header("etag"), here.header("etag"));
  EXPECT_EQ(by_url.header("etag"), here.header("etag"));
}

// Two protocols times two routes give four runs of each test. Both targets lead to the same file
// that the fixture writes.
std::vector<ResumeParam> all_params() {
  std::vector<ResumeParam> params;
  for (Protocol protocol : {Protocol::http1, Protocol::http2}) {
    params.push_back({protocol, {"file", "/file/Album/song.mp3"}});
    params.push_back({protocol, {"by_path", "/file-by-path?path=Album/song.mp3"}});
  }
  return params;
}

// Names each run by protocol and route in place of a bare index, so a failure tells which pair
// broke.
INSTANTIATE_TEST_SUITE_P(RoutesAndProtocols, ResumableDownload, ::testing::ValuesIn(all_params()),
                         [](const auto& info) {
                           return std::string(testing::protocol_name(info.param.protocol)) + "_" +
                                  info.param.route.name;
                         });

}  // namespace
}  // namespace pellora_sync_server
