#include "http/http2_session.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <map>
#include <variant>
#include <vector>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <nghttp2/nghttp2.h>

#include "pellora_sync_server/logging.hpp"
#include "net/asio_waits.hpp"
#include "net/connection_limits.hpp"
#include "net/transfer_pace.hpp"
#include "http/http2_outbound_queue.hpp"
#include "http/response_head.hpp"
#include "http/socket_writes.hpp"

namespace pellora_sync_server {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using namespace asio::experimental::awaitable_operators;
using Clock = std::chrono::steady_clock;
constexpr std::uint64_t kWriteBatch = 256 * 1024;
// Stream resets a client may cause before the session ends: a burst, then a
// rate per second. Both its own resets and those the server sends for its
// protocol errors count. A client cancelling downloads now and then stays far
// below; a rapid reset flood ends its connection.
constexpr double kResetBurst = 200;
constexpr double kResetsPerSecond = 50;
// Frames the server owes as answers (PING and SETTINGS acknowledgements) that a
// client that does not read may pile up before the session ends.
constexpr std::size_t kMaxOutboundAcks = 1000;
constexpr std::size_t kMaxContinuations = 8;
// File bodies up to this size are copied into the frames they travel in.
constexpr std::uint64_t kCopiedBodyLimit = 64 * 1024;
// How often a closing connection looks whether the client has everything,
// where the system tells.
constexpr auto kLingerPoll = std::chrono::milliseconds(20);

// A response body handed to nghttp2 frame by frame: text is copied into the
// frames, a file stretch is left for the write loop to send without a copy.
struct BodySource {
  std::variant<SharedText, FileBody> body;
  std::uint64_t length = 0;
  std::uint64_t handed_out = 0;     // bytes given to DATA frames so far
  std::uint64_t frame_start = 0;    // where the last DATA frame's bytes begin
  TransferPace pace;  // whether the client takes the body's bytes at the pace
  // A file body's frames carry their payload from the file only as they are
  // written, so the body ends (END_STREAM) once the last of it went out whole;
  // a file found shorter before a frame is made resets the stream instead.
  bool sent_whole = false;  // the last stretch went out
  bool failed = false;      // the file came up short: the stream is reset
  bool deferred = false;    // waits for the last stretch to go out
};

// Whether a body's DATA payload is read from the file as the frames are written.
bool sent_from_file(const BodySource& body) {
  return std::holds_alternative<FileBody>(body.body) && body.length > kCopiedBodyLimit;
}

// Whether the file still has the body's first `length` bytes.
bool still_holds(const FileBody& file, std::uint64_t length) {
  std::error_code error;
  std::optional<std::uint64_t> size = file_size_now(*file.file, error);
  return size && *size >= file.offset + length;
}

// A request's handler while it runs; closing its stream cancels it.
struct HandlerRun {
  asio::cancellation_signal cancel;
  bool done = false;
};

struct Stream {
  Request request;
  std::size_t header_bytes = 0;
  Clock::time_point began = Clock::now();
  bool dispatched = false;
  bool reset = false;  // by the server: after a deadline, or for a protocol error
  std::shared_ptr<HandlerRun> handler;
  std::shared_ptr<BodySource> body;
};

nghttp2_nv header_pair(const std::string& name, const std::string& value) {
  return {reinterpret_cast<uint8_t*>(const_cast<char*>(name.data())),
          reinterpret_cast<uint8_t*>(const_cast<char*>(value.data())), name.size(), value.size(),
          NGHTTP2_NV_FLAG_NONE};
}

class Http2Connection : public std::enable_shared_from_this<Http2Connection> {
 public:
  Http2Connection(tcp::socket socket, Handler handler, std::shared_ptr<ConnectionControl> stop, ServerLimits limits)
      : socket_(std::move(socket)),
        handler_(std::move(handler)),
        stop_(std::move(stop)),
        limits_(limits),
        wake_(socket_.get_executor()),
        watchdog_(socket_.get_executor()),
        linger_(socket_.get_executor()) {
    nghttp2_option* options = nullptr;
    nghttp2_option_new(&options);
    nghttp2_option_set_max_outbound_ack(options, kMaxOutboundAcks);
    nghttp2_option_set_max_continuations(options, kMaxContinuations);
    nghttp2_session_callbacks* callbacks = nullptr;
    nghttp2_session_callbacks_new(&callbacks);
    nghttp2_session_callbacks_set_on_begin_headers_callback(callbacks, &Http2Connection::on_begin_headers);
    nghttp2_session_callbacks_set_on_header_callback(callbacks, &Http2Connection::on_header);
    nghttp2_session_callbacks_set_on_frame_recv_callback(callbacks, &Http2Connection::on_frame_recv);
    nghttp2_session_callbacks_set_on_invalid_frame_recv_callback(callbacks, &Http2Connection::on_invalid_frame_recv);
    nghttp2_session_callbacks_set_on_stream_close_callback(callbacks, &Http2Connection::on_stream_close);
    nghttp2_session_callbacks_set_send_data_callback(callbacks, &Http2Connection::send_data);
    nghttp2_session_server_new2(&session_, callbacks, this, options);
    nghttp2_session_callbacks_del(callbacks);
    nghttp2_option_del(options);
  }
  ~Http2Connection() { nghttp2_session_del(session_); }

