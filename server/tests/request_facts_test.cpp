// The facts the request builder reads once, whichever session builds the
// request, and the facts a file answer carries for the layers that watch it.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "http/http_message.hpp"
#include "http/ranged_answer.hpp"

namespace pellora_sync_server {
namespace {

struct TargetRow {
  std::string target;
  std::string path;
  std::optional<std::string> path_param;
};

TEST(RequestFacts, TheTargetIsSplitOnceIntoPathAndPathParameter) {
  const std::vector<TargetRow> rows = {
      {"/file-by-path?path=Rock%2FA%20B.flac", "/file-by-path", "Rock/A B.flac"},
      {"/file-by-path?x=1&path=a.mp3", "/file-by-path", "a.mp3"},
      {"/file-by-path?path=a?b=c", "/file-by-path", "a?b=c"},
      {"/file-by-path?", "/file-by-path", std::nullopt},
      {"/file-by-path", "/file-by-path", std::nullopt},
      {"/file/Rock/a%20b.mp3?x", "/file/Rock/a%20b.mp3", std::nullopt},
      {"/files?path=x", "/files", "x"},
      {"?path=x", "", "x"},
      {"", "", std::nullopt},
  };
  for (const TargetRow& row : rows) {
    // HTTP/1.1 gives its parsed request line; HTTP/2 its pseudo-header fields.
    Request http1;
    set_request_method(http1, Method::get, "GET");
    set_request_target(http1, row.target);
    Request http2;
    add_request_field(http2, ":method", "GET");
    add_request_field(http2, ":path", row.target);
    for (const Request* request : {&http1, &http2}) {
      EXPECT_EQ(request->target, row.target);
      EXPECT_EQ(request_path(*request), row.path) << row.target;
      EXPECT_EQ(request->path_param, row.path_param) << row.target;
      EXPECT_EQ(request->method, Method::get);
      EXPECT_EQ(request->method_name, "GET");
    }
  }
}

TEST(RequestFacts, PseudoHeaderFieldsSetFactsAndOtherFieldsAreKeptInLowerCase) {
  Request request;
  add_request_field(request, ":method", "HEAD");
  add_request_field(request, ":authority", "example");
  add_request_field(request, "Range", "bytes=0-1");
  add_request_field(request, ":method", "PATCH");
  EXPECT_EQ(request.method, Method::other);
  EXPECT_EQ(request.method_name, "PATCH");
  EXPECT_EQ(request.headers, (HeaderList{{"range", "bytes=0-1"}}));
}

// The activity board reads the whole size and the name from the answer, so a
// range names the file's size and not the stretch's.
TEST(RequestFacts, AFileAnswerCarriesTheWholeSizeAndTheRequestedName) {
  OpenedFile file;
  file.size = 5000;
  file.modified_seconds = 1700000000;
  const EntityTagKey key{};
  struct Row {
    std::string range;
    unsigned status;
    std::uint64_t end;  // where the stretch sent ends
  };
  for (const Row& row : {Row{"", 200, 5000}, Row{"bytes=1000-1999", 206, 2000}, Row{"bytes=-10", 206, 5000}}) {
    SCOPED_TRACE(row.range);
    Request request;
    if (!row.range.empty()) add_request_field(request, "range", row.range);
    Response answer = ranged_file_answer(file, request, {}, "Album/song.mp3", key);
    EXPECT_EQ(answer.status, row.status);
    const auto* body = std::get_if<FileBody>(&answer.body);
    ASSERT_TRUE(body);
    EXPECT_EQ(body->file_size, 5000u);
    EXPECT_EQ(body->requested, "Album/song.mp3");
    EXPECT_EQ(body->offset + body->length, row.end);
    EXPECT_EQ(find_header(answer.headers, "etag"), entity_tag(file, key));
  }
}

}  // namespace
}  // namespace pellora_sync_server
