/*
 * Turns the sharing activity board into JSON events for the page. A periodic task compares the
 * board's revision with the last one sampled; only when they differ does it take a snapshot,
 * convert it to the payload and hand it to the poster. The sampler carries that revision from one
 * run to the next.
 */
#include "app/activity_feed.hpp"

#include <utility>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

namespace pellora_sync {

namespace json = boost::json;
namespace server = pellora_sync_server;

namespace {

// Keeps an absent count apart from a count of zero: the page gets null for the first and 0 for the
// second.
json::value optional_count(const std::optional<std::uint64_t>& count) {
  return count ? json::value(*count) : json::value(nullptr);
}

}  // namespace

json::value sharing_activity_payload(const server::SharingActivity& activity) {
  json::array devices;
  for (const server::DeviceActivity& device : activity.devices) {
    json::array transfers;
    for (const server::TransferActivity& transfer : device.transfers) {
      transfers.emplace_back(json::object{{"path", transfer.path}, {"sent", transfer.sent}, {"total", transfer.total}});
    }
    devices.emplace_back(json::object{{"address", device.address},
                                      {"connections", device.connections},
                                      {"lastActivity", device.last_activity_ms},
                                      {"listedFiles", optional_count(device.listed_files)},
                                      {"listedBytes", optional_count(device.listed_bytes)},
                                      {"completedFiles", device.completed_files},
                                      {"completedBytes", device.completed_bytes},
                                      {"transfers", std::move(transfers)}});
  }
  return json::object{{"devices", std::move(devices)}};
}

std::optional<server::SharingActivity> sample_activity(ActivitySampler& sampler,
                                                       const server::SharingActivityBoard& board) {
  // Read before the snapshot: a change in between is in the snapshot and is
  // sent once more next time, never lost.
  const std::uint64_t revision = board.revision();
  // A sampler starts at revision 0, so a board still at 0 yields nothing. The comparison is for
  // inequality, not order.
  if (revision == sampler.sent_revision) return std::nullopt;
  sampler.sent_revision = revision;
  return board.snapshot();
}

// The callback captures this and uses the board, poster and sampler, so they must be constructed
// before the task and outlive it; the member order in the class ensures both.
ActivityFeed::ActivityFeed(std::shared_ptr<const server::SharingActivityBoard> board, EventPoster post,
                           std::chrono::milliseconds interval)
    : board_(std::move(board)), post_(std::move(post)), task_(interval, interval, [this] {
        if (auto activity = sample_activity(sampler_, *board_)) {
          post_(kSharingActivityEvent, sharing_activity_payload(*activity));
        }
      }) {}

}  // namespace pellora_sync
