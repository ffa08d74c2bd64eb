#pragma once
// Admission of listing scans for one configuration. At most one scan runs at a
// time; a request that arrives while one runs waits for the next scan, started
// when the running one ends, and every request waiting for that scan gets its
// answer. So a storm of requests costs at most two scans, and no answer is older
// than its request. Scans run on their own pool: download reads never queue
// behind them.
//
// Answers are what a client can pin in memory by not reading them. Every answer
// of one scan shares one text, a scan that finds what the last one found shares
// its text too, and a client address has at most kAnswersPerAddress answers in
// flight. So listing texts held at once are one per distinct listing still
// being sent: one (the size of the listing) while the library does not change,
// whatever the clients do. While it changes, answers unread for long could pin
// one text per change; so once the distinct texts held exceed the pinned-text
// bound, the connections holding the oldest text are closed, oldest text first,
// never the newest. Texts held at once stay within max(bound, newest text).
//
// A client that asks again and again is paced: after an answer its address
// waits as long as that scan took before its next scan request is admitted, so
// one address keeps the scan threads busy half of the time at most. HEAD asks
// for no body: it is answered from the newest text while that is fresh (its
// scan ended less than kFreshFor ago), the one answer that may be older than
// its request.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/address.hpp>

#include "pellora_sync_server/server_limits.hpp"
#include "pellora_sync_server/vocabulary.hpp"

namespace pellora_sync_server {

class ConnectionControl;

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

  // The limits (server_limits.hpp), by their names here.
  static constexpr std::size_t kAnswersPerAddress = kListingAnswersPerAddress;
  static constexpr std::size_t kPinnedTextBound = kListingPinnedTextBound;
  static constexpr std::chrono::milliseconds kFreshFor = kListingFreshFor;

  explicit ListingScans(Scan scan, std::size_t pinned_text_bound = kPinnedTextBound)
      : scan_(std::move(scan)), pinned_text_bound_(pinned_text_bound) {}

  // One answer in flight for a client address, from its request until the
  // answer's text is let go (sent, or its stream closed).
  class Admission {
   public:
    Admission(std::shared_ptr<ListingScans> scans, boost::asio::ip::address peer,
              std::weak_ptr<ConnectionControl> connection)
        : scans_(std::move(scans)), peer_(std::move(peer)), connection_(std::move(connection)) {}
    Admission(const Admission&) = delete;
    Admission& operator=(const Admission&) = delete;
    ~Admission() { scans_->let_go(*this); }

   private:
    friend class ListingScans;
    std::shared_ptr<ListingScans> scans_;
    boost::asio::ip::address peer_;
    std::weak_ptr<ConnectionControl> connection_;  // closed to drop the answer; none outside a session
    // Guarded by the scans' mutex:
    const ScannedListing* text_ = nullptr;  // once held
    bool dropped_ = false;                  // its connection was told to close
  };
  // None when `peer` has kAnswersPerAddress answers in flight already.
  std::shared_ptr<Admission> admit(const boost::asio::ip::address& peer,
                                   std::weak_ptr<ConnectionControl> connection = {});
  // `text`, keeping `admission` for as long as any copy of it is used. Closes
  // the connections of the oldest answers when the texts held exceed the bound.
  ListingText hold(ListingText text, std::shared_ptr<Admission> admission);

  // The answer of the next scan to start. A cancelled wait (the request was
  // reset) ends at once; a scan that no request waits for any more is not run.
  boost::asio::awaitable<Result<ListingText>> next_answer();

  // The newest text if its scan ended less than kFreshFor ago; none otherwise.
  ListingText fresh_text();

  // Waits until `peer` may have its next scan: as long after its last answer
  // as that answer's scan took. Ends at once when cancelled.
  boost::asio::awaitable<void> pace(const boost::asio::ip::address& peer);
  // Notes that `peer` got an answer now.
  void answered(const boost::asio::ip::address& peer);

 private:
  struct Waiter;
  void start_locked();
  void run(std::vector<std::shared_ptr<Waiter>> waiting);
  void let_go(Admission& admission);
  void drop_oldest_texts_locked(const ScannedListing* newest);

  Scan scan_;
  const std::size_t pinned_text_bound_;
  std::mutex mutex_;
  bool running_ = false;
  std::vector<std::shared_ptr<Waiter>> waiting_;  // for the next scan
  std::map<boost::asio::ip::address, std::size_t> in_flight_;  // answers per client address
  std::vector<Admission*> holding_;                             // answers with their text, oldest first
  std::weak_ptr<const ScannedListing> last_text_;               // used by the running scan only
  ListingText newest_;                                          // the last scan's text while fresh
  std::chrono::steady_clock::time_point newest_at_;             // when its scan ended
  std::chrono::steady_clock::duration last_scan_took_{};
  std::map<boost::asio::ip::address, std::chrono::steady_clock::time_point> last_answer_;  // per client address
};

}  // namespace pellora_sync_server
