// The routes, cross-origin headers and static files, through real curl over
// HTTP/1.1 and HTTP/2 (prior knowledge).
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "http_peer.hpp"
#include "running_server.hpp"
#include "temp_tree.hpp"
#include "http/http_date.hpp"

namespace pellora_sync_server {
namespace {

using testing::curl;
using testing::HttpAnswer;
using testing::Protocol;

// Compared as one string, so the order and spacing of the names matter as well.
constexpr const char* kVary = "origin, access-control-request-method, access-control-request-headers";

// Every test gets a fresh folder and a server of its own, and runs once per protocol. The expected
// answers are the same for both, so a difference between HTTP/1.1 and HTTP/2 shows up as a failure
// of one variant.
class HttpInterface : public ::testing::TestWithParam<Protocol> {
 protected:
  // The tree is filled before the server starts on it. Some names exist to catch decoding
  // mistakes: %ZZ.mp3 has a literal percent sign, and the bytes EF BF BD are U+FFFD, the
  // replacement character.
  HttpInterface() {
    tree_.file("Rock/A B.flac", "flac-bytes");
    tree_.file("a+b.mp3", "plus");
    tree_.file("a.mp3", "first");
    tree_.file("b.mp3", "second");
    tree_.file("cover.lrc", "[00:01]la");
    tree_.file("%ZZ.mp3", "percent");
    tree_.file("\xEF\xBF\xBD.mp3", "replacement");
    tree_.file("notes.txt", "not syncable");
    tree_.file("site/index.html", "<p>hi</p>");
    tree_.folder("empty");
    std::string hundred_and_ten(110, 'x');
    // Byte i is the digit i % 10, so a range's body shows where it was cut: one starting at offset
    // 105 begins with 5.
    for (int i = 0; i < 110; ++i) hundred_and_ten[i] = static_cast<char>('0' + i % 10);
    tree_.file("range.mp3", hundred_and_ten);
    server_.emplace(testing::ephemeral_config(tree_.root()));
  }

  // The options are extra curl arguments, quoted as for a shell.
  HttpAnswer get(const std::string& target, const std::string& options = "") {
    return curl(GetParam(), server_->url(target), options);
  }

