/*
 * Serves HTTP/2 on one connection: nghttp2 handles the protocol, this code moves the bytes. The
 * read loop feeds the session, whose callbacks collect headers and start a handler once a request
 * is complete. The response is submitted to the session, and the write loop sends what the session
 * produces, pulling body bytes as it goes. Code that queues output outside the write loop calls
 * wake() afterwards, or the output would wait. A watchdog enforces the deadlines. Session and
 * stream map have no lock, so everything touching them must run on the socket's executor.
 */
#include "server/http2_session.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <map>
#include <optional>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <nghttp2/nghttp2.h>

#include "pellora_sync_server/logging.hpp"
#include "server/body_reader.hpp"
#include "server/connection_limits.hpp"

namespace pellora_sync_server {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using namespace asio::experimental::awaitable_operators;
using Clock = std::chrono::steady_clock;
// Makes a cancelled timer or a closed socket an ordinary result instead of an exception that would
// end the loops.
constexpr auto kNoThrow = asio::as_tuple(asio::use_awaitable);
// Output gathered for one write; the last piece added may carry a batch past this size.
constexpr std::size_t kWriteBatch = 64 * 1024;
// Streams a client may reset before the session ends: a burst, then a rate per
// second. A client cancelling downloads now and then stays far below; a rapid
// reset flood ends its connection.
constexpr std::uint64_t kResetBurst = 200;
constexpr std::uint64_t kResetsPerSecond = 50;
// Frames the server owes as answers (PING and SETTINGS acknowledgements) that a
// client that does not read may pile up before the session ends.
constexpr std::size_t kMaxOutboundAcks = 1000;
// CONTINUATION frames accepted after one HEADERS frame, which bounds a header block sent in many
// small parts.
constexpr std::size_t kMaxContinuations = 8;

// A response body handed to nghttp2 piece by piece. File bodies are read one
// chunk ahead on the blocking pool while nghttp2 waits (deferred data).
struct BodySource {
  SharedText text;            // a text body, sent from where it is
  std::vector<char> current;  // file bytes ready to go
  std::size_t position = 0;   // next byte of `ready()` to hand out
  std::vector<char> spare;    // filled on the blocking pool
  std::optional<FileBody> file;
  std::uint64_t file_read = 0;  // file bytes read so far
  // a chunk is on its way; keeps fill() from starting a second read
  bool reading = false;
  bool failed = false;

  Clock::time_point progress = Clock::now();  // when the client last took bytes

