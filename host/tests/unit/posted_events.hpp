#pragma once
// Collects the events the host posts to the page, from any thread.

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <boost/json/serialize.hpp>

#include "app/event_poster.hpp"

namespace pellora_sync {

struct PostedEvents {
  struct Posted {
    std::string text;  // "{event} {payload as JSON}"
    std::chrono::steady_clock::time_point at;
  };

  std::mutex lock;
  std::vector<Posted> events;

  EventPoster poster() {
    return [this](std::string_view event, boost::json::value payload) {
      std::lock_guard guard(lock);
      events.push_back({std::string(event) + " " + boost::json::serialize(payload), std::chrono::steady_clock::now()});
    };
  }
  std::vector<std::string> all() {
    std::lock_guard guard(lock);
    std::vector<std::string> texts;
    for (const Posted& posted : events) texts.push_back(posted.text);
    return texts;
  }
  std::vector<Posted> timed() {
    std::lock_guard guard(lock);
    return events;
  }
  std::size_t count() {
    std::lock_guard guard(lock);
    return events.size();
  }
  // Waits up to `limit` until at least `wanted` events have arrived.
  bool wait_for(std::size_t wanted, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto give_up = std::chrono::steady_clock::now() + limit;
    while (count() < wanted && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return count() >= wanted;
  }
};

}  // namespace pellora_sync
