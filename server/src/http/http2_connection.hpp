#pragma once
// One HTTP/2 connection: the nghttp2 session, its streams and their deadlines,
// the read and write loops, and the answers its handler gives. nghttp2 tells
// its events through the callback glue (http2_callbacks.cpp).

#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <string_view>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>

#include "pellora_sync_server/server_limits.hpp"
#include "net/connection_control.hpp"
#include "net/deadline.hpp"
#include "http/http2_callbacks.hpp"
#include "http/http2_outbound_queue.hpp"
#include "http/http2_reset_budget.hpp"
#include "http/http2_stream_table.hpp"
#include "http/http_message.hpp"

namespace pellora_sync_server {

// What an nghttp2 call that failed leaves in the log.
void log_http2_failure(const Error& failure);

class Http2Connection : public std::enable_shared_from_this<Http2Connection> {
 public:
  Http2Connection(boost::asio::ip::tcp::socket socket, Handler handler, std::shared_ptr<ConnectionControl> control,
                  ServerLimits limits);

  // `received` holds the bytes read so far, the connection preface included.
  boost::asio::awaitable<void> run(boost::beast::flat_buffer received);

  // nghttp2's events, from the callback glue.
  void request_begins(std::int32_t stream_id);
  // False when the request's fields exceed the limit: nghttp2 resets the stream.
  bool request_field(std::int32_t stream_id, std::string_view name, std::string_view value);
  void request_complete(std::int32_t stream_id);
  void invalid_frame(std::int32_t stream_id);
  void reset_caused();  // the client reset a stream
  void stream_closed(std::int32_t stream_id, std::uint32_t error_code);
  void body_moved(std::uint64_t bytes) { control_->note_moved(bytes); }
  Http2OutboundQueue& outbound() { return outgoing_; }
  void file_frame_queued() { file_frame_queued_ = true; }

 private:
  using Clock = std::chrono::steady_clock;

  // The answers (http2_answers.cpp).
  void start_answer(std::int32_t stream_id);
  boost::asio::awaitable<void> answer(std::int32_t stream_id, Request request);
  void answered(std::int32_t stream_id, std::exception_ptr failure);
  void submit(std::int32_t stream_id, Response response, Method method);
  void count_reset();
  void go_away();
  void deadline_passed();
  void keep_deadlines();
  void terminate(std::uint32_t error_code);
  void end_at_once(const Error& failure);
  void wake() { wake_.cancel(); }

  // The loops (http2_loops.cpp).
  boost::asio::awaitable<void> read_loop();
  boost::asio::awaitable<void> write_loop();
  bool queue_frames();
  void file_body_sent(std::int32_t stream_id);

  boost::asio::ip::tcp::socket socket_;
  Handler handler_;
  std::shared_ptr<ConnectionControl> control_;
  ServerLimits limits_;
  boost::asio::steady_timer wake_;  // the write loop waits on it for frames to send
  boost::asio::steady_timer linger_poll_;
  Deadline write_deadline_;   // closes the socket when a write waits too long for the client
  Deadline stream_deadline_;  // the next deadline of a stream, or of the idle connection
  Http2SessionPtr session_;
  Http2StreamTable streams_;
  Http2ResetBudget resets_;
  Http2OutboundQueue outgoing_;
  bool reader_done_ = false;
  bool finished_ = false;
  bool calmed_down_ = false;        // ended for causing too many resets
  bool stopping_ = false;           // the server stops: GOAWAY sent
  bool file_frame_queued_ = false;  // a DATA frame with its payload from a file ends the batch
};

}  // namespace pellora_sync_server
