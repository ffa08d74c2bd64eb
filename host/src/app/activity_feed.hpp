#pragma once
// The page's view of what the phones are doing: the sharing activity board,
// sampled while it changes and sent as `sharing-activity`.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include <boost/json/value.hpp>

#include "app/event_poster.hpp"
#include "app/periodic_task.hpp"
#include "pellora_sync_server/sharing_activity.hpp"

namespace pellora_sync {

inline constexpr std::string_view kSharingActivityEvent = "sharing-activity";
inline constexpr std::chrono::milliseconds kActivitySampleInterval{500};

// {"devices":[{"address","connections","lastActivity","listedFiles","listedBytes",
// "completedFiles","completedBytes","transfers":[{"path","sent","total"}]}]}
boost::json::value sharing_activity_payload(const pellora_sync_server::SharingActivity& activity);

// The board revision the page was last sent; a fresh board has sent nothing.
struct ActivitySampler {
  std::uint64_t sent_revision = 0;
};

// The snapshot to send now, when the board changed since the last one sent.
std::optional<pellora_sync_server::SharingActivity> sample_activity(
    ActivitySampler& sampler, const pellora_sync_server::SharingActivityBoard& board);

// Samples `board` every `interval` and posts what changed. Nothing while idle.
class ActivityFeed {
 public:
  ActivityFeed(std::shared_ptr<const pellora_sync_server::SharingActivityBoard> board, EventPoster post,
               std::chrono::milliseconds interval = kActivitySampleInterval);

 private:
  const std::shared_ptr<const pellora_sync_server::SharingActivityBoard> board_;
  const EventPoster post_;
  ActivitySampler sampler_;  // only touched by the one sample in flight
  PeriodicTask task_;        // last: stops before the rest goes
};

}  // namespace pellora_sync
