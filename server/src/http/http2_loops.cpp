// The read and write loops of an HTTP/2 connection.
#include <array>
#include <utility>

#include <boost/asio/buffer.hpp>

#include "pellora_sync_server/logging.hpp"
#include "net/asio_waits.hpp"
#include "net/transfer_pace.hpp"
#include "http/http2_connection.hpp"
#include "http/http2_linger.hpp"

namespace pellora_sync_server {

namespace asio = boost::asio;

// A read error or a protocol error closes the socket, which also ends a write
// the client does not take.
asio::awaitable<void> Http2Connection::read_loop() {
  std::array<uint8_t, 16384> buffer;
  while (true) {
    auto [error, count] = co_await socket_.async_read_some(asio::buffer(buffer), kNoThrow);
    if (error) break;
    if (finished_) continue;  // after the last frame the client's bytes are only drained (see linger)
    if (nghttp2_session_mem_recv(session_.get(), buffer.data(), count) < 0) break;
    wake();
  }
  reader_done_ = true;
  boost::system::error_code ignored;
  socket_.close(ignored);
  wake();
  stream_deadline_.expires_never();
  linger_poll_.cancel();
}

// The last stretch of a file body went out whole: its END_STREAM may follow.
void Http2Connection::file_body_sent(std::int32_t stream_id) {
  Http2Stream* stream = streams_.find(stream_id);
  if (!stream || !stream->body) return;
  BodySource& body = *stream->body;
  body.sent_whole = true;
  if (!std::exchange(body.deferred, false)) return;
  Status resumed = http2_status(nghttp2_session_resume_data(session_.get(), stream_id),
                                "failed to finish an HTTP/2 answer");
  if (!resumed) end_at_once(resumed.error());
}

// Serialises frames until a batch is queued; false when the session failed.
bool Http2Connection::queue_frames() {
  while (outgoing_.size() < kHttp2WriteBatch) {
    const std::uint64_t before = outgoing_.size();
    const uint8_t* data = nullptr;
    ssize_t count = nghttp2_session_mem_send(session_.get(), &data);
    if (count < 0) return false;
    if (count > 0) outgoing_.add_bytes(data, static_cast<std::size_t>(count));
    if (std::exchange(file_frame_queued_, false)) break;  // sent first, see queue_file_frame
    if (outgoing_.size() == before) break;  // nothing more to send now
  }
  return true;
}

// Sends until nothing is left to send, then ends the connection without
// losing its last frames. A failed send (the connection broke, the client
// took nothing for the send timeout, a file could not be read) leaves a frame
// unfinished: the connection ends at once.
asio::awaitable<void> Http2Connection::write_loop() {
  auto file_sent = [this](std::int32_t stream_id) { file_body_sent(stream_id); };
  bool sent_all = true;
  while (queue_frames()) {
    if (!outgoing_.empty()) {
      if (!co_await outgoing_.send(socket_, write_deadline_, limits_.send_timeout, file_sent)) {
        sent_all = false;
        break;
      }
      continue;
    }
    if (reader_done_ || (!nghttp2_session_want_read(session_.get()) && !nghttp2_session_want_write(session_.get()))) {
      break;
    }
    wake_.expires_at(asio::steady_timer::time_point::max());
    co_await wake_.async_wait(kNoThrow);
  }
  finished_ = true;
  stream_deadline_.expires_never();
  if (sent_all) {
    const auto allowed = stopping_ ? 2 * pace_rule(limits_).window : limits_.send_timeout;
    co_await linger(socket_, linger_poll_, Clock::now() + allowed, reader_done_);
  }
  boost::system::error_code ignored;
  socket_.close(ignored);
}

}  // namespace pellora_sync_server
