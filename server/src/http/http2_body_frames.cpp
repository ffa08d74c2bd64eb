#include "http/http2_body_frames.hpp"

#include <algorithm>
#include <cstring>
#include <optional>
#include <span>
#include <system_error>

#include "pellora_sync_server/logging.hpp"
#include "pellora_sync_server/server_limits.hpp"

namespace pellora_sync_server {
namespace {

// Whether the file still has the body's first `length` bytes.
bool still_holds(const FileBody& file, std::uint64_t length) {
  std::error_code error;
  std::optional<std::uint64_t> size = file_size_now(*file.file, error);
  return size && *size >= file.offset + length;
}

}  // namespace

BodySource body_source(Response response, PaceRule rule) {
  BodySource source;
  source.pace = TransferPace(rule);
  source.length = body_length(response);
  if (auto* text = std::get_if<std::string>(&response.body)) {
    source.body = std::make_shared<const std::string>(std::move(*text));
  } else if (auto* shared = std::get_if<SharedText>(&response.body)) {
    source.body = std::move(*shared);
  } else {
    source.body = std::get<FileBody>(std::move(response.body));
  }
  return source;
}

bool sent_from_file(const BodySource& body) {
  return std::holds_alternative<FileBody>(body.body) && body.length > kHttp2CopiedFileLimit;
}

ssize_t next_body_frame(BodySource& body, std::uint8_t* buffer, std::size_t length, std::uint32_t* flags) {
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
  if (count > 0) body.pace.moved(count);
  if (body.handed_out == body.length && (!sent_from_file(body) || body.sent_whole)) *flags |= NGHTTP2_DATA_FLAG_EOF;
  return static_cast<ssize_t>(count);
}

// A small file's payload is read in with the header, so many small answers
// leave in one write; a larger file's payload goes from the file to the socket
// without a copy.
int queue_file_frame(BodySource& body, Http2OutboundQueue& out, const nghttp2_frame& frame,
                     const std::uint8_t* frame_head, std::size_t length) {
  const FileBody& file = std::get<FileBody>(body.body);
  const std::uint64_t offset = file.offset + body.frame_start;
  const std::uint64_t queued_before = out.size();
  out.add_bytes(frame_head, 9);
  if (frame.data.padlen > 0) {
    const auto pad_length = static_cast<std::uint8_t>(frame.data.padlen - 1);
    out.add_bytes(&pad_length, 1);
  }
  if (!sent_from_file(body)) {
    std::span<std::uint8_t> into = out.add_space(length);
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
    out.add_file(file.file, offset, length, frame.hd.stream_id, body.frame_start + length == body.length);
  }
  if (frame.data.padlen > 1) {
    std::span<std::uint8_t> padding = out.add_space(frame.data.padlen - 1);
    std::fill(padding.begin(), padding.end(), 0);
  }
  // The frame goes out before the next is made, so the file was found whole
  // (next_body_frame) just before its bytes are sent.
  return sent_from_file(body) ? NGHTTP2_ERR_PAUSE : 0;
}

}  // namespace pellora_sync_server
