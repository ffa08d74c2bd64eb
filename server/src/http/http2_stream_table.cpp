/*
 * Turns a stream's state into a single deadline and checks the whole table against the clock. A
 * sweep only marks overdue streams and lists their ids; they stay in the table until close()
 * erases them.
 */
#include "http/http2_stream_table.hpp"

#include <algorithm>

namespace pellora_sync_server {

Http2Stream* Http2StreamTable::find(std::int32_t id) {
  auto found = streams_.find(id);
  return found == streams_.end() ? nullptr : &found->second;
}

Http2StreamTable::Clock::time_point Http2StreamTable::deadline(const Http2Stream& stream, const ServerLimits& limits,
                                                              bool stopping) {
  if (stream.reset) return Clock::time_point::max();
  if (!stream.dispatched) return stream.began + limits.request_timeout;
  if (!stream.body) return Clock::time_point::max();
  const auto allowed = stopping ? 2 * pace_rule(limits).window : limits.send_timeout;
  return stream.body->pace.last_progress() + allowed;
}

StreamSweep Http2StreamTable::sweep(Clock::time_point now, const ServerLimits& limits, bool stopping) {
  StreamSweep result;
  for (auto& [id, stream] : streams_) {
    Clock::time_point passes = deadline(stream, limits, stopping);
    if (passes > now) {
      result.next = std::min(result.next, passes);
      continue;
    }
    // From here on deadline() answers max() for this stream, so a later sweep neither lists it
    // twice nor lets it pull `next` forward.
    stream.reset = true;
    result.overdue.push_back(id);
  }
  return result;
}

}  // namespace pellora_sync_server
