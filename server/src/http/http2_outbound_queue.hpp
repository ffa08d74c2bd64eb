#pragma once
// What an HTTP/2 connection has yet to write, in order: the bytes nghttp2
// serialised and, for a DATA frame of a large file body, that frame's stretch
// of the file, which goes from the file to the socket without a copy.

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <new>
#include <span>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "data/file_handle.hpp"
#include "net/deadline.hpp"
#include "http/socket_writes.hpp"

namespace pellora_sync_server {

// Grows without zero-filling: the new bytes are always written at once (frames
// copied in, a small file read in).
template <class T>
struct UninitializedGrowth : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = UninitializedGrowth<U>;
  };
  UninitializedGrowth() = default;
  template <class U>
  UninitializedGrowth(const UninitializedGrowth<U>&) noexcept {}
  template <class U>
  void construct(U* at) noexcept {
    ::new (static_cast<void*>(at)) U;
  }
  template <class U, class... Args>
  void construct(U* at, Args&&... args) {
    ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
  }
};
using FrameBytes = std::vector<std::uint8_t, UninitializedGrowth<std::uint8_t>>;

class Http2OutboundQueue {
 public:
  // Bytes queued, file stretches included.
  std::uint64_t size() const { return queued_; }
  bool empty() const { return entries_.empty(); }

  void add_bytes(const std::uint8_t* data, std::size_t count);
  // Room for `count` bytes at the end of the queue, to be filled at once.
  std::span<std::uint8_t> add_space(std::size_t count);
  // The payload of a DATA frame of `stream`; `last` when it ends the body.
  void add_file(std::shared_ptr<FileHandle> file, std::uint64_t offset, std::uint64_t length, std::int32_t stream,
                bool last);
  // Takes back what was queued after the queue held `size` bytes, within the
  // last entry of bytes (a frame that could not be completed).
  void cut_back_to(std::uint64_t size);

  // Told when the last stretch of a file body of `stream` has gone out whole.
  using FileSent = std::function<void(std::int32_t stream)>;

  // Sends the queue in order, allowing `timeout` for each piece the client
  // accepts (`deadline` closes the socket after that). A failed send leaves the rest unsent: the connection can only end.
  // That includes a file that got shorter under a frame already announced;
  // one found shorter before its frame was made resets its stream alone (the
  // session checks each frame's stretch as it makes it, just before it is sent).
  boost::asio::awaitable<WriteOutcome> send(boost::asio::ip::tcp::socket& socket, Deadline& deadline,
                                            std::chrono::milliseconds timeout, const FileSent& file_sent);

 private:
  struct Entry {
    FrameBytes bytes;
    std::shared_ptr<FileHandle> file;  // sent after `bytes`, when there is one
    std::uint64_t file_offset = 0;
    std::uint64_t file_length = 0;
    std::int32_t stream = 0;
    bool last = false;
  };

  Entry& open_entry();
  void keep_buffer(FrameBytes bytes);

  std::deque<Entry> entries_;
  std::vector<FrameBytes> spare_buffers_;
  std::uint64_t queued_ = 0;
};

}  // namespace pellora_sync_server