  std::string_view ready() const { return text ? std::string_view(*text) : std::string_view(current.data(), current.size()); }
  std::size_t available() const { return ready().size() - position; }
  // Stays false while the last chunk is being read, since file_read moves only when the chunk has
  // arrived.
  bool exhausted() const { return available() == 0 && (!file || file_read == file->length); }
};

// A request's handler while it runs; closing its stream cancels it.
struct HandlerRun {
  asio::cancellation_signal cancel;
  // set when the handler ends, so a cancellation posted earlier does nothing
  bool done = false;
};

// One request and its response, from the first header until nghttp2 closes the stream. Coroutines
// working for it may outlive it, so they hold their own references to what they use.
struct Stream {
  Request request;
  // names and values together, checked against kHeaderLimit
  std::size_t header_bytes = 0;
  // start of the request deadline, which applies until dispatch
  Clock::time_point began = Clock::now();
  bool dispatched = false;
  bool reset = false;  // by the server, after a deadline
  std::shared_ptr<HandlerRun> handler;
  std::shared_ptr<BodySource> body;
};

// Points at both strings without copying them. nghttp2 copies them when the response is submitted,
// so they must live until then; a temporary must not be passed.
nghttp2_nv header_pair(const std::string& name, const std::string& value) {
  return {reinterpret_cast<uint8_t*>(const_cast<char*>(name.data())),
          reinterpret_cast<uint8_t*>(const_cast<char*>(value.data())), name.size(), value.size(),
          NGHTTP2_NV_FLAG_NONE};
}

class Http2Connection : public std::enable_shared_from_this<Http2Connection> {
 public:
  Http2Connection(tcp::socket socket, Handler handler, std::shared_ptr<GracefulStop> stop, ServerLimits limits)
      : socket_(std::move(socket)),
        handler_(std::move(handler)),
        stop_(std::move(stop)),
        limits_(limits),
        wake_(socket_.get_executor()),
        watchdog_(socket_.get_executor()) {
    nghttp2_option* options = nullptr;
    nghttp2_option_new(&options);
    nghttp2_option_set_stream_reset_rate_limit(options, kResetBurst, kResetsPerSecond);
    nghttp2_option_set_max_outbound_ack(options, kMaxOutboundAcks);
    nghttp2_option_set_max_continuations(options, kMaxContinuations);
    nghttp2_session_callbacks* callbacks = nullptr;
    nghttp2_session_callbacks_new(&callbacks);
    nghttp2_session_callbacks_set_on_begin_headers_callback(callbacks, &Http2Connection::on_begin_headers);
    nghttp2_session_callbacks_set_on_header_callback(callbacks, &Http2Connection::on_header);
    nghttp2_session_callbacks_set_on_frame_recv_callback(callbacks, &Http2Connection::on_frame_recv);
    nghttp2_session_callbacks_set_on_stream_close_callback(callbacks, &Http2Connection::on_stream_close);
    // The session hands `this` back to the callbacks as user_data. It keeps its own copies of the
    // callbacks and options, so both can be freed right after.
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
    // Bytes that were read before the session existed go in first. If nghttp2 rejects them, the
    // loops never start.
    auto data = received.data();
    if (nghttp2_session_mem_recv(session_, static_cast<const uint8_t*>(data.data()), data.size()) >= 0) {
      // Installed once the session can take a GOAWAY, because the hook runs at once if a stop
      // already came. It does not keep the connection alive, so it is removed after the loops.
      stop_->on_request([this] { go_away(); });
      // Resumes when all three have ended, so each must be able to end the others: a closed or
      // shut down socket fails the pending read, and cancelling a timer wakes the loop waiting on
      // it.
      co_await (read_loop() && write_loop() && watchdog());
      stop_->on_request(nullptr);
    }
    // Handlers may still be running with their own reference to the connection; this tells them to
    // leave the session alone.
    finished_ = true;
    boost::system::error_code ignored;
    socket_.close(ignored);
  }

 private:
  static Http2Connection& self(void* user_data) { return *static_cast<Http2Connection*>(user_data); }

  static int on_begin_headers(nghttp2_session*, const nghttp2_frame* frame, void* user_data) {
    // Trailers come through this callback too, under another category, and must not count as a new
    // request.
    if (frame->hd.type == NGHTTP2_HEADERS && frame->headers.cat == NGHTTP2_HCAT_REQUEST) {
      self(user_data).stop_->set_idle(false);
      Stream& stream = self(user_data).streams_[frame->hd.stream_id];
      stream.request.version = "HTTP/2.0";
    }
    return 0;
  }

  static int on_header(nghttp2_session*, const nghttp2_frame* frame, const uint8_t* name, size_t name_length,
                       const uint8_t* value, size_t value_length, uint8_t, void* user_data) {
    auto found = self(user_data).streams_.find(frame->hd.stream_id);
    if (found == self(user_data).streams_.end()) return 0;
    Stream& stream = found->second;
    stream.header_bytes += name_length + value_length;
    // Resets this stream only; the connection goes on. A total of exactly kHeaderLimit still
    // passes.
    if (stream.header_bytes > kHeaderLimit) return NGHTTP2_ERR_TEMPORAL_CALLBACK_FAILURE;
    std::string key(reinterpret_cast<const char*>(name), name_length);
    std::string text(reinterpret_cast<const char*>(value), value_length);
    // Method and path have their own fields; other names that begin with a colon, such as :scheme
    // and :authority, are dropped.
    if (key == ":method") {
      stream.request.method = std::move(text);
    } else if (key == ":path") {
      stream.request.target = std::move(text);
    } else if (!key.starts_with(':')) {
      stream.request.headers.emplace_back(std::move(key), std::move(text));
    }
    return 0;
  }

  static int on_frame_recv(nghttp2_session*, const nghttp2_frame* frame, void* user_data) {
    // The flag is on the HEADERS frame when the request has no body, else on the last DATA frame
    // or the trailers. Body bytes are not kept, as no callback for them is installed.
    bool request_complete = (frame->hd.type == NGHTTP2_HEADERS || frame->hd.type == NGHTTP2_DATA) &&
                            (frame->hd.flags & NGHTTP2_FLAG_END_STREAM);
    if (request_complete) self(user_data).dispatch(frame->hd.stream_id);
    return 0;
  }

