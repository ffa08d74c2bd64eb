#include "app/lan_address_watch.hpp"

#include <mutex>
#include <utility>

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/json/object.hpp>

#include "pellora_sync_server/runtime.hpp"

namespace pellora_sync {

namespace server = pellora_sync_server;

LanAddressReading read_lan_address(const server::BindAddressProvider& source) {
  auto address = source();
  if (!address) return {std::nullopt, address.error().message};
  return {address.value().to_string(), {}};
}

boost::json::value lan_address_payload(const LanAddressReading& reading) {
  if (reading.address) return boost::json::object{{"address", *reading.address}};
  return boost::json::object{{"error", reading.error}};
}

std::string describe(const LanAddressReading& reading) { return reading.address ? *reading.address : reading.error; }

struct LanAddressWatch::Shared {
  Shared(server::BindAddressProvider source, std::chrono::milliseconds interval, LanAddressReading last,
         LanAddressChanged changed)
      : source(std::move(source)),
        interval(interval),
        last(std::move(last)),
        changed(std::move(changed)),
        strand(boost::asio::make_strand(server::runtime())),
        timer(strand) {}

  const server::BindAddressProvider source;
  const std::chrono::milliseconds interval;
  LanAddressReading last;  // only touched by the one check in flight
  const LanAddressChanged changed;
  boost::asio::strand<boost::asio::io_context::executor_type> strand;
  boost::asio::steady_timer timer;  // used on the strand only

  std::mutex lock;  // held while `changed` runs, so stopping waits for a call in progress
  bool stopped = false;
};

namespace {

void schedule(const std::shared_ptr<LanAddressWatch::Shared>& shared);

void check(const std::shared_ptr<LanAddressWatch::Shared>& shared) {
  // The reading itself is a few system calls without a lock held.
  LanAddressReading now = read_lan_address(shared->source);
  {
    std::lock_guard guard(shared->lock);
    if (shared->stopped) return;
    if (now != shared->last) shared->changed(std::exchange(shared->last, now), now);
  }
  schedule(shared);
}

void schedule(const std::shared_ptr<LanAddressWatch::Shared>& shared) {
  shared->timer.expires_after(shared->interval);
  shared->timer.async_wait([shared](const boost::system::error_code& error) {
    if (!error) check(shared);
  });
}

}  // namespace

LanAddressWatch::LanAddressWatch(server::BindAddressProvider source, std::chrono::milliseconds interval,
                                 LanAddressReading initial, LanAddressChanged changed)
    : shared_(std::make_shared<Shared>(std::move(source), interval, std::move(initial), std::move(changed))) {
  boost::asio::post(shared_->strand, [shared = shared_] { schedule(shared); });
}

LanAddressWatch::~LanAddressWatch() {
  {
    std::lock_guard guard(shared_->lock);
    shared_->stopped = true;
  }
  boost::asio::post(shared_->strand, [shared = shared_] { shared->timer.cancel(); });
}

}  // namespace pellora_sync
