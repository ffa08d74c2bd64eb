// The answers of an HTTP/2 connection: a complete request runs the handler,
// and its response becomes the stream's HEADERS and DATA.
#include <string>
#include <vector>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>

#include "pellora_sync_server/logging.hpp"
#include "net/transfer_pace.hpp"
#include "http/http2_connection.hpp"
#include "http/response_head.hpp"

namespace pellora_sync_server {
namespace {

namespace asio = boost::asio;

nghttp2_nv header_pair(const std::string& name, const std::string& value) {
  return {reinterpret_cast<uint8_t*>(const_cast<char*>(name.data())),
          reinterpret_cast<uint8_t*>(const_cast<char*>(value.data())), name.size(), value.size(),
          NGHTTP2_NV_FLAG_NONE};
}

}  // namespace

void Http2Connection::start_answer(std::int32_t stream_id) {
  Http2Stream* stream = streams_.find(stream_id);
  if (!stream || stream->reset || calmed_down_ || finished_) return;
  control_->begin_work();
  auto handler = std::make_shared<HandlerRun>();
  stream->handler = handler;
  asio::co_spawn(socket_.get_executor(), answer(stream_id, std::move(stream->request)),
                 asio::bind_cancellation_slot(handler->cancel.slot(), [self = shared_from_this(), stream_id, handler](
                                                                          std::exception_ptr failure) {
                   handler->done = true;
                   self->control_->end_work();
                   self->answered(stream_id, failure);
                 }));
}

asio::awaitable<void> Http2Connection::answer(std::int32_t stream_id, Request request) {
  auto keep = shared_from_this();
  const Method method = request.method;
  Response response = co_await handler_(std::move(request));
  if (finished_ || !streams_.contains(stream_id)) co_return;
  submit(stream_id, std::move(response), method);
  wake();
}

// The handler chain answers a failing handler itself (500); a failure that
// escapes it ends the connection, as it ends an HTTP/1.1 one. A stream that
// is gone ended its handler on purpose.
void Http2Connection::answered(std::int32_t stream_id, std::exception_ptr failure) {
  if (!failure || finished_ || !streams_.contains(stream_id)) return;
  server_log().error("connection ended by an unexpected failure");
  terminate(NGHTTP2_INTERNAL_ERROR);
}

// A response nghttp2 does not take resets its stream: the client learns that
// its request failed.
void Http2Connection::submit(std::int32_t stream_id, Response response, Method method) {
  ResponseHead head = make_response_head(response, method);
  const std::string status_name = ":status";
  const std::string status = std::to_string(head.status);
  std::vector<nghttp2_nv> fields{header_pair(status_name, status)};
  for (const auto& [name, value] : head.headers) fields.push_back(header_pair(name, value));
  int submitted = 0;
  if (!head.has_body) {
    submitted = nghttp2_submit_response(session_.get(), stream_id, fields.data(), fields.size(), nullptr);
  } else {
    Http2Stream& stream = *streams_.find(stream_id);
    stream.body = std::make_shared<BodySource>(body_source(std::move(response), pace_rule(limits_)));
    nghttp2_data_provider provider = body_provider(*stream.body);
    submitted = nghttp2_submit_response(session_.get(), stream_id, fields.data(), fields.size(), &provider);
    stream_deadline_.expires_by(Http2StreamTable::deadline(stream, limits_, stopping_));
  }
  Status answered = http2_status(submitted, "failed to answer an HTTP/2 stream");
  if (answered) return;
  log_http2_failure(answered.error());
  Status reset = http2_status(nghttp2_submit_rst_stream(session_.get(), NGHTTP2_FLAG_NONE, stream_id,
                                                        NGHTTP2_INTERNAL_ERROR),
                              "failed to reset an HTTP/2 stream");
  if (!reset) end_at_once(reset.error());
}

}  // namespace pellora_sync_server
