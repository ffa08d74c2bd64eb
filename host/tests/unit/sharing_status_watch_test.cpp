#include "app/sharing_status_watch.hpp"

#include <gtest/gtest.h>

#include <boost/json/serialize.hpp>

namespace pellora_sync {
namespace {

namespace server = pellora_sync_server;

server::SharingStatus status(server::SharingState state, std::uint64_t revision, std::string failure = {}) {
  server::SharingStatus made;
  made.state = state;
  made.revision = revision;
  made.failure = std::move(failure);
  return made;
}

// What the page is told as the listening socket's status moves on: a server
// that binds late (a taken port became free) is told as running, one that fails
// by itself as not running, each change once.
TEST(SharingStatusWatch, TellsEachRunningOrFailedStatusOnce) {
  const std::string failure = "Could not start local sharing on 192.168.1.20:41324 (port in use by another program)";
  struct Step {
    server::SharingStatus now;
    std::optional<std::string> told;
  };
  const std::vector<Step> steps = {
      {status(server::SharingState::not_sharing, 0), std::nullopt},
      {status(server::SharingState::starting, 1), std::nullopt},
      {status(server::SharingState::failed, 2, failure),
       R"({"running":false,"error":")" + failure + R"("})"},
      {status(server::SharingState::failed, 2, failure), std::nullopt},  // read again, nothing new
      {status(server::SharingState::listening, 3), R"({"running":true})"},
      {status(server::SharingState::listening, 3), std::nullopt},
      {status(server::SharingState::starting, 4), std::nullopt},
      {status(server::SharingState::listening, 6), R"({"running":true})"},  // a step in between went unread
  };
  std::uint64_t told = 0;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    auto payload = untold_sharing_status(steps[i].now, told);
    EXPECT_EQ(payload ? std::optional(boost::json::serialize(*payload)) : std::nullopt, steps[i].told) << "step " << i;
    EXPECT_EQ(told, steps[i].now.revision) << "step " << i;
  }
}

}  // namespace
}  // namespace pellora_sync