  static int on_stream_close(nghttp2_session*, int32_t stream_id, uint32_t, void* user_data) {
    auto found = self(user_data).streams_.find(stream_id);
    if (found == self(user_data).streams_.end()) return 0;
    if (auto handler = found->second.handler) {
      // Posted: the handler may not have reached its first wait yet, and a
      // cancellation must find it inside.
      asio::post(self(user_data).socket_.get_executor(), [handler] {
        if (!handler->done) handler->cancel.emit(asio::cancellation_type::terminal);
      });
    }
    // A chunk read still under way holds its own reference to the body, so its buffer stays valid.
    self(user_data).streams_.erase(found);
    // Restarts the idle time that the watchdog and the connection tracker go by.
    if (self(user_data).streams_.empty()) self(user_data).stop_->set_idle(true);
    return 0;
  }

  // Called by nghttp2 from within nghttp2_session_mem_send when it can send body bytes. With
  // nothing at hand it starts a file read and defers the stream, which nghttp2 then leaves alone
  // until fill_body resumes it.
  static ssize_t read_body(nghttp2_session*, int32_t stream_id, uint8_t* buffer, size_t length, uint32_t* flags,
                           nghttp2_data_source* source, void* user_data) {
    auto& body = *static_cast<BodySource*>(source->ptr);
    // Resets the stream, so the client does not take a cut-off body for a complete one.
    if (body.failed) return NGHTTP2_ERR_TEMPORAL_CALLBACK_FAILURE;
    if (body.available() == 0 && !body.exhausted()) {
      self(user_data).fill(stream_id);
      return NGHTTP2_ERR_DEFERRED;
    }
    std::size_t count = std::min(length, body.available());
    std::memcpy(buffer, body.ready().data() + body.position, count);
    body.position += count;
    if (count > 0) body.progress = Clock::now();
    // Set along with the last bytes, so no empty frame is needed to end the stream.
    if (body.exhausted()) *flags |= NGHTTP2_DATA_FLAG_EOF;
    return static_cast<ssize_t>(count);
  }

  void dispatch(int32_t stream_id) {
    auto found = streams_.find(stream_id);
    // The handler runs at most once per stream.
    if (found == streams_.end() || found->second.dispatched) return;
    found->second.dispatched = true;
    auto handler = std::make_shared<HandlerRun>();
    found->second.handler = handler;
    // The handler works on a copy of the request, as the stream may be erased meanwhile. The
    // completion holds `handler`, which keeps the cancellation signal alive for as long as the
    // coroutine is bound to its slot.
    asio::co_spawn(socket_.get_executor(), answer(stream_id, found->second.request),
                   asio::bind_cancellation_slot(handler->cancel.slot(), [self = shared_from_this(), stream_id, handler](
                                                                            std::exception_ptr failure) {
                     handler->done = true;
                     self->answered(stream_id, failure);
                   }));
  }

  // A handler that failed is logged and its stream reset, so the client is not
  // left waiting. A stream that is gone ended its handler on purpose.
  void answered(int32_t stream_id, std::exception_ptr failure) {
    if (!failure || finished_ || !streams_.contains(stream_id)) return;
    try {
      std::rethrow_exception(failure);
    } catch (const std::exception& error) {
      server_log().error("request handler failed: {}", error.what());
    } catch (...) {
      server_log().error("request handler failed");
    }
    // Ends this stream only; the others carry on.
    nghttp2_submit_rst_stream(session_, NGHTTP2_FLAG_NONE, stream_id, NGHTTP2_INTERNAL_ERROR);
    wake();
  }

  asio::awaitable<void> answer(int32_t stream_id, Request request) {
    auto keep = shared_from_this();
    // Read now, because the request is moved into the handler next.
    bool head_only = request.method == "HEAD";
    Response response = co_await handler_(std::move(request));
    // The stream may have closed while the handler ran. Without this check submit() would create a
    // new map entry that no close callback removes.
    if (finished_ || !streams_.contains(stream_id)) co_return;
    submit(stream_id, std::move(response), head_only);
    wake();
  }

