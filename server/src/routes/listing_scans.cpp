/*
 * Gathers waiting requests into batches and answers each batch with one blocking scan on the scan
 * pool. Requests wait on timers of their own executors, and the scan's end wakes them and starts
 * the next batch if somebody is waiting. The same object counts answers per address and tracks the
 * texts still being sent, closing connections when these grow too large. One mutex guards the
 * shared state and is released before a coroutine suspends.
 */
#include "routes/listing_scans.hpp"

#include <algorithm>
#include <atomic>
#include <exception>
#include <optional>

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/system/system_error.hpp>

#include "pellora_sync_server/logging.hpp"
#include "pellora_sync_server/runtime.hpp"
#include "net/connection_control.hpp"
#include "net/asio_waits.hpp"

namespace pellora_sync_server {

namespace asio = boost::asio;

// One request's wait, woken on the request's own executor.
struct ListingScans::Waiter {
  // The timer never expires by itself: it is cancelled either by run(), which sets the answer
  // first, or by the request going away.
  explicit Waiter(const asio::any_io_executor& executor) : wake(executor, asio::steady_timer::time_point::max()) {}
  asio::steady_timer wake;                 // used on the request's executor only
  std::optional<Result<ListingText>> answer;  // likewise
  std::atomic<bool> gone{false};           // the request stopped waiting
};

asio::awaitable<Result<ListingText>> ListingScans::next_answer() {
  auto waiter = std::make_shared<Waiter>(co_await asio::this_coro::executor);
  {
    std::lock_guard lock(mutex_);
    // Queued under the same lock that reads running_, so a waiter is either picked up when the
    // running scan ends or starts a scan here.
    waiting_.push_back(waiter);
    if (!running_) start_locked();
  }
  co_await waiter->wake.async_wait(kNoThrow);
  if (waiter->answer) co_return std::move(*waiter->answer);
  waiter->gone = true;
  co_return Error{"the request went away", ""};
}

std::shared_ptr<ListingScans::Admission> ListingScans::admit(const asio::ip::address& peer,
                                                             std::weak_ptr<ConnectionControl> connection) {
  std::lock_guard lock(mutex_);
  // Creates the count at 0 for a new address; let_go() removes it again when the last answer is
  // gone.
  std::size_t& answers = in_flight_[peer];
  if (answers >= kAnswersPerAddress) return nullptr;
  ++answers;
  return std::make_shared<Admission>(shared_from_this(), peer, std::move(connection));
}

// Called by the admission's destructor and takes the mutex, so code that holds the mutex must not
// release the last reference to an admission. Erasing one that was never held does nothing.
void ListingScans::let_go(Admission& admission) {
  std::lock_guard lock(mutex_);
  std::erase(holding_, &admission);
  auto found = in_flight_.find(admission.peer_);
  if (found != in_flight_.end() && --found->second == 0) in_flight_.erase(found);
}

ListingText ListingScans::hold(ListingText text, std::shared_ptr<Admission> admission) {
  {
    std::lock_guard lock(mutex_);
    admission->text_ = text.get();
    holding_.push_back(admission.get());
    drop_oldest_texts_locked(text.get());
  }
  // Members are destroyed in reverse order: the admission leaves holding_ first, and only then may
  // the text go. Swapping them would let holding_ point at a freed text for a moment.
  struct Held {
    ListingText text;
    std::shared_ptr<Admission> admission;
  };
  auto held = std::make_shared<Held>(Held{std::move(text), std::move(admission)});
  // Reads as the plain text but owns `held`, so each copy keeps the admission too.
  return ListingText(held, held->text.get());
}

// The texts answers still hold count once each; an answer told to close no
// longer counts, its text goes with its connection in a moment.
void ListingScans::drop_oldest_texts_locked(const ScannedListing* newest) {
  // Each round counts again after closing one text's connections. With a bound of 100, an old text
  // of 60 sent twice and the newest of 50 count as 110; both answers with the old text are
  // dropped, and the next round finds 50 and stops.
  while (true) {
    std::vector<const ScannedListing*> texts;
    std::size_t bytes = 0;
    for (const Admission* answer : holding_) {
      if (answer->dropped_ || std::find(texts.begin(), texts.end(), answer->text_) != texts.end()) continue;
      texts.push_back(answer->text_);
      bytes += answer->text_->json.size();
    }
    if (bytes <= pinned_text_bound_) return;
    auto oldest = std::find_if(holding_.begin(), holding_.end(), [&](const Admission* answer) {
      // An expired connection can't be closed, so choosing it would repeat the round without
      // progress.
      return !answer->dropped_ && answer->text_ != newest && !answer->connection_.expired();
    });
    if (oldest == holding_.end()) return;
    const ScannedListing* dropped_text = (*oldest)->text_;
    for (Admission* answer : holding_) {
      if (answer->text_ != dropped_text || answer->dropped_) continue;
      if (auto connection = answer->connection_.lock()) {
        server_log().debug("closing a connection from {}: its listing is one of too many held",
                           connection->peer().to_string());
        answer->dropped_ = true;
        connection->abort();
      }
    }
  }
}

// The caller holds mutex_. Taking the whole list leaves it empty, so requests arriving from now on
// form the next batch.
void ListingScans::start_locked() {
  std::erase_if(waiting_, [](const auto& waiter) { return waiter->gone.load(); });
  if (waiting_.empty()) return;
  running_ = true;
  asio::post(scan_pool(), [self = shared_from_this(), waiting = std::exchange(waiting_, {})]() mutable {
    self->run(std::move(waiting));
  });
}

ListingText ListingScans::fresh_text() {
  std::lock_guard lock(mutex_);
  if (newest_ && std::chrono::steady_clock::now() - newest_at_ >= kFreshFor) newest_.reset();
  return newest_;
}

asio::awaitable<void> ListingScans::pace(const asio::ip::address& peer) {
  std::chrono::steady_clock::time_point allowed;
  {
    std::lock_guard lock(mutex_);
    const auto now = std::chrono::steady_clock::now();
    // Drops every address whose pause is over, which keeps the map small. An answer at second 10
    // after a scan of 3 seconds allows the next at second 13.
    std::erase_if(last_answer_, [&](const auto& entry) { return entry.second + last_scan_took_ <= now; });
    auto found = last_answer_.find(peer);
    if (found == last_answer_.end()) co_return;
    allowed = found->second + last_scan_took_;
  }
  asio::steady_timer wait(co_await asio::this_coro::executor, allowed);
  auto [error] = co_await wait.async_wait(kNoThrow);
  if (error) throw boost::system::system_error(error);  // cancelled: the request went away
}

void ListingScans::answered(const asio::ip::address& peer) {
  std::lock_guard lock(mutex_);
  last_answer_[peer] = std::chrono::steady_clock::now();
}

void ListingScans::run(std::vector<std::shared_ptr<Waiter>> waiting) {
  std::optional<Result<ListingText>> answer;
  if (std::any_of(waiting.begin(), waiting.end(), [](const auto& waiter) { return !waiter->gone; })) {
    const auto started = std::chrono::steady_clock::now();
    try {
      Result<ScannedListing> listing = scan_();
      if (listing) {
        ListingText last = last_text_.lock();
        // Equal JSON keeps the earlier object, so answers of both scans count as one text against
        // the bound.
        if (!last || last->json != listing.value().json) {
          last = std::make_shared<const ScannedListing>(std::move(listing).value());
        }
        last_text_ = last;
        answer.emplace(std::move(last));
      } else {
        answer.emplace(listing.error());
      }
    } catch (const std::exception& failure) {
      answer.emplace(Error{"background task failed", failure.what()});
    }
    {
      const auto ended = std::chrono::steady_clock::now();
      std::lock_guard lock(mutex_);
      last_scan_took_ = ended - started;
      if (answer->ok()) {
        newest_ = answer->value();
        newest_at_ = ended;
      }
    }
    for (const auto& waiter : waiting) {
      if (waiter->gone) continue;
      // Posted because the timer and the answer belong to the request's executor, not to this pool
      // thread.
      asio::post(waiter->wake.get_executor(), [waiter, answer = *answer] {
        waiter->answer = answer;
        waiter->wake.cancel();
      });
    }
  }
  std::lock_guard lock(mutex_);
  // Cleared under the same lock that starts the next batch, so a request can't slip in between and
  // start a second scan.
  running_ = false;
  start_locked();
}

}  // namespace pellora_sync_server
