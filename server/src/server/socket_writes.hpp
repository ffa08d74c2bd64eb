#pragma once
// Every write a session makes to its socket: bytes, and stretches of open files.
// This is the one place where a write waits for the peer, so limits on how long
// a write may wait belong here.

#include <cstdint>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "server/file_handle.hpp"

namespace pellora_sync_server {

enum class WriteEnd {
  done,
  connection_failed,  // the peer went away; nothing to report
  file_failed,        // the file could not be read or got shorter: the answer is cut
};

struct WriteOutcome {
  WriteEnd end = WriteEnd::done;
  std::string cause;  // the system's error text, for `file_failed`
  explicit operator bool() const { return end == WriteEnd::done; }
};

// Writes all of `pieces` in order. With `file_follows` the system holds them
// back briefly so they share packets with the file data sent next.
boost::asio::awaitable<WriteOutcome> write_bytes(boost::asio::ip::tcp::socket& socket,
                                                 std::vector<boost::asio::const_buffer> pieces,
                                                 bool file_follows = false);

// Sends `length` bytes of `file` from `offset`: straight from the file to the
// socket where the platform allows, without a copy through user space, else read
// on the blocking pool and written. A file that ends early fails the send: the
// promised stretch is cut, never padded.
boost::asio::awaitable<WriteOutcome> send_file_range(boost::asio::ip::tcp::socket& socket, const FileHandle& file,
                                                     std::uint64_t offset, std::uint64_t length);

}  // namespace pellora_sync_server
