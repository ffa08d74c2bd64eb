#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <boost/json/serialize.hpp>

#include "updater_fixture.hpp"

namespace pellora_update {
namespace {

using testing::CannedResponse;
using testing::HttpsTestServer;

// The literal is split after \x7f because E is a hex digit and would be read as part of the
// escape. The whole is 28 + 200000 = 200028 bytes, which the server's default chunk size of 16384
// splits into 13 pieces.
const std::string kNewBuild = std::string("\x7f" "ELF\x02\x01\x01 pellora-sync 3.12.0 ") + std::string(200000, 'b');

// The events as the page receives them.
struct Recorded {
  std::vector<std::string> events;
  std::uint64_t progress_total = 0;
  // The callback keeps a pointer to this object, so the object must stay in place for as long as
  // the callback is used.
  std::function<void(const DownloadEvent&)> recorder() {
    return [this](const DownloadEvent& event) {
      if (const auto* progress = std::get_if<DownloadProgress>(&event)) {
        progress_total += progress->chunk_length;
        // A run of progress events becomes one entry, since their number varies with how the data
        // arrives; progress_total keeps the sum of their lengths.
        if (events.empty() || events.back() != "Progress") events.push_back("Progress");
        return;
      }
      events.push_back(boost::json::serialize(download_event_json(event)));
    };
  }
};

class DownloadAndInstall : public testing::UpdaterOverHttps {
 protected:
  // The signature may stay empty for tests that call download_update alone, which returns the body
  // without verifying it.
  UpdateOffer offer_for(const HttpsTestServer& server, std::string signature = "") {
    return {"3.11.0", "3.12.0", std::nullopt, std::nullopt, {server.url("/pellora-sync"), std::move(signature)}, {}};
  }
  testing::MinisignKey release = testing::make_minisign_key(dir.path(), "release");
};

TEST_F(DownloadAndInstall, ReportsTheLengthAndEveryChunk) {
  // The same body is sent once with a Content-Length and once in chunked encoding, where the
  // client cannot know the length in advance and must report null.
  for (bool chunked : {false, true}) {
    HttpsTestServer server(certificates, [&](const testing::ReceivedRequest&) {
      return CannedResponse{200, kNewBuild, chunked};
    });
    Recorded recorded;
    std::size_t progress_events = 0;
    auto body = download_update(offer_for(server), [&](const DownloadEvent& event) {
      // Counted here because Recorded merges the progress events; the comparison adds 1 for a
      // progress event and 0 for another.
      progress_events += std::holds_alternative<DownloadProgress>(event);
      recorded.recorder()(event);
    });
    ASSERT_TRUE(body) << body.error().message;
    EXPECT_EQ(body.value(), kNewBuild);
    std::string started = chunked ? R"({"event":"Started","data":{"contentLength":null}})"
                                  : R"({"event":"Started","data":{"contentLength":)" +
                                        std::to_string(kNewBuild.size()) + "}}";
    EXPECT_THAT(recorded.events, ::testing::ElementsAre(started, "Progress", R"({"event":"Finished"})"));
    EXPECT_EQ(recorded.progress_total, kNewBuild.size());
    EXPECT_GE(progress_events, 2u) << "one event per received chunk";
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].accept, "application/octet-stream");
    EXPECT_EQ(server.requests()[0].user_agent, "pellora-sync-updater/3.11.0");
  }
}

TEST_F(DownloadAndInstall, FailedStatusEndsTheDownloadWithoutEvents) {
  HttpsTestServer server(certificates, [](const testing::ReceivedRequest&) { return CannedResponse{404, "missing"}; });
  Recorded recorded;
  auto body = download_update(offer_for(server), recorded.recorder());
  ASSERT_FALSE(body);
  EXPECT_EQ(body.error().message, "Download request failed with status: 404");
  // Not even Started is reported, so the status must be judged before the first event goes out.
  EXPECT_TRUE(recorded.events.empty());
}

#ifndef _WIN32
// Linux installs by replacing the executable. Windows starts an installer instead
// (install_windows_test.cpp), and its signature checks are minisign_test.cpp's.
TEST_F(DownloadAndInstall, InstallsOnlyWhatTheReleaseKeySigned) {
  testing::MinisignKey other = testing::make_minisign_key(dir.path(), "other");
  const std::string not_an_executable = "#!/bin/sh\necho hello\n";
  struct Case {
    const char* name;
    std::string body;
    std::string signature;
    const char* failure;  // empty when the install succeeds
  };
  // Each failing case breaks one condition only. The script is signed correctly with the release
  // key, so it can be refused for its format alone; the other two bodies have the right format but
  // a signature by another key or over one byte more.
  const Case cases[] = {
      {"another key", kNewBuild, testing::minisign_signature(other, kNewBuild, dir.path()),
       "The signature was created with a different key than the one provided"},
      {"another body", kNewBuild, testing::minisign_signature(release, kNewBuild + "x", dir.path()),
       "The signature verification failed"},
      {"not an executable", not_an_executable, testing::minisign_signature(release, not_an_executable, dir.path()),
       "invalid updater binary format"},
      {"signed release", kNewBuild, testing::minisign_signature(release, kNewBuild, dir.path()), ""},
  };
  for (const Case& c : cases) {
    std::filesystem::path app = dir / "pellora-sync";
    // Written again for each case, so that a refused update can be recognised by the untouched old
    // content.
    testing::write_file(app, "old build");
    HttpsTestServer server(certificates, [&](const testing::ReceivedRequest&) { return CannedResponse{200, c.body}; });
    Recorded recorded;
    auto installed =
        download_and_install(offer_for(server, c.signature), release.public_key_base64(), {app, {}, {}, std::nullopt},
                             recorded.recorder());
    if (*c.failure) {
      ASSERT_FALSE(installed) << c.name;
      EXPECT_EQ(installed.error().message, c.failure) << c.name;
      EXPECT_EQ(testing::read_file(app), "old build") << c.name;
    } else {
      ASSERT_TRUE(installed) << c.name << ": " << installed.error().message;
      EXPECT_EQ(testing::read_file(app), kNewBuild);
    }
    // Finished comes last even when the install is refused, because the signature and format are
    // judged on the complete download.
    EXPECT_EQ(recorded.events.back(), R"({"event":"Finished"})") << c.name;
  }
}
#endif

}  // namespace
}  // namespace pellora_update
