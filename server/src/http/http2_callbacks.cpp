/*
 * Connects nghttp2's C callbacks to the methods of an Http2Connection and makes the server
 * sessions that use them. Incoming frames become calls such as request_begins, request_field and
 * request_complete, in the order nghttp2 reads them. Outgoing bodies take the other way:
 * body_provider() ties a BodySource to a response, read_body() sizes each DATA frame, and
 * send_data() queues those whose payload was not copied. The callback table and options are built
 * once and shared by the sessions, while the connection travels as user data.
 */
#include "http/http2_callbacks.hpp"

#include <new>
#include <string_view>

#include "pellora_sync_server/server_limits.hpp"
#include "http/http2_connection.hpp"

namespace pellora_sync_server {
namespace {

// The pointer is the one new_server_session() gave to nghttp2, so the connection must stay at its
// address as long as its session can run callbacks.
Http2Connection& connection_of(void* user_data) { return *static_cast<Http2Connection*>(user_data); }

std::string_view text_of(const std::uint8_t* bytes, std::size_t length) {
  return {reinterpret_cast<const char*>(bytes), length};
}

// Trailers also arrive as HEADERS but in another category, so they don't begin a second request on
// the stream.
int on_begin_headers(nghttp2_session*, const nghttp2_frame* frame, void* user_data) {
  if (frame->hd.type == NGHTTP2_HEADERS && frame->headers.cat == NGHTTP2_HCAT_REQUEST) {
    connection_of(user_data).request_begins(frame->hd.stream_id);
  }
  return 0;
}

// A field the connection turns down fails this stream alone: nghttp2 resets it and the session
// goes on. Both views point into nghttp2's memory and hold only during the call.
int on_header(nghttp2_session*, const nghttp2_frame* frame, const std::uint8_t* name, std::size_t name_length,
              const std::uint8_t* value, std::size_t value_length, std::uint8_t, void* user_data) {
  bool kept = connection_of(user_data).request_field(frame->hd.stream_id, text_of(name, name_length),
                                                     text_of(value, value_length));
  return kept ? 0 : NGHTTP2_ERR_TEMPORAL_CALLBACK_FAILURE;
}

int on_frame_recv(nghttp2_session*, const nghttp2_frame* frame, void* user_data) {
  if (frame->hd.type == NGHTTP2_RST_STREAM) connection_of(user_data).reset_caused();
  // The type is checked along with the flag because the same bit, 0x1, means ACK on SETTINGS and
  // PING frames. A request without a body ends with its HEADERS, another with its last DATA frame
  // or its trailers.
  bool request_complete = (frame->hd.type == NGHTTP2_HEADERS || frame->hd.type == NGHTTP2_DATA) &&
                          (frame->hd.flags & NGHTTP2_FLAG_END_STREAM);
  if (request_complete) connection_of(user_data).request_complete(frame->hd.stream_id);
  return 0;
}

// A frame that breaks the protocol on one stream: nghttp2 resets the stream.
int on_invalid_frame_recv(nghttp2_session*, const nghttp2_frame* frame, int, void* user_data) {
  if (frame->hd.stream_id == 0) return 0;  // the whole session ends anyway
  connection_of(user_data).invalid_frame(frame->hd.stream_id);
  return 0;
}

int on_stream_close(nghttp2_session*, std::int32_t stream_id, std::uint32_t error_code, void* user_data) {
  connection_of(user_data).stream_closed(stream_id, error_code);
  return 0;
}

ssize_t read_body(nghttp2_session*, std::int32_t, std::uint8_t* buffer, std::size_t length, std::uint32_t* flags,
                  nghttp2_data_source* source, void* user_data) {
  ssize_t count = next_body_frame(*static_cast<BodySource*>(source->ptr), buffer, length, flags);
  // Negative results are nghttp2 codes, such as the deferral of a file body; cast to unsigned they
  // would count as an enormous number of bytes.
  if (count > 0) connection_of(user_data).body_moved(static_cast<std::uint64_t>(count));
  return count;
}

// nghttp2 calls this for frames that next_body_frame() flagged NO_COPY, which are those of file
// bodies; text is already in nghttp2's own buffer.
int send_data(nghttp2_session*, nghttp2_frame* frame, const std::uint8_t* frame_head, std::size_t length,
              nghttp2_data_source* source, void* user_data) {
  Http2Connection& connection = connection_of(user_data);
  int outcome =
      queue_file_frame(*static_cast<BodySource*>(source->ptr), connection.outbound(), *frame, frame_head, length);
  // A pause means that the frame was queued with a stretch of the file still to be sent, so the
  // connection is told. Zero and failure go back to nghttp2 without that.
  if (outcome == NGHTTP2_ERR_PAUSE) connection.file_frame_queued();
  return outcome;
}

// nghttp2 fails these only for want of memory.
void allocated(int result) {
  if (result != 0) throw std::bad_alloc();
}

struct CallbacksDeleter {
  void operator()(nghttp2_session_callbacks* callbacks) const { nghttp2_session_callbacks_del(callbacks); }
};
struct OptionsDeleter {
  void operator()(nghttp2_option* options) const { nghttp2_option_del(options); }
};

struct SessionSetup {
  std::unique_ptr<nghttp2_session_callbacks, CallbacksDeleter> callbacks;
  std::unique_ptr<nghttp2_option, OptionsDeleter> options;
};

SessionSetup build_setup() {
  nghttp2_option* options = nullptr;
  allocated(nghttp2_option_new(&options));
  SessionSetup setup;
  // Owned before the next allocation, so the options are freed if that one throws.
  setup.options.reset(options);
  // Bounds the SETTINGS and PING acknowledgements waiting to go out, which would pile up if a
  // client kept asking without reading. The next option bounds the CONTINUATION frames that may
  // follow one HEADERS frame.
  nghttp2_option_set_max_outbound_ack(options, kHttp2MaxOutboundAcks);
  nghttp2_option_set_max_continuations(options, kHttp2MaxContinuations);
  nghttp2_session_callbacks* callbacks = nullptr;
  allocated(nghttp2_session_callbacks_new(&callbacks));
  setup.callbacks.reset(callbacks);
  // The read callback is missing from this table because it comes with each response, through
  // body_provider().
  nghttp2_session_callbacks_set_on_begin_headers_callback(callbacks, &on_begin_headers);
  nghttp2_session_callbacks_set_on_header_callback(callbacks, &on_header);
  nghttp2_session_callbacks_set_on_frame_recv_callback(callbacks, &on_frame_recv);
  nghttp2_session_callbacks_set_on_invalid_frame_recv_callback(callbacks, &on_invalid_frame_recv);
  nghttp2_session_callbacks_set_on_stream_close_callback(callbacks, &on_stream_close);
  nghttp2_session_callbacks_set_send_data_callback(callbacks, &send_data);
  return setup;
}

// Built on first use; nghttp2 only reads them when it makes a session.
const SessionSetup& session_setup() {
  // If building throws, the static stays uninitialised and the next call tries again.
  static const SessionSetup setup = build_setup();
  return setup;
}

}  // namespace

Result<Http2SessionPtr> new_server_session(Http2Connection& connection) {
  const SessionSetup& setup = session_setup();
  nghttp2_session* session = nullptr;
  Status made = http2_status(
      nghttp2_session_server_new2(&session, setup.callbacks.get(), &connection, setup.options.get()),
      "failed to start an HTTP/2 session");
  if (!made) return made.error();
  return Http2SessionPtr(session);
}

// Stores only the address of the body, so the BodySource must neither move nor die while nghttp2
// may still ask for frames; Http2Connection::submit() keeps it in the stream behind a shared
// pointer.
nghttp2_data_provider body_provider(BodySource& body) {
  nghttp2_data_provider provider{};
  provider.source.ptr = &body;
  provider.read_callback = &read_body;
  return provider;
}

// Negative values are nghttp2's errors; zero and positive results both count as success.
Status http2_status(int result, const char* what) {
  if (result >= 0) return Done{};
  return Error{what, nghttp2_strerror(result)};
}

}  // namespace pellora_sync_server
