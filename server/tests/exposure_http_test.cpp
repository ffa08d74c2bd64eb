// The exposure table of exposure_test.cpp over the wire: both download routes,
// HTTP/1.1 and HTTP/2, through real curl. Every refusal is a 404 with an empty
// body, like a missing file. The table runs once with the files opened on the
// network thread from the system's caches, and once with every such open
// missing the caches, so the blocking pool answers.
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "data/file_handle.hpp"
#include "dos_attributes.hpp"
#include "http_peer.hpp"
#include "running_server.hpp"
#include "temp_tree.hpp"

namespace pellora_sync_server {
namespace {

using testing::curl;
using testing::HttpAnswer;
using testing::Protocol;

const std::string kLong = std::string(120, 'L') + "/" + std::string(120, 'o') + "/" + std::string(40, 'n') + ".mp3";

struct Row {
  std::string path;  // as written in both URLs (percent-encoded where needed)
  int by_path;       // the status of /file-by-path?path=…
  int by_static;     // the status of /file/…
};

struct CacheMisses {
  explicit CacheMisses(bool on) { pretend_cache_misses(on); }
  ~CacheMisses() { pretend_cache_misses(false); }
};

class ExposureOverHttp : public ::testing::TestWithParam<std::tuple<Protocol, bool>> {};

TEST_P(ExposureOverHttp, EachRouteGivesOutOnlyWhatItShould) {
  const auto [protocol, caches_miss] = GetParam();
  CacheMisses misses(caches_miss);
  testing::TempTree tree, outside;
  for (const char* file : {"Rock/a.mp3", "notes.txt", ".ssh/id_ed25519", ".git/config", ".hidden.mp3",
                           "Marked/marked.mp3", "Marked/x.mp3", "COM3.mp3", "COM3", "a.jpg:x.mp3"}) {
    tree.file(file, "bytes");
  }
  tree.file(kLong, "bytes");
  outside.file("secret.mp3", "secret");
  tree.link("out.mp3", outside / "secret.mp3");
  tree.link("outdir", outside.root());
  const bool marked = testing::set_dos_attributes(tree / "Marked/marked.mp3", 0x2) &&
                      testing::set_dos_attributes(tree / "Marked", 0x12);
  std::vector<Row> rows = {
      {"Rock/a.mp3", 200, 200},
      {"notes.txt", 404, 200},
      {".ssh/id_ed25519", 404, 404},
      {".git/config", 404, 404},
      {".hidden.mp3", 404, 404},
      {"Rock/%2E%2E/.ssh/id_ed25519", 404, 404},
      {"out.mp3", 404, 404},
      {"outdir/secret.mp3", 404, 404},
      {kLong, 200, 200},
      // Plain names on Linux: the device and stream rules are Windows' own
      // (exposure_test.cpp and the Windows end-to-end check refuse them there).
      {"COM3.mp3", 200, 200},
      {"COM3", 404, 200},
      {"a.jpg%3Ax.mp3", 200, 200},
  };
  if (marked) {
    rows.push_back({"Marked/marked.mp3", 404, 404});
    rows.push_back({"Marked/x.mp3", 200, 200});
  }
  testing::RunningServer server(testing::ephemeral_config(tree.root()));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    for (const auto& [target, status] : {std::pair{"/file-by-path?path=" + row.path, row.by_path},
                                         std::pair{"/file/" + row.path, row.by_static}}) {
      HttpAnswer answer = curl(protocol, server.url(target));
      EXPECT_EQ(answer.status, status) << target;
      EXPECT_EQ(answer.body, status == 200 ? "bytes" : "") << target;
    }
  }
  if (!marked) GTEST_SKIP() << "the hidden attribute cannot be set here; its rows were left out";
}

INSTANTIATE_TEST_SUITE_P(Protocols, ExposureOverHttp,
                         ::testing::Combine(::testing::Values(Protocol::http1, Protocol::http2), ::testing::Bool()),
                         [](const auto& info) {
                           return std::string(testing::protocol_name(std::get<0>(info.param))) +
                                  (std::get<1>(info.param) ? "_CachesMissed" : "_FromCaches");
                         });

}  // namespace
}  // namespace pellora_sync_server