  asio::awaitable<void> run(boost::beast::flat_buffer received) {
    auto keep = shared_from_this();
    nghttp2_settings_entry settings[] = {
        {NGHTTP2_SETTINGS_MAX_CONCURRENT_STREAMS, limits_.max_concurrent_streams},
        {NGHTTP2_SETTINGS_MAX_HEADER_LIST_SIZE, static_cast<uint32_t>(kHeaderLimit)},
    };
    nghttp2_submit_settings(session_, NGHTTP2_FLAG_NONE, settings, std::size(settings));
    stop_->set_idle(true);
    auto data = received.data();
    if (nghttp2_session_mem_recv(session_, static_cast<const uint8_t*>(data.data()), data.size()) >= 0) {
      stop_->on_request([this] { go_away(); });
      stop_->on_abort([this] {
        boost::system::error_code ignored;
        socket_.close(ignored);  // every loop ends on the closed socket
      });
      co_await (read_loop() && write_loop() && watchdog());
      stop_->on_request(nullptr);
      stop_->on_abort(nullptr);
    }
    finished_ = true;
    boost::system::error_code ignored;
    socket_.close(ignored);
  }

 private:
  static Http2Connection& self(void* user_data) { return *static_cast<Http2Connection*>(user_data); }

  static int on_begin_headers(nghttp2_session*, const nghttp2_frame* frame, void* user_data) {
    if (frame->hd.type == NGHTTP2_HEADERS && frame->headers.cat == NGHTTP2_HCAT_REQUEST) {
      self(user_data).stop_->set_idle(false);
      Stream& stream = self(user_data).streams_[frame->hd.stream_id];
      stream.request = new_request("HTTP/2.0", self(user_data).stop_);
    }
    return 0;
  }

  static int on_header(nghttp2_session*, const nghttp2_frame* frame, const uint8_t* name, size_t name_length,
                       const uint8_t* value, size_t value_length, uint8_t, void* user_data) {
    auto found = self(user_data).streams_.find(frame->hd.stream_id);
    if (found == self(user_data).streams_.end()) return 0;
    Stream& stream = found->second;
    // Counted as HPACK sizes a field (32 bytes beside name and value), which
    // also covers what keeping a field costs: many tiny fields can't take more
    // memory than a few large ones.
    stream.header_bytes += name_length + value_length + 32;
    if (stream.header_bytes > kHeaderLimit) return NGHTTP2_ERR_TEMPORAL_CALLBACK_FAILURE;
    add_request_field(stream.request, {reinterpret_cast<const char*>(name), name_length},
                      {reinterpret_cast<const char*>(value), value_length});
    return 0;
  }

