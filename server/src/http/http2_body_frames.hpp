#pragma once
// How a response body becomes DATA frames in the outbound queue: text is copied
// into the frames, a small file is read into them, and a larger file's stretch
// is left for the write loop to send from the file without a copy. The nghttp2
// data callbacks of a session come down to these two functions.

#include <cstddef>
#include <cstdint>
#include <variant>

#include <nghttp2/nghttp2.h>

#include "http/http2_outbound_queue.hpp"
#include "http/http_message.hpp"
#include "net/transfer_pace.hpp"

namespace pellora_sync_server {

// A response body handed to nghttp2 frame by frame.
struct BodySource {
  std::variant<SharedText, FileBody> body;
  std::uint64_t length = 0;
  std::uint64_t handed_out = 0;   // bytes given to DATA frames so far
  std::uint64_t frame_start = 0;  // where the last DATA frame's bytes begin
  TransferPace pace;  // whether the client takes the body's bytes at the pace
  // A file body's frames carry their payload from the file only as they are
  // written, so the body ends (END_STREAM) once the last of it went out whole;
  // a file found shorter before a frame is made resets the stream instead.
  bool sent_whole = false;  // the last stretch went out
  bool failed = false;      // the file came up short: the stream is reset
  bool deferred = false;    // waits for the last stretch to go out
};

// The body of a response as a source of frames, paced by `rule`.
BodySource body_source(Response response, PaceRule rule);

// Whether the payload of the body's DATA frames is read from the file as the
// frames are written (each such frame ends the batch of frames being queued).
bool sent_from_file(const BodySource& body);

// nghttp2's read callback: the length of the next DATA frame's payload (text
// copied into `buffer`), NGHTTP2_ERR_DEFERRED while the last stretch of a file
// body is still to go out, or NGHTTP2_ERR_TEMPORAL_CALLBACK_FAILURE when the
// file got shorter (nghttp2 resets this stream alone).
ssize_t next_body_frame(BodySource& body, std::uint8_t* buffer, std::size_t length, std::uint32_t* flags);

// nghttp2's send-data callback for a file body: queues the frame's header and
// its payload. 0 when the frame is complete in the queue, NGHTTP2_ERR_PAUSE when
// its payload goes from the file (it is sent before the next frame is made), or
// NGHTTP2_ERR_TEMPORAL_CALLBACK_FAILURE when the file could not be read (the
// frame is taken back and nghttp2 resets this stream alone).
int queue_file_frame(BodySource& body, Http2OutboundQueue& out, const nghttp2_frame& frame,
                     const std::uint8_t* frame_head, std::size_t length);

}  // namespace pellora_sync_server
