/*
 * Runs network checks on the blocking pool, one at a time, and posts an answer to the page when it
 * has changed or was asked for. Timer ticks and check_now both enter through start_check; a
 * request that arrives during a check is remembered, so that check's answer goes out even if
 * unchanged. The pool's task shares ownership of the state, which may therefore outlive the watch.
 */
#include "app/network_check_watch.hpp"

#include <mutex>
#include <utility>

#include <boost/asio/post.hpp>

#include "pellora_sync_server/listing.hpp"
#include "pellora_sync_server/runtime.hpp"

namespace pellora_sync {

namespace server = pellora_sync_server;

struct NetworkCheckWatch::State {
  State(server::BindAddressProvider address, EventPoster post, LineSink log, NetworkChecker check)
      : address(std::move(address)), post(std::move(post)), log(std::move(log)), check(std::move(check)) {}

  const server::BindAddressProvider address;
  const EventPoster post;
  const LineSink log;
  const NetworkChecker check;

  // Guards the fields below; the callables above are const and are used without it while a check
  // runs.
  std::mutex lock;
  bool checking = false;
  bool asked_again = false;  // a `check_now` came while a check was out
  bool stopped = false;
  std::optional<NetworkCheck> last;
};

namespace {

void start_check(const std::shared_ptr<NetworkCheckWatch::State>& state, bool asked) {
  std::lock_guard guard(state->lock);
  if (state->checking) {
    state->asked_again = state->asked_again || asked;
    return;
  }
  state->checking = true;
  boost::asio::post(server::blocking_pool(), [state, asked] {
    std::optional<NetworkCheck> now;
    if (auto address = state->address()) now = state->check(address.value().to_string(), server::SHARING_PORT);
    std::lock_guard guard(state->lock);
    state->checking = false;
    const bool answer_anyway = asked || std::exchange(state->asked_again, false);
    // Without an answer, last stays as it was, so the same answer after a gap is not news.
    if (state->stopped || !now || (!answer_anyway && now == state->last)) return;
    if (now != state->last) state->log(describe(*now));
    // Posted while the lock is held, so once the destructor has set stopped, no further event goes
    // out.
    state->post(kNetworkCheckEvent, network_check_payload(*now));
    state->last = std::move(now);
  });
}

}  // namespace

std::string describe(const NetworkCheck& check) {
  return "network check: " + check.address + " on a " + network_category_name(check.category) + " network, firewall " +
         network_check_payload(check).at("firewall").as_string().c_str();
}

NetworkCheckWatch::NetworkCheckWatch(server::BindAddressProvider address, EventPoster post, LineSink log,
                                     std::chrono::milliseconds interval, NetworkChecker check)
    : state_(std::make_shared<State>(std::move(address), std::move(post), std::move(log), std::move(check))),
      task_(interval, interval, [state = state_] { start_check(state, false); }) {}

NetworkCheckWatch::~NetworkCheckWatch() {
  std::lock_guard guard(state_->lock);
  state_->stopped = true;
}

void NetworkCheckWatch::check_now() { start_check(state_, true); }

}  // namespace pellora_sync