  static int on_frame_recv(nghttp2_session*, const nghttp2_frame* frame, void* user_data) {
    if (frame->hd.type == NGHTTP2_RST_STREAM) self(user_data).count_reset();
    bool request_complete = (frame->hd.type == NGHTTP2_HEADERS || frame->hd.type == NGHTTP2_DATA) &&
                            (frame->hd.flags & NGHTTP2_FLAG_END_STREAM);
    if (request_complete) self(user_data).dispatch(frame->hd.stream_id);
    return 0;
  }

  // A frame that breaks the protocol on one stream: nghttp2 resets the stream.
  static int on_invalid_frame_recv(nghttp2_session*, const nghttp2_frame* frame, int, void* user_data) {
    if (frame->hd.stream_id == 0) return 0;  // the whole session ends anyway
    auto found = self(user_data).streams_.find(frame->hd.stream_id);
    if (found != self(user_data).streams_.end()) found->second.reset = true;
    self(user_data).count_reset();
    return 0;
  }

  void count_reset() {
    Clock::time_point now = Clock::now();
    reset_allowance_ = std::min(kResetBurst, reset_allowance_ + kResetsPerSecond *
                                                 std::chrono::duration<double>(now - reset_counted_).count());
    reset_counted_ = now;
    if (reset_allowance_ >= 1) {
      reset_allowance_ -= 1;
      return;
    }
    if (calmed_down_) return;
    calmed_down_ = true;
    nghttp2_session_terminate_session(session_, NGHTTP2_ENHANCE_YOUR_CALM);
    wake();
  }

  static int on_stream_close(nghttp2_session*, int32_t stream_id, uint32_t error_code, void* user_data) {
    auto found = self(user_data).streams_.find(stream_id);
    if (found == self(user_data).streams_.end()) return 0;
    // Closed without an error once the whole body went out: the file arrived.
    const auto& body = found->second.body;
    if (body && error_code == NGHTTP2_NO_ERROR && body->handed_out == body->length) {
      if (const auto* file = std::get_if<FileBody>(&body->body); file && file->transfer) file->transfer->completed();
    }
    if (auto handler = found->second.handler) {
      // Posted: the handler may not have reached its first wait yet, and a
      // cancellation must find it inside.
      asio::post(self(user_data).socket_.get_executor(), [handler] {
        if (!handler->done) handler->cancel.emit(asio::cancellation_type::terminal);
      });
    }
    self(user_data).streams_.erase(found);
    if (self(user_data).streams_.empty()) self(user_data).stop_->set_idle(true);
    return 0;
  }

  static ssize_t read_body(nghttp2_session*, int32_t, uint8_t* buffer, size_t length, uint32_t* flags,
                           nghttp2_data_source* source, void* user_data) {
    auto& body = *static_cast<BodySource*>(source->ptr);
    if (body.failed) return NGHTTP2_ERR_TEMPORAL_CALLBACK_FAILURE;
    std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(length, body.length - body.handed_out));
    if (count == 0 && sent_from_file(body) && !body.sent_whole) {
      body.deferred = true;
      return NGHTTP2_ERR_DEFERRED;
    }
    if (const auto* text = std::get_if<SharedText>(&body.body)) {
      std::memcpy(buffer, (*text)->data() + body.handed_out, count);
    } else {
      const FileBody& file = std::get<FileBody>(body.body);
      if (sent_from_file(body) && !still_holds(file, body.handed_out + count)) {
        // Nothing of the frame exists yet: nghttp2 resets this stream alone.
        server_log().error("failed to read file: file got shorter while being sent");
        body.failed = true;
        return NGHTTP2_ERR_TEMPORAL_CALLBACK_FAILURE;
      }
      *flags |= NGHTTP2_DATA_FLAG_NO_COPY;
      if (file.transfer) file.transfer->sent(count);
    }
    body.frame_start = body.handed_out;
    body.handed_out += count;
    if (count > 0) {
      body.pace.moved(count);
      self(user_data).stop_->note_moved(count);
    }
    if (body.handed_out == body.length && (!sent_from_file(body) || body.sent_whole)) *flags |= NGHTTP2_DATA_FLAG_EOF;
    return static_cast<ssize_t>(count);
  }