  // Declared before the server so that it is destroyed after it: members go in reverse order, and
  // the folder outlives the server that reads it.
  testing::TempTree tree_;
  std::optional<testing::RunningServer> server_;
};

// One request and the answer it must get; the tests that use it also check headers that follow
// from the status.
struct Exchange {
  std::string target;
  std::string options;
  int status;
  std::string body;
};

// The query is not read as a form: + stays a plus, and the first of two path keys wins. An invalid
// escape such as %ZZ is kept as text, while %FF, which is not UTF-8, becomes U+FFFD and so finds
// the file of that name. A missing key, or one without =, is a 400; an empty or unservable path is
// a 404.
TEST_P(HttpInterface, FileByPathReadsTheRawQuery) {
  const std::vector<Exchange> table = {
      {"/file-by-path?path=Rock%2FA%20B.flac", "", 200, "flac-bytes"},
      {"/file-by-path?path=a+b.mp3", "", 200, "plus"},
      {"/file-by-path?x=1&path=a.mp3&path=b.mp3", "", 200, "first"},
      {"/file-by-path?path=%ZZ.mp3", "", 200, "percent"},
      {"/file-by-path?path=%FF.mp3", "", 200, "replacement"},
      {"/file-by-path?path=cover.lrc", "", 200, "[00:01]la"},
      {"/file-by-path?PATH=a.mp3", "", 400, ""},
      {"/file-by-path?path", "", 400, ""},
      {"/file-by-path", "", 400, ""},
      {"/file-by-path?path=", "", 404, ""},
      {"/file-by-path?path=notes.txt", "", 404, ""},
      {"/file-by-path?path=../a.mp3", "", 404, ""},
      {"/file-by-path?path=gone.mp3", "", 404, ""},
  };
  for (const Exchange& exchange : table) {
    SCOPED_TRACE(exchange.target);
    HttpAnswer answer = get(exchange.target, exchange.options);
    EXPECT_EQ(answer.status, exchange.status);
    EXPECT_EQ(answer.body, exchange.body);
    EXPECT_EQ(answer.header("access-control-allow-origin"), "*");
    EXPECT_EQ(answer.header("vary"), kVary);
    EXPECT_EQ(answer.header("content-length"), std::to_string(exchange.body.size()));
    // The text <absent> stands for a header that was not sent, so one comparison covers both
    // cases.
    EXPECT_EQ(answer.header("content-type"), exchange.status == 200 ? "application/octet-stream" : "<absent>");
  }
}

// The length in a HEAD answer is compared with the body GET really delivered, not with GET's own
// header. The tree stays unchanged between the two requests, so /files must list the same bytes.
TEST_P(HttpInterface, HeadAnswersLikeGetWithoutBody) {
  for (const std::string target : {"/file-by-path?path=a.mp3", "/file/range.mp3", "/files"}) {
    SCOPED_TRACE(target);
    HttpAnswer full = get(target);
    HttpAnswer head = get(target, "-I");
    EXPECT_EQ(head.status, full.status);
    EXPECT_EQ(head.header("content-length"), std::to_string(full.body.size()));
    EXPECT_EQ(head.header("content-type"), full.header("content-type"));
    EXPECT_EQ(head.body, "");
  }
}

// A known route with a wrong method is a 405 that names the allowed ones, while an unknown path is
// a 404; /files/ with its trailing slash is already unknown. OPTIONS gets a 200 on a path that no
// route has.
TEST_P(HttpInterface, MethodsPathsAndPreflight) {
  const std::vector<Exchange> table = {
      {"/files", "-X POST", 405, ""},
      {"/file-by-path?path=a.mp3", "-X DELETE", 405, ""},
      {"/file/a.mp3", "-X PUT", 405, ""},
      {"/nothing", "", 404, ""},
      {"/files/", "", 404, ""},
      {"/filex", "", 404, ""},
      {"/no/such/path", "-X OPTIONS", 200, ""},
      {"/files", "-X OPTIONS -H 'origin: http://phone' -H 'access-control-request-method: GET'", 200, ""},
  };
  for (const Exchange& exchange : table) {
    SCOPED_TRACE(exchange.target + " " + exchange.options);
    HttpAnswer answer = get(exchange.target, exchange.options);
    EXPECT_EQ(answer.status, exchange.status);
    EXPECT_EQ(answer.body, "");
    EXPECT_EQ(answer.header("access-control-allow-origin"), "*");
    EXPECT_EQ(answer.header("vary"), kVary);
    EXPECT_EQ(answer.header("allow"), exchange.status == 405 ? "GET,HEAD" : "<absent>");
    // Any OPTIONS request counts, even one without the origin and request-method headers a browser
    // would send.
    bool preflight = exchange.options.starts_with("-X OPTIONS");
    EXPECT_EQ(answer.header("access-control-allow-methods"), preflight ? "GET" : "<absent>");
    for (const char* never : {"access-control-allow-headers", "access-control-max-age",
                              "access-control-allow-credentials", "access-control-expose-headers"}) {
      EXPECT_FALSE(answer.has_header(never)) << never;
    }
  }
}

TEST_P(HttpInterface, FilesListsTheLibraryAsCompactJson) {
  HttpAnswer answer = get("/files");
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.header("content-type"), "application/json");
  // The first space in the whole body must be the one inside "A B.flac", which lies one character
  // after the name's start.
  EXPECT_EQ(answer.body.find(' '), answer.body.find("A B.flac") + 1);  // no whitespace but the name's own
  // The size is that of "flac-bytes", 10 bytes. The expected text stops before the time, which
  // differs from run to run.
  EXPECT_NE(answer.body.find(R"({"path":"Rock/A B.flac","size":10,"last_modified":)"), std::string::npos);
  EXPECT_EQ(answer.body.find("notes.txt"), std::string::npos);
}

// HTTP/2 requires lower-case names, while HTTP/1.1 ignores case; the test holds both to the same
// spelling.
TEST_P(HttpInterface, HeaderNamesGoOutInLowerCase) {
  for (const std::string target : {"/files", "/file/range.mp3", "/nothing"}) {
    for (const auto& [name, value] : get(target).headers) {
      std::string lower = name;
      // The cast to unsigned char is needed because tolower is undefined for negative values other
      // than EOF.
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      EXPECT_EQ(name, lower) << target;
    }
  }
}

struct StaticExchange {
  std::string target;
  std::string options;
  int status;
  std::string body;
  std::string content_range;
};

TEST_P(HttpInterface, StaticFilesServeRangesAndTypes) {
  const std::vector<StaticExchange> table = {
      {"/file/range.mp3", "-H 'range: bytes=0-9'", 206, "0123456789", "bytes 0-9/110"},
      {"/file/range.mp3", "-H 'range: bytes=105-'", 206, "56789", "bytes 105-109/110"},
      {"/file/range.mp3", "-H 'range: bytes=-3'", 206, "789", "bytes 107-109/110"},
      {"/file/range.mp3", "-H 'range: bytes=100-500'", 206, "0123456789", "bytes 100-109/110"},
      {"/file/range.mp3", "-H 'range: bytes=0-1,5-6'", 416, "Cannot serve multipart range requests", "bytes */110"},
      {"/file/range.mp3", "-H 'range: bytes=200-300'", 416, "", "bytes */110"},
      {"/file/range.mp3", "-H 'range: lines=1-2'", 416, "", "bytes */110"},
      {"/file/range.mp3", "-H 'range: bytes=5-1'", 416, "", "bytes */110"},
      {"/file/Rock/A%20B.flac", "", 200, "flac-bytes", "<absent>"},
      {"/file/Rock//./A%20B.flac", "", 200, "flac-bytes", "<absent>"},
      {"/file/notes.txt", "", 200, "not syncable", "<absent>"},
      {"/file/site", "", 200, "<p>hi</p>", "<absent>"},
      {"/file/site/", "", 200, "<p>hi</p>", "<absent>"},
      {"/file/empty/", "", 404, "", "<absent>"},
      {"/file", "", 404, "", "<absent>"},
      {"/file/", "", 404, "", "<absent>"},
      {"/file/%2E%2E/x.mp3", "", 404, "", "<absent>"},
      {"/file/Rock/%2e%2e/a.mp3", "", 404, "", "<absent>"},
      {"/file/Rock%5C..%5Ca.mp3", "", 404, "", "<absent>"},
      {"/file/%FF.mp3", "", 404, "", "<absent>"},
      {"/file/missing.mp3", "", 404, "", "<absent>"},
  };
  for (const StaticExchange& exchange : table) {
    SCOPED_TRACE(exchange.target + " " + exchange.options);
    HttpAnswer answer = get(exchange.target, exchange.options);
    EXPECT_EQ(answer.status, exchange.status);
    EXPECT_EQ(answer.body, exchange.body);
    EXPECT_EQ(answer.header("content-range"), exchange.content_range);
    EXPECT_EQ(answer.header("content-length"), std::to_string(exchange.body.size()));
    EXPECT_EQ(answer.header("access-control-allow-origin"), "*");
  }
  ::system(("touch -d @1000000000 " + (tree_ / "range.mp3").native()).c_str());
  HttpAnswer whole = get("/file/range.mp3");
  EXPECT_EQ(whole.header("content-type"), "audio/mpeg");
  EXPECT_EQ(whole.header("accept-ranges"), "bytes");
  EXPECT_EQ(whole.header("content-length"), "110");
  // The file's time was set to 1000000000 seconds after the epoch, which is this date.
  EXPECT_EQ(whole.header("last-modified"), "Sun, 09 Sep 2001 01:46:40 GMT");
  // The static route gives .lrc no text type, although content_type_for has text/plain for it.
  EXPECT_EQ(get("/file/cover.lrc").header("content-type"), "application/octet-stream");
  EXPECT_EQ(get("/file/Rock/A%20B.flac").header("content-type"), "audio/flac");
  EXPECT_EQ(get("/file/site/index.html").header("content-type"), "text/html");
}

// Dates are tried at the file's own second and one second before it. An equal date counts as not
// modified, so if-modified-since gives 304 and if-unmodified-since lets the file through. A date
// that cannot be parsed is ignored and the file is sent whole.
TEST_P(HttpInterface, ConditionalRequests) {
  ::system(("touch -d @1000000000 " + (tree_ / "a.mp3").native()).c_str());
  const std::string at = format_http_date(1000000000);
  const std::string before = format_http_date(999999999);
  const std::vector<Exchange> table = {
      {"/file/a.mp3", "-H 'if-modified-since: " + at + "'", 304, ""},
      {"/file/a.mp3", "-H 'if-modified-since: " + before + "'", 200, "first"},
      {"/file/a.mp3", "-H 'if-unmodified-since: " + before + "'", 412, ""},
      {"/file/a.mp3", "-H 'if-unmodified-since: " + at + "'", 200, "first"},
      {"/file/a.mp3", "-H 'if-modified-since: yesterday'", 200, "first"},
  };
  for (const Exchange& exchange : table) {
    SCOPED_TRACE(exchange.options);
    HttpAnswer answer = get(exchange.target, exchange.options);
    EXPECT_EQ(answer.status, exchange.status);
    EXPECT_EQ(answer.body, exchange.body);
  }
}

// The links are made while the server is already running, so they must be judged at the request.
// What decides is where a link leads: in.mp3 is a link too, but its target lies inside the folder
// and is served.
TEST_P(HttpInterface, LinksOutOfTheFolderAreNotServed) {
  testing::TempTree outside;
  outside.file("secret.mp3", "secret");
  tree_.link("out.mp3", outside / "secret.mp3");
  tree_.link("outdir", outside.root());
  tree_.link("in.mp3", tree_ / "a.mp3");
  EXPECT_EQ(get("/file/out.mp3").status, 404);
  EXPECT_EQ(get("/file/outdir/secret.mp3").status, 404);
  EXPECT_EQ(get("/file-by-path?path=out.mp3").status, 404);
  HttpAnswer inside = get("/file/in.mp3");
  EXPECT_EQ(inside.status, 200);
  EXPECT_EQ(inside.body, "first");
}

// Without this the TEST_P bodies above would not run. The last argument names each variant after
// its protocol instead of a bare index.
INSTANTIATE_TEST_SUITE_P(Protocols, HttpInterface, ::testing::Values(Protocol::http1, Protocol::http2),
                         [](const auto& info) { return std::string(testing::protocol_name(info.param)); });

}  // namespace
}  // namespace pellora_sync_server
