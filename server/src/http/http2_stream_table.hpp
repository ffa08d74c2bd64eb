#pragma once
// The open streams of an HTTP/2 session, and the deadlines each is held to: a
// request must be complete within the request timeout from its HEADERS, and a
// response's client must take its bytes at the pace (one waiting for the
// client's window too: a vanished client never opens it). A stopping server's
// streams get twice the pace window, so a client that is gone can't hold up a
// stop.

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include <boost/asio/cancellation_signal.hpp>

#include "pellora_sync_server/server_limits.hpp"
#include "http/http2_body_frames.hpp"
#include "http/http_message.hpp"

namespace pellora_sync_server {

// A request's handler while it runs; closing its stream cancels it.
struct HandlerRun {
  boost::asio::cancellation_signal cancel;
  bool done = false;
};

struct Http2Stream {
  using Clock = std::chrono::steady_clock;
  Request request;
  std::size_t header_bytes = 0;
  Clock::time_point began = Clock::now();
  bool dispatched = false;
  bool reset = false;  // by the server: after a deadline, or for a protocol error
  std::shared_ptr<HandlerRun> handler;
  std::shared_ptr<BodySource> body;
};

// Streams whose deadline passed, and when the next deadline of those left
// passes (never: time_point::max()).
struct StreamSweep {
  std::vector<std::int32_t> overdue;
  Http2Stream::Clock::time_point next = Http2Stream::Clock::time_point::max();
};

class Http2StreamTable {
 public:
  using Clock = Http2Stream::Clock;

  Http2Stream& open(std::int32_t id) { return streams_[id]; }
  // None when the stream is not open (closed, or never seen).
  Http2Stream* find(std::int32_t id);
  void close(std::int32_t id) { streams_.erase(id); }
  bool contains(std::int32_t id) const { return streams_.contains(id); }
  bool empty() const { return streams_.empty(); }

  // When the stream's deadline passes; never for one already reset or whose
  // handler runs.
  static Clock::time_point deadline(const Http2Stream& stream, const ServerLimits& limits, bool stopping);
  // Marks the streams whose deadline passed at `now` as reset, for the caller
  // to reset them.
  StreamSweep sweep(Clock::time_point now, const ServerLimits& limits, bool stopping);

 private:
  std::map<std::int32_t, Http2Stream> streams_;
};

}  // namespace pellora_sync_server