  // A DATA frame of a file body: its header now, its payload from the file.
  // A small file's payload is read in with the header, so many small answers
  // leave in one write; a larger file's payload goes from the file to the
  // socket without a copy.
  static int send_data(nghttp2_session*, nghttp2_frame* frame, const uint8_t* frame_head, size_t length,
                       nghttp2_data_source* source, void* user_data) {
    Http2Connection& connection = self(user_data);
    auto& body = *static_cast<BodySource*>(source->ptr);
    const FileBody& file = std::get<FileBody>(body.body);
    const std::uint64_t offset = file.offset + body.frame_start;
    Http2OutboundQueue& out = connection.outgoing_;
    const std::uint64_t queued_before = out.size();
    out.add_bytes(frame_head, 9);
    if (frame->data.padlen > 0) {
      const auto pad_length = static_cast<uint8_t>(frame->data.padlen - 1);
      out.add_bytes(&pad_length, 1);
    }
    if (body.length <= kCopiedBodyLimit) {
      std::span<uint8_t> into = out.add_space(length);
      std::error_code error;
      std::size_t count = read_at(*file.file, offset, {reinterpret_cast<char*>(into.data()), length}, error);
      if (error || count < length) {
        // Nothing of the frame has gone out: it is taken back, and nghttp2
        // resets this stream alone.
        out.cut_back_to(queued_before);
        server_log().error("failed to read file: {}", error ? error.message() : "file got shorter while being sent");
        body.failed = true;
        return NGHTTP2_ERR_TEMPORAL_CALLBACK_FAILURE;
      }
    } else {
      out.add_file(file.file, offset, length, frame->hd.stream_id, body.frame_start + length == body.length);
    }
    if (frame->data.padlen > 1) {
      std::span<uint8_t> padding = out.add_space(frame->data.padlen - 1);
      std::fill(padding.begin(), padding.end(), 0);
    }
    if (body.length <= kCopiedBodyLimit) return 0;
    // The frame goes out before the next is made, so the file was found whole
    // (read_body) just before its bytes are sent.
    connection.file_frame_queued_ = true;
    return NGHTTP2_ERR_PAUSE;
  }

  // The handler starts once the frames received with the request are handled:
  // a stream that the next frames reset, by the client or for its protocol
  // error, costs no handler and no blocking work.
  void dispatch(int32_t stream_id) {
    auto found = streams_.find(stream_id);
    if (found == streams_.end() || found->second.dispatched) return;
    found->second.dispatched = true;
    asio::post(socket_.get_executor(), [self = shared_from_this(), stream_id] { self->start_answer(stream_id); });
  }

  void start_answer(int32_t stream_id) {
    auto found = streams_.find(stream_id);
    if (found == streams_.end() || found->second.reset || calmed_down_ || finished_) return;
    stop_->begin_work();
    auto handler = std::make_shared<HandlerRun>();
    found->second.handler = handler;
    asio::co_spawn(socket_.get_executor(), answer(stream_id, found->second.request),
                   asio::bind_cancellation_slot(handler->cancel.slot(), [self = shared_from_this(), stream_id, handler](
                                                                            std::exception_ptr failure) {
                     handler->done = true;
                     self->stop_->end_work();
                     self->answered(stream_id, failure);
                   }));
  }

  // The handler chain answers a failing handler itself (500); a failure that
  // escapes it ends the connection, as it ends an HTTP/1.1 one. A stream that
  // is gone ended its handler on purpose.
  void answered(int32_t stream_id, std::exception_ptr failure) {
    if (!failure || finished_ || !streams_.contains(stream_id)) return;
    server_log().error("connection ended by an unexpected failure");
    nghttp2_session_terminate_session(session_, NGHTTP2_INTERNAL_ERROR);
    wake();
  }

  asio::awaitable<void> answer(int32_t stream_id, Request request) {
    auto keep = shared_from_this();
    const Method method = request.method;
    Response response = co_await handler_(std::move(request));
    if (finished_ || !streams_.contains(stream_id)) co_return;
    submit(stream_id, std::move(response), method);
    wake();
  }

