/*
 * Tops up the allowance for the time since the last call, capped at the burst, then spends one
 * whole token.
 */
#include "http/http2_reset_budget.hpp"

#include <algorithm>

namespace pellora_sync_server {

bool Http2ResetBudget::take(Clock::time_point now) {
  const double earned = kHttp2ResetsPerSecond * std::chrono::duration<double>(now - counted_).count();
  allowance_ = std::min(kHttp2ResetBurst, allowance_ + earned);
  counted_ = now;
  // A refused call keeps its fraction: 0.7 stays and grows until it reaches 1.
  if (allowance_ < 1) return false;
  allowance_ -= 1;
  return true;
}

}  // namespace pellora_sync_server
