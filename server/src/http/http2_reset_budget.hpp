#pragma once
// Stream resets a client may cause before its HTTP/2 session ends: a burst,
// then a rate per second (a token bucket). Both its own resets and those the
// server sends for its protocol errors count. A client cancelling downloads now
// and then stays far below; a rapid reset flood ends its connection.

#include <chrono>

#include "pellora_sync_server/server_limits.hpp"

namespace pellora_sync_server {

class Http2ResetBudget {
 public:
  using Clock = std::chrono::steady_clock;

  explicit Http2ResetBudget(Clock::time_point now = Clock::now()) : counted_(now) {}

  // One more reset at `now`; false when it is beyond what the client may cause.
  bool take(Clock::time_point now = Clock::now());

 private:
  double allowance_ = kHttp2ResetBurst;
  Clock::time_point counted_;  // when the allowance was last brought up to date
};

}  // namespace pellora_sync_server
