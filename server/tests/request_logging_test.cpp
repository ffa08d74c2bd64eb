// The debug events of downloads and the request-tracing events, as a sink
// attached to the service's loggers records them.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "http_peer.hpp"
#include "log_capture.hpp"
#include "running_server.hpp"
#include "temp_tree.hpp"

namespace pellora_sync_server {
namespace {

using testing::Protocol;

// Keeps the order in which the events were recorded, which the callers rely on when they compare
// the first messages and look at the last one.
std::vector<std::string> server_messages(testing::LogCapture& capture, spdlog::level::level_enum level) {
  std::vector<std::string> messages;
  for (const auto& event : capture.events()) {
    if (event.target == kServerTarget && event.level == level) messages.push_back(event.message);
  }
  return messages;
}

TEST(RequestLogging, DownloadsLogRequestRejectionAndServing) {
  testing::TempTree tree;
  tree.file("Rock/a.mp3", "12345");
  tree.file("notes.txt");
  testing::RunningServer server(testing::ephemeral_config(tree.root()));
  // The serving message names the resolved file, so the expected path is resolved too; otherwise a
  // symbolic link in the temporary folder's path would make them differ.
  const std::string file = std::filesystem::canonical(tree / "Rock/a.mp3").native();
  struct Case {
    std::string target;
    std::vector<std::string> messages;
  };
  // Messages between the start and the finish of each request. Paths are logged decoded and then
  // quoted, so %22q%22 becomes "q" and shows as "\"q\"". A request with no path parameter logs no
  // download event.
  const std::vector<Case> cases = {
      {"/file-by-path?path=Rock%2Fa.mp3",
       {R"(download request for path: "Rock/a.mp3")", "serving 5 bytes from \"" + file + "\""}},
      {"/file-by-path?path=notes.txt",
       {R"(download request for path: "notes.txt")", R"(download rejected for "notes.txt": path is not syncable)"}},
      {"/file-by-path?path=%22q%22", {R"(download request for path: "\"q\"")",
                                      R"(download rejected for "\"q\"": path does not point to a file)"}},
      {"/file-by-path", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    // A fresh capture for each case, so the messages of one request don't count towards the next.
    testing::LogCapture capture;
    testing::curl(Protocol::http1, server.url(c.target));
    std::vector<std::string> expected = {"request{method=GET uri=" + c.target +
                                         " version=HTTP/1.1}: started processing request"};
    expected.insert(expected.end(), c.messages.begin(), c.messages.end());
    std::vector<std::string> messages = server_messages(capture, spdlog::level::debug);
    // The extra message is the finishing one. This has to be an ASSERT, since the lines below take
    // the last element and the range before it.
    ASSERT_EQ(messages.size(), expected.size() + 1);
    EXPECT_EQ(std::vector<std::string>(messages.begin(), messages.end() - 1), expected);
    // The latency differs from run to run, so only the text up to it is compared.
    EXPECT_TRUE(messages.back().starts_with("request{method=GET uri=" + c.target +
                                            " version=HTTP/1.1}: finished processing request latency="))
        << messages.back();
  }
}

TEST(RequestLogging, AFailedListingAnswers500AndLogsTheFailedResponse) {
  testing::TempTree tree;
  // The file is dated five seconds before 1970 by the command below; this is what makes the
  // listing fail.
  tree.file("old.mp3");
  ::system(("touch -d @-5 " + (tree / "old.mp3").native()).c_str());
  testing::RunningServer server(testing::ephemeral_config(tree.root()));
  // Attached after the server has started, so only events from here on are recorded.
  testing::LogCapture capture;
  testing::HttpAnswer answer = testing::curl(Protocol::http2, server.url("/files"));
  EXPECT_EQ(answer.status, 500);
  EXPECT_EQ(answer.body, "can't list files");
  std::vector<std::string> errors = server_messages(capture, spdlog::level::err);
  ASSERT_EQ(errors.size(), 1u);
  // The version reads HTTP/2.0 because this request goes over HTTP/2, while the cases above use
  // HTTP/1.1.
  EXPECT_TRUE(errors[0].starts_with("request{method=GET uri=/files version=HTTP/2.0}: response failed "
                                    "classification=Status code: 500 Internal Server Error latency="))
      << errors[0];
  // A failed answer still gets its finishing event at debug level, after the error, and that event
  // carries the status.
  std::vector<std::string> debug = server_messages(capture, spdlog::level::debug);
  ASSERT_FALSE(debug.empty());
  EXPECT_NE(debug.back().find("finished processing request latency="), std::string::npos);
  EXPECT_TRUE(debug.back().ends_with(" status=500")) << debug.back();
}

}  // namespace
}  // namespace pellora_sync_server
