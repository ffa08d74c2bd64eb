/*
 * Keeps outgoing frames as a deque of entries, each a run of bytes optionally followed by one file
 * stretch. Added bytes join the last entry until a file is attached to it, so sending from the
 * front keeps the frame order. `queued_` covers the entries still in the deque, and buffers of
 * sent entries are reused through `spare_buffers_`.
 */
#include "http/http2_outbound_queue.hpp"

#include <algorithm>

#include <boost/asio/buffer.hpp>

#include "pellora_sync_server/server_limits.hpp"

namespace pellora_sync_server {
void Http2OutboundQueue::add_bytes(const std::uint8_t* data, std::size_t count) {
  std::span<std::uint8_t> into = add_space(count);
  std::copy_n(data, count, into.begin());
}

std::span<std::uint8_t> Http2OutboundQueue::add_space(std::size_t count) {
  FrameBytes& bytes = open_entry().bytes;
  std::size_t at = bytes.size();
  bytes.resize(at + count);
  queued_ += count;
  // Valid only until the next addition, which may reallocate the buffer.
  return {bytes.data() + at, count};
}

void Http2OutboundQueue::add_file(std::shared_ptr<FileHandle> file, std::uint64_t offset, std::uint64_t length,
                                  std::int32_t stream, bool last) {
  // Joins the entry that holds the bytes queued just before, so a frame's header goes out ahead of
  // its payload.
  Entry& entry = open_entry();
  entry.file = std::move(file);
  entry.file_offset = offset;
  entry.file_length = length;
  entry.stream = stream;
  entry.last = last;
  queued_ += length;
}

void Http2OutboundQueue::cut_back_to(std::uint64_t size) {
  FrameBytes& bytes = entries_.back().bytes;
  // With 109 bytes queued and a `size` of 100, the last 9 go. They must all lie in the last entry,
  // with no file stretch among them, or the resize would underflow.
  const std::uint64_t cut = queued_ - size;
  bytes.resize(bytes.size() - static_cast<std::size_t>(cut));
  queued_ = size;
}

// The last entry when it can take more bytes, else a new one, with a buffer a
// sent entry left behind when there is one.
Http2OutboundQueue::Entry& Http2OutboundQueue::open_entry() {
  if (entries_.empty() || entries_.back().file) {
    entries_.emplace_back();
    if (!spare_buffers_.empty()) {
      entries_.back().bytes = std::move(spare_buffers_.back());
      spare_buffers_.pop_back();
    }
  }
  return entries_.back();
}

// A sent entry's buffer, kept for the next batch: a batch buffer allocated anew
// for every write costs page faults each time.
void Http2OutboundQueue::keep_buffer(FrameBytes bytes) {
  if (spare_buffers_.size() >= kHttp2SpareBuffers || bytes.capacity() == 0) return;
  bytes.clear();
  spare_buffers_.push_back(std::move(bytes));
}

boost::asio::awaitable<WriteOutcome> Http2OutboundQueue::send(boost::asio::ip::tcp::socket& socket,
                                                              Deadline& deadline, std::chrono::milliseconds timeout,
                                                              const FileSent& file_sent) {
  while (!entries_.empty()) {
    // Moved out of the deque so that the buffer and the file handle live in the coroutine frame
    // for the whole write. On failure this entry is already gone from the queue and its count.
    Entry out = std::move(entries_.front());
    entries_.pop_front();
    queued_ -= out.bytes.size() + out.file_length;
    std::vector<boost::asio::const_buffer> bytes{boost::asio::buffer(out.bytes)};
    FileStretch file{out.file.get(), out.file_offset, out.file_length};
    WriteOutcome written = co_await write_head_and_file(socket, std::move(bytes), file, deadline, timeout);
    if (!written) co_return written;
    if (out.file && out.last && file_sent) file_sent(out.stream);
    keep_buffer(std::move(out.bytes));
  }
  co_return WriteOutcome{};
}

}  // namespace pellora_sync_server
