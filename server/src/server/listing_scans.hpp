#pragma once
// Admission of listing scans for one configuration. At most one scan runs at a
// time; a request that arrives while one runs waits for the next scan, started
// when the running one ends, and every request waiting for that scan gets its
// answer. So a storm of requests costs at most two scans, and no answer is older
// than its request. Scans run on their own pool: download reads never queue
// behind them.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "pellora_sync_server/vocabulary.hpp"

namespace pellora_sync_server {

// One scan's answer: the JSON text and what it lists, for the activity board.
struct ScannedListing {
  std::string json;
  std::uint64_t files = 0;
  std::uint64_t bytes = 0;
};
using ListingText = std::shared_ptr<const ScannedListing>;  // shared by every request of one scan

class ListingScans : public std::enable_shared_from_this<ListingScans> {
 public:
  // `scan` blocks; it runs on the scan pool.
  using Scan = std::function<Result<ScannedListing>()>;
  explicit ListingScans(Scan scan) : scan_(std::move(scan)) {}

  // The answer of the next scan to start. A cancelled wait (the request was
  // reset) ends at once; a scan that no request waits for any more is not run.
  boost::asio::awaitable<Result<ListingText>> next_answer();

 private:
  struct Waiter;
  void start_locked();
  void run(std::vector<std::shared_ptr<Waiter>> waiting);

  Scan scan_;
  std::mutex mutex_;
  bool running_ = false;
  std::vector<std::shared_ptr<Waiter>> waiting_;  // for the next scan
};

}  // namespace pellora_sync_server