  void submit(int32_t stream_id, Response response, Method method) {
    ResponseHead head = make_response_head(response, method);
    const std::string status_name = ":status";
    const std::string status = std::to_string(head.status);
    std::vector<nghttp2_nv> fields{header_pair(status_name, status)};
    for (const auto& [name, value] : head.headers) fields.push_back(header_pair(name, value));
    if (!head.has_body) {
      nghttp2_submit_response(session_, stream_id, fields.data(), fields.size(), nullptr);
      return;
    }
    auto body = std::make_shared<BodySource>();
    body->pace = TransferPace(pace_rule(limits_));
    body->length = body_length(response);
    if (auto* text = std::get_if<std::string>(&response.body)) {
      body->body = std::make_shared<const std::string>(std::move(*text));
    } else if (auto* shared = std::get_if<SharedText>(&response.body)) {
      body->body = std::move(*shared);
    } else {
      body->body = std::get<FileBody>(std::move(response.body));
    }
    streams_[stream_id].body = body;
    nghttp2_data_provider provider{};
    provider.source.ptr = body.get();
    provider.read_callback = &Http2Connection::read_body;
    nghttp2_submit_response(session_, stream_id, fields.data(), fields.size(), &provider);
  }

  void go_away() {
    if (finished_) return;
    stopping_ = true;
    nghttp2_submit_goaway(session_, NGHTTP2_FLAG_NONE, nghttp2_session_get_last_proc_stream_id(session_),
                          NGHTTP2_NO_ERROR, nullptr, 0);
    wake();
    watchdog_.cancel();  // a stopping connection's streams are held to a shorter deadline
  }

  void wake() { wake_.cancel(); }

  // A read error or a protocol error closes the socket, which also ends a write
  // the client does not take.
  asio::awaitable<void> read_loop() {
    std::array<uint8_t, 16384> buffer;
    while (true) {
      auto [error, count] = co_await socket_.async_read_some(asio::buffer(buffer), kNoThrow);
      if (error) break;
      if (finished_) continue;  // after the last frame the client's bytes are only drained (see linger)
      if (nghttp2_session_mem_recv(session_, buffer.data(), count) < 0) break;
      wake();
    }
    reader_done_ = true;
    boost::system::error_code ignored;
    socket_.close(ignored);
    wake();
    watchdog_.cancel();
    linger_.cancel();
  }

  // Enforces the deadlines: idle since the last stream ended, a request that
  // does not complete, a response whose client takes nothing of it at the pace
  // (one waiting for the client's window too: a vanished client never opens
  // it). A stopping server's streams get twice the pace window, so a client
  // that is gone can't hold up a stop. A write that does not progress ends
  // itself (see send_queued).
  asio::awaitable<void> watchdog() {
    auto tick = std::min({limits_.idle_timeout, limits_.request_timeout, limits_.send_timeout, limits_.pace_window}) / 4;
    while (!finished_ && !reader_done_) {
      watchdog_.expires_after(std::max(tick, std::chrono::milliseconds(10)));
      co_await watchdog_.async_wait(kNoThrow);
      if (finished_ || reader_done_) break;
      Clock::time_point now = Clock::now();
      if (streams_.empty() && stop_->idle() &&
          now - Clock::time_point(Clock::duration(stop_->last_progress())) >= limits_.idle_timeout) {
        nghttp2_session_terminate_session(session_, NGHTTP2_NO_ERROR);
        wake();
        continue;
      }
      for (auto& [stream_id, stream] : streams_) {
        bool request_late = !stream.dispatched && now - stream.began >= limits_.request_timeout;
        const auto allowed = stopping_ ? 2 * pace_rule(limits_).window : limits_.send_timeout;
        bool stalled = stream.body && now - stream.body->pace.last_progress() >= allowed;
        if (stream.reset || !(request_late || stalled)) continue;
        stream.reset = true;
        nghttp2_submit_rst_stream(session_, NGHTTP2_FLAG_NONE, stream_id, NGHTTP2_CANCEL);
        wake();
      }
    }
  }

  // The last stretch of a file body went out whole: its END_STREAM may follow.
  void file_body_sent(std::int32_t stream_id) {
    auto found = streams_.find(stream_id);
    if (found == streams_.end() || !found->second.body) return;
    BodySource& body = *found->second.body;
    body.sent_whole = true;
    if (std::exchange(body.deferred, false)) nghttp2_session_resume_data(session_, stream_id);
  }