  void submit(int32_t stream_id, Response response, bool head_only) {
    std::string status = std::to_string(response.status);
    std::string length_name = "content-length";
    std::string length = std::to_string(body_length(response));
    const std::string status_name = ":status";
    std::vector<nghttp2_nv> headers{header_pair(status_name, status)};
    for (const auto& [name, value] : response.headers) headers.push_back(header_pair(name, value));
    bool no_content = status_has_no_content(response.status);
    if (!no_content) headers.push_back(header_pair(length_name, length));
    // Without a data provider nghttp2 ends the stream with the headers. A HEAD response still
    // carries the length of the body it leaves out.
    if (head_only || no_content || body_length(response) == 0) {
      nghttp2_submit_response(session_, stream_id, headers.data(), headers.size(), nullptr);
      return;
    }
    auto body = std::make_shared<BodySource>();
    if (auto* text = std::get_if<std::string>(&response.body)) {
      body->text = std::make_shared<const std::string>(std::move(*text));
    } else if (auto* shared = std::get_if<SharedText>(&response.body)) {
      body->text = std::move(*shared);
    } else {
      body->file = std::get<FileBody>(std::move(response.body));
      // The prefix serves as the first chunk and file reads continue behind it; if it covers the
      // whole length, no read takes place.
      body->current.assign(body->file->prefix.begin(), body->file->prefix.end());
      body->file_read = body->current.size();
    }
    // nghttp2 gets only a raw pointer to the body, so the map entry keeps it alive until the
    // stream closes.
    streams_[stream_id].body = body;
    nghttp2_data_provider provider{};
    provider.source.ptr = body.get();
    provider.read_callback = &Http2Connection::read_body;
    nghttp2_submit_response(session_, stream_id, headers.data(), headers.size(), &provider);
  }

  void fill(int32_t stream_id) {
    auto found = streams_.find(stream_id);
    // One read per body at a time, since both buffers belong to that read until it ends.
    if (found == streams_.end() || !found->second.body || found->second.body->reading) return;
    found->second.body->reading = true;
    asio::co_spawn(socket_.get_executor(), fill_body(stream_id, found->second.body), asio::detached);
  }

  asio::awaitable<void> fill_body(int32_t stream_id, std::shared_ptr<BodySource> body) {
    auto keep = shared_from_this();
    const FileBody& file = *body->file;
    // The last chunk is shorter: with a chunk size of 64, a length of 150 and 128 bytes read, it
    // has 22.
    body->spare.resize(static_cast<std::size_t>(std::min<std::uint64_t>(file.chunk_size, file.length - body->file_read)));
    Status read = co_await read_body_chunk(file, body->file_read, body->spare);
    body->reading = false;
    if (read) {
      // `current` is free to replace, because a read starts only when all of it has been handed
      // out. Its storage becomes the next spare.
      std::swap(body->current, body->spare);
      body->position = 0;
      body->file_read += body->current.size();
    } else {
      server_log().error("{}: {}", read.error().message, read.error().cause);
      body->failed = true;
    }
    if (finished_ || !streams_.contains(stream_id)) co_return;
    // Done after a failed read too: nghttp2 then calls read_body again, which reports the failure
    // and so resets the stream.
    nghttp2_session_resume_data(session_, stream_id);
    wake();
  }

  // Tells the client that no streams after the last one processed will be served. Streams already
  // open run to their end; then nghttp2 wants neither to read nor to write, and write_loop
  // finishes.
  void go_away() {
    if (finished_) return;
    nghttp2_submit_goaway(session_, NGHTTP2_FLAG_NONE, nghttp2_session_get_last_proc_stream_id(session_),
                          NGHTTP2_NO_ERROR, nullptr, 0);
    wake();
  }

  // Ends the wait in write_loop. A call while that loop is busy writing is not lost, because the
  // loop asks the session for output again before it waits.
  void wake() { wake_.cancel(); }

  // A read error or a protocol error closes the socket, which also ends a write
  // the client does not take.
  asio::awaitable<void> read_loop() {
    std::array<uint8_t, 16384> buffer;
    while (!finished_) {
      auto [error, count] = co_await socket_.async_read_some(asio::buffer(buffer), kNoThrow);
      if (error || nghttp2_session_mem_recv(session_, buffer.data(), count) < 0) break;
      // Received frames may have queued answers, or opened a flow-control window that held data
      // back.
      wake();
    }
    // Set before the wake-up, since write_loop ends only if it finds this set when it looks.
    reader_done_ = true;
    boost::system::error_code ignored;
    socket_.close(ignored);
    wake();
    watchdog_.cancel();
  }

