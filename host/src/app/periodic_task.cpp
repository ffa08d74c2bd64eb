/*
 * Calls a function repeatedly from a timer whose handler re-arms it after each call. The handlers
 * hold the shared state by pointer, so it stays valid for one that runs after the task is gone.
 * The flag under the lock ends the calls; cancelling the timer only cuts a pending wait short.
 */
#include "app/periodic_task.hpp"

#include <mutex>
#include <utility>

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include "pellora_sync_server/runtime.hpp"

namespace pellora_sync {

namespace server = pellora_sync_server;

struct PeriodicTask::Shared {
  Shared(std::chrono::milliseconds interval, std::function<void()> tick)
      : interval(interval),
        tick(std::move(tick)),
        strand(boost::asio::make_strand(server::runtime())),
        timer(strand) {}

  const std::chrono::milliseconds interval;
  const std::function<void()> tick;
  boost::asio::strand<boost::asio::io_context::executor_type> strand;
  boost::asio::steady_timer timer;  // used on the strand only

  std::mutex lock;  // held while `tick` runs, so stopping waits for a call in progress
  bool stopped = false;
};

namespace {

void schedule(const std::shared_ptr<PeriodicTask::Shared>& shared, std::chrono::milliseconds after) {
  shared->timer.expires_after(after);
  shared->timer.async_wait([shared](const boost::system::error_code& error) {
    if (error) return;
    {
      std::lock_guard guard(shared->lock);
      if (shared->stopped) return;
      shared->tick();
    }
    // The wait starts once `tick` is done: an interval of 500 ms and a call of 200 ms give about
    // 700 ms between starts.
    schedule(shared, shared->interval);
  });
}

}  // namespace

PeriodicTask::PeriodicTask(std::chrono::milliseconds first, std::chrono::milliseconds interval,
                           std::function<void()> tick)
    : shared_(std::make_shared<Shared>(interval, std::move(tick))) {
  boost::asio::post(shared_->strand, [shared = shared_, first] { schedule(shared, first); });
}

PeriodicTask::~PeriodicTask() {
  {
    std::lock_guard guard(shared_->lock);
    shared_->stopped = true;
  }
  // A handler that has just left `tick` may still re-arm the timer; this cancel, queued on the
  // same strand, runs after it and ends that wait too.
  boost::asio::post(shared_->strand, [shared = shared_] { shared->timer.cancel(); });
}

}  // namespace pellora_sync
