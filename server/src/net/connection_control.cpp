/*
 * Stop and abort orders are posted to the connection's executor, where each meets its hook in
 * whichever order the two arrive. Idle changes and handler starts and ends restart the pace
 * measurement and stamp the progress time; sent bytes do so only when the pace accepts them. The
 * stamp is atomic because other threads read it.
 */
#include "net/connection_control.hpp"

#include <boost/asio/post.hpp>

namespace pellora_sync_server {

void ConnectionControl::Order::give() {
  if (given) return;
  given = true;
  if (hook) hook();
}

// `given` is never reset, so a hook installed for a later phase still obeys an earlier order. An
// empty hook just removes the one in place.
void ConnectionControl::Order::install(std::function<void()> next) {
  hook = std::move(next);
  if (given && hook) hook();
}

void ConnectionControl::request() {
  // The captured shared_ptr keeps the object alive until the posted order has run.
  boost::asio::post(executor_, [self = shared_from_this()] { self->stop_.give(); });
}

void ConnectionControl::on_request(std::function<void()> hook) { stop_.install(std::move(hook)); }

void ConnectionControl::abort() {
  boost::asio::post(executor_, [self = shared_from_this()] { self->abort_.give(); });
}

void ConnectionControl::on_abort(std::function<void()> hook) { abort_.install(std::move(hook)); }

void ConnectionControl::set_idle(bool idle) {
  idle_ = idle;
  note_progress();
}

void ConnectionControl::begin_work() {
  ++handlers_running_;
  note_progress();
}

void ConnectionControl::end_work() {
  --handlers_running_;
  note_progress();
}

void ConnectionControl::note_progress() {
  auto now = std::chrono::steady_clock::now();
  pace_.restart(now);
  progress_ = now.time_since_epoch().count();
}

void ConnectionControl::note_moved(std::uint64_t bytes) {
  auto now = std::chrono::steady_clock::now();
  if (pace_.moved(bytes, now)) progress_ = now.time_since_epoch().count();
}

}  // namespace pellora_sync_server