  // Serialises frames until a batch is queued; false when the session failed.
  bool queue_frames() {
    while (outgoing_.size() < kWriteBatch) {
      const std::uint64_t before = outgoing_.size();
      const uint8_t* data = nullptr;
      ssize_t count = nghttp2_session_mem_send(session_, &data);
      if (count < 0) return false;
      if (count > 0) outgoing_.add_bytes(data, static_cast<std::size_t>(count));
      if (std::exchange(file_frame_queued_, false)) break;  // sent first, see send_data
      if (outgoing_.size() == before) break;  // nothing more to send now
    }
    return true;
  }

  // Sends until nothing is left to send, then ends the connection without
  // losing its last frames. A failed send (the connection broke, the client
  // took nothing for the send timeout, a file could not be read) leaves a frame
  // unfinished: the connection ends at once.
  asio::awaitable<void> write_loop() {
    auto file_sent = [this](std::int32_t stream_id) { file_body_sent(stream_id); };
    bool sent_all = true;
    while (queue_frames()) {
      if (!outgoing_.empty()) {
        if (!co_await outgoing_.send(socket_, limits_.send_timeout, file_sent)) {
          sent_all = false;
          break;
        }
        continue;
      }
      if (reader_done_ || (!nghttp2_session_want_read(session_) && !nghttp2_session_want_write(session_))) break;
      wake_.expires_at(asio::steady_timer::time_point::max());
      co_await wake_.async_wait(kNoThrow);
    }
    finished_ = true;
    watchdog_.cancel();
    if (sent_all) co_await linger();
    boost::system::error_code ignored;
    socket_.close(ignored);
  }

  // Closing a socket that holds unread bytes from the client (its window
  // updates keep coming while it reads) makes the system reset the connection
  // and drop what is still queued for it. So the sending side is shut, the read
  // loop drains the client's bytes, and the socket is closed once the client
  // has closed its side (the read loop ends and wakes this wait), has
  // acknowledged everything where the system tells (Linux), or the send timeout
  // has passed. Where the system can't tell (Windows), only the client's end or
  // the timeout ends the wait.
  asio::awaitable<void> linger() {
    boost::system::error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_send, ignored);
    const Clock::time_point give_up = Clock::now() + (stopping_ ? 2 * pace_rule(limits_).window : limits_.send_timeout);
    while (!reader_done_ && Clock::now() < give_up) {
      std::optional<std::size_t> unacknowledged = unacknowledged_bytes(socket_);
      if (unacknowledged == 0u) break;
      linger_.expires_at(unacknowledged ? std::min(Clock::now() + kLingerPoll, give_up) : give_up);
      co_await linger_.async_wait(kNoThrow);
    }
  }

  tcp::socket socket_;
  Handler handler_;
  std::shared_ptr<ConnectionControl> stop_;
  ServerLimits limits_;
  asio::steady_timer wake_;
  asio::steady_timer watchdog_;
  asio::steady_timer linger_;
  nghttp2_session* session_ = nullptr;
  std::map<int32_t, Stream> streams_;
  Http2OutboundQueue outgoing_;
  bool reader_done_ = false;
  bool finished_ = false;
  double reset_allowance_ = kResetBurst;
  Clock::time_point reset_counted_ = Clock::now();
  bool calmed_down_ = false;  // ended for causing too many resets
  bool stopping_ = false;     // the server stops: GOAWAY sent
  bool file_frame_queued_ = false;  // a DATA frame with its payload from a file ends the batch
};

}  // namespace

asio::awaitable<void> serve_http2(tcp::socket socket, boost::beast::flat_buffer received, Handler handler,
                                  std::shared_ptr<ConnectionControl> stop, ServerLimits limits) {
  auto connection = std::make_shared<Http2Connection>(std::move(socket), std::move(handler), std::move(stop), limits);
  co_await connection->run(std::move(received));
}

}  // namespace pellora_sync_server
