#pragma once
// Every write a session makes to its socket: bytes, and stretches of open files.
// This is the one place where a write waits for the peer, so limits on how long
// a write may wait belong here.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "data/file_handle.hpp"
#include "net/deadline.hpp"

namespace pellora_sync_server {

enum class WriteEnd {
  done,
  connection_failed,  // the peer went away or took nothing for the timeout; nothing to report
  file_failed,        // the file could not be read or got shorter: the answer is cut
};

struct WriteOutcome {
  WriteEnd end = WriteEnd::done;
  std::string cause;  // the system's error text, for `file_failed`
  explicit operator bool() const { return end == WriteEnd::done; }
};

// Every wait for the peer below sets `deadline` `progress_timeout` ahead, and
// unsets it once the peer took bytes: a client that stops reading has its
// socket closed, which fails the write. `on_progress` runs whenever the client took
// some bytes, with how many and whether they came from the file; when it
// answers false (the client keeps too slow a pace) the write fails.
inline constexpr const char* kTooSlow = "the client takes its answer too slowly";
using ProgressNote = std::function<bool(std::uint64_t bytes, bool from_file)>;

// A stretch of an open file; none when `file` is null.
struct FileStretch {
  const FileHandle* file = nullptr;
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
};

// Writes `head` (an HTTP/1.1 head with any text body, or serialised HTTP/2
// frames) and then the stretch of `file`: the system holds the head back
// briefly so it shares packets with the file's first bytes. A file that ends
// early fails the write: the promised stretch is cut, never padded, and the
// file's failure is logged.
boost::asio::awaitable<WriteOutcome> write_head_and_file(boost::asio::ip::tcp::socket& socket,
                                                         std::vector<boost::asio::const_buffer> head,
                                                         FileStretch file, Deadline& deadline,
                                                         std::chrono::milliseconds progress_timeout,
                                                         const ProgressNote& on_progress = {});

// The file stretch alone: straight from the file to the socket where the
// platform allows, without a copy through user space, else read on the blocking
// pool and written.
boost::asio::awaitable<WriteOutcome> send_file_range(boost::asio::ip::tcp::socket& socket, const FileHandle& file,
                                                     std::uint64_t offset, std::uint64_t length, Deadline& deadline,
                                                     std::chrono::milliseconds progress_timeout,
                                                     const ProgressNote& on_progress = {});

// Sends what `socket` takes at once, without waiting: `would_block` when it
// takes nothing now (always, where only waiting sends are used).
std::size_t send_now(boost::asio::ip::tcp::socket& socket, std::span<const boost::asio::const_buffer> pieces,
                     boost::asio::socket_base::message_flags flags, boost::system::error_code& error);

// Bytes written to `socket` that the peer has not acknowledged yet; none where
// the platform can't tell.
std::optional<std::size_t> unacknowledged_bytes(boost::asio::ip::tcp::socket& socket);

}  // namespace pellora_sync_server
