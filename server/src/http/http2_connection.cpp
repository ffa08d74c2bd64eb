#include "http/http2_connection.hpp"

#include <iterator>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/post.hpp>

#include "pellora_sync_server/logging.hpp"
#include "net/transfer_pace.hpp"

namespace pellora_sync_server {

namespace asio = boost::asio;

Http2Connection::Http2Connection(asio::ip::tcp::socket socket, Handler handler,
                                 std::shared_ptr<ConnectionControl> control, ServerLimits limits)
    : socket_(std::move(socket)),
      handler_(std::move(handler)),
      control_(std::move(control)),
      limits_(limits),
      wake_(socket_.get_executor()),
      linger_poll_(socket_.get_executor()),
      write_deadline_(socket_),
      stream_deadline_(socket_.get_executor(), [this] { deadline_passed(); }) {}

asio::awaitable<void> Http2Connection::run(boost::beast::flat_buffer received) {
  using namespace asio::experimental::awaitable_operators;
  auto keep = shared_from_this();
  control_->set_idle(true);
  Result<Http2SessionPtr> session = new_server_session(*this);
  Status started = session ? Status(Done{}) : Status(session.error());
  if (started) {
    session_ = std::move(session).value();
    nghttp2_settings_entry settings[] = {
        {NGHTTP2_SETTINGS_MAX_CONCURRENT_STREAMS, limits_.max_concurrent_streams},
        {NGHTTP2_SETTINGS_MAX_HEADER_LIST_SIZE, static_cast<uint32_t>(kHeaderLimit)},
    };
    started = http2_status(nghttp2_submit_settings(session_.get(), NGHTTP2_FLAG_NONE, settings, std::size(settings)),
                           "failed to start an HTTP/2 session");
  }
  if (!started) log_http2_failure(started.error());
  auto data = received.data();
  if (started &&
      nghttp2_session_mem_recv(session_.get(), static_cast<const uint8_t*>(data.data()), data.size()) >= 0) {
    keep_deadlines();
    control_->on_request([this] { go_away(); });
    control_->on_abort([this] {
      boost::system::error_code ignored;
      socket_.close(ignored);  // every loop ends on the closed socket
    });
    co_await (read_loop() && write_loop());
    control_->on_request(nullptr);
    control_->on_abort(nullptr);
  }
  finished_ = true;
  stream_deadline_.expires_never();
  boost::system::error_code ignored;
  socket_.close(ignored);
}

void Http2Connection::request_begins(std::int32_t stream_id) {
  control_->set_idle(false);
  Http2Stream& stream = streams_.open(stream_id);
  stream.request = new_request("HTTP/2.0", control_);
  stream_deadline_.expires_by(Http2StreamTable::deadline(stream, limits_, stopping_));
}

bool Http2Connection::request_field(std::int32_t stream_id, std::string_view name, std::string_view value) {
  Http2Stream* stream = streams_.find(stream_id);
  if (!stream) return true;
  // Counted as HPACK sizes a field (32 bytes beside name and value), which
  // also covers what keeping a field costs: many tiny fields can't take more
  // memory than a few large ones.
  stream->header_bytes += name.size() + value.size() + 32;
  if (stream->header_bytes > kHeaderLimit) return false;
  add_request_field(stream->request, name, value);
  return true;
}

// The handler starts once the frames received with the request are handled:
// a stream that the next frames reset, by the client or for its protocol
// error, costs no handler and no blocking work.
void Http2Connection::request_complete(std::int32_t stream_id) {
  Http2Stream* stream = streams_.find(stream_id);
  if (!stream || stream->dispatched) return;
  stream->dispatched = true;
  asio::post(socket_.get_executor(), [self = shared_from_this(), stream_id] { self->start_answer(stream_id); });
}

void Http2Connection::invalid_frame(std::int32_t stream_id) {
  if (Http2Stream* stream = streams_.find(stream_id)) stream->reset = true;
  count_reset();
}

void Http2Connection::reset_caused() { count_reset(); }

void Http2Connection::stream_closed(std::int32_t stream_id, std::uint32_t error_code) {
  Http2Stream* stream = streams_.find(stream_id);
  if (!stream) return;
  // Closed without an error once the whole body went out: the file arrived.
  const auto& body = stream->body;
  if (body && error_code == NGHTTP2_NO_ERROR && body->handed_out == body->length) {
    if (const auto* file = std::get_if<FileBody>(&body->body); file && file->transfer) file->transfer->completed();
  }
  if (auto handler = stream->handler) {
    // Posted: the handler may not have reached its first wait yet, and a
    // cancellation must find it inside.
    asio::post(socket_.get_executor(), [handler] {
      if (!handler->done) handler->cancel.emit(asio::cancellation_type::terminal);
    });
  }
  streams_.close(stream_id);
  if (streams_.empty()) {
    control_->set_idle(true);
    keep_deadlines();
  }
}

void Http2Connection::count_reset() {
  if (resets_.take() || calmed_down_) return;
  calmed_down_ = true;
  terminate(NGHTTP2_ENHANCE_YOUR_CALM);
}

void Http2Connection::go_away() {
  if (finished_) return;
  stopping_ = true;
  Status sent = http2_status(nghttp2_submit_goaway(session_.get(), NGHTTP2_FLAG_NONE,
                                                   nghttp2_session_get_last_proc_stream_id(session_.get()),
                                                   NGHTTP2_NO_ERROR, nullptr, 0),
                             "failed to end an HTTP/2 session");
  if (!sent) return end_at_once(sent.error());
  wake();
  deadline_passed();  // a stopping connection's streams are held to a shorter deadline
}

// Resets the streams whose deadline passed, and ends the connection once idle
// for the idle timeout since its last stream ended.
void Http2Connection::deadline_passed() {
  if (finished_ || reader_done_) return;
  const Clock::time_point now = Clock::now();
  StreamSweep sweep = streams_.sweep(now, limits_, stopping_);
  for (std::int32_t stream_id : sweep.overdue) {
    Status reset = http2_status(nghttp2_submit_rst_stream(session_.get(), NGHTTP2_FLAG_NONE, stream_id,
                                                          NGHTTP2_CANCEL),
                                "failed to reset an HTTP/2 stream");
    if (!reset) return end_at_once(reset.error());
    wake();
  }
  stream_deadline_.expires_at(sweep.next);
  keep_deadlines();
}

// The idle deadline, when the connection has no stream; streams set theirs as
// they open and answer.
void Http2Connection::keep_deadlines() {
  if (!streams_.empty() || !control_->idle()) return;
  const Clock::time_point idle_since{Clock::duration(control_->last_progress())};
  if (Clock::now() - idle_since >= limits_.idle_timeout) return terminate(NGHTTP2_NO_ERROR);
  stream_deadline_.expires_by(idle_since + limits_.idle_timeout);
}

void Http2Connection::terminate(std::uint32_t error_code) {
  Status ended = http2_status(nghttp2_session_terminate_session(session_.get(), error_code),
                              "failed to end an HTTP/2 session");
  if (!ended) return end_at_once(ended.error());
  wake();
}

// nghttp2 could not do what the session needs: the connection ends without
// its last frames.
void Http2Connection::end_at_once(const Error& failure) {
  log_http2_failure(failure);
  boost::system::error_code ignored;
  socket_.close(ignored);  // every loop ends on the closed socket
  wake();
}

void log_http2_failure(const Error& failure) { server_log().error("{}: {}", failure.message, failure.cause); }

}  // namespace pellora_sync_server