  // Enforces the deadlines: idle since the last stream ended, a request that
  // does not complete, a response the client takes nothing of, a write that
  // does not progress.
  asio::awaitable<void> watchdog() {
    // A quarter of the shortest deadline, but at least 10 ms between checks. With deadlines of 60,
    // 30 and 20 seconds it looks every 5 seconds.
    auto tick = std::min({limits_.idle_timeout, limits_.request_timeout, limits_.send_timeout}) / 4;
    while (!finished_ && !reader_done_) {
      watchdog_.expires_after(std::max(tick, std::chrono::milliseconds(10)));
      co_await watchdog_.async_wait(kNoThrow);
      if (finished_ || reader_done_) break;
      Clock::time_point now = Clock::now();
      // A GOAWAY could not get past a write that is stuck, so the socket is closed, which fails
      // the pending read and write and ends their loops.
      if (writing_since_ && now - *writing_since_ >= limits_.send_timeout) {
        boost::system::error_code ignored;
        socket_.close(ignored);
        break;
      }
      if (streams_.empty() && stop_->idle() &&
          now - Clock::time_point(Clock::duration(stop_->idle_since())) >= limits_.idle_timeout) {
        // Queues a GOAWAY; once it is sent, nghttp2 wants nothing more and write_loop ends the
        // connection.
        nghttp2_session_terminate_session(session_, NGHTTP2_NO_ERROR);
        wake();
        continue;
      }
      for (auto& [stream_id, stream] : streams_) {
        // Time spent in the handler counts towards neither deadline: the first stops at dispatch,
        // and the second starts when the body is created.
        bool request_late = !stream.dispatched && now - stream.began >= limits_.request_timeout;
        bool stalled = stream.body && now - stream.body->progress >= limits_.send_timeout;
        if (stream.reset || !(request_late || stalled)) continue;
        stream.reset = true;
        // Only queues the frame. The stream is erased when the frame has been sent, so the map
        // does not change under this loop, and `reset` prevents a second frame until then.
        nghttp2_submit_rst_stream(session_, NGHTTP2_FLAG_NONE, stream_id, NGHTTP2_CANCEL);
        wake();
      }
    }
  }

  asio::awaitable<void> write_loop() {
    std::vector<uint8_t> out;
    bool broken = false;
    while (!broken) {
      out.clear();
      while (out.size() < kWriteBatch) {
        const uint8_t* data = nullptr;
        // The data is valid only until the next call, so it is copied into the batch.
        ssize_t count = nghttp2_session_mem_send(session_, &data);
        if (count < 0) broken = true;
        if (count <= 0) break;
        out.insert(out.end(), data, data + count);
      }
      if (!out.empty()) {
        // Starts the send deadline for this batch, which the watchdog checks.
        writing_since_ = Clock::now();
        auto [error, written] = co_await asio::async_write(socket_, asio::buffer(out), kNoThrow);
        writing_since_.reset();
        if (error) break;
        continue;
      }
      // Nothing is left to send: finish if the client is gone or the session has ended, else
      // sleep.
      if (reader_done_ || (!nghttp2_session_want_read(session_) && !nghttp2_session_want_write(session_))) break;
      // Never expires by itself, so only wake() ends the wait.
      wake_.expires_at(asio::steady_timer::time_point::max());
      co_await wake_.async_wait(kNoThrow);
    }
    finished_ = true;
    boost::system::error_code ignored;
    // Makes the pending read in read_loop return, so that loop ends as well.
    socket_.shutdown(tcp::socket::shutdown_both, ignored);
    watchdog_.cancel();
  }

  tcp::socket socket_;
  Handler handler_;
  std::shared_ptr<GracefulStop> stop_;
  ServerLimits limits_;
  asio::steady_timer wake_;
  asio::steady_timer watchdog_;
  // set only while a write is pending
  std::optional<Clock::time_point> writing_since_;
  nghttp2_session* session_ = nullptr;
  // Entries can vanish during a wait, so coroutines look their stream up again by its id
  // afterwards.
  std::map<int32_t, Stream> streams_;
  bool reader_done_ = false;
  bool finished_ = false;
};

}  // namespace

asio::awaitable<void> serve_http2(tcp::socket socket, boost::beast::flat_buffer received, Handler handler,
                                  std::shared_ptr<GracefulStop> stop, ServerLimits limits) {
  // Held by a shared_ptr because run() and the handler coroutines take their own references with
  // shared_from_this, and a handler may outlast run().
  auto connection = std::make_shared<Http2Connection>(std::move(socket), std::move(handler), std::move(stop), limits);
  co_await connection->run(std::move(received));
}

}  // namespace pellora_sync_server
