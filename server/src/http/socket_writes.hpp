#pragma once
// Every write a session makes to its socket: bytes, and stretches of open files.
// This is the one place where a write waits for the peer, so limits on how long
// a write may wait belong here.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <tuple>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "data/file_handle.hpp"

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

// Every wait for the peer below is limited to `progress_timeout`: a client that
// stops reading fails the write, a slow one that keeps taking bytes does not.
// `on_progress` runs whenever the client took some.
using ProgressNote = std::function<void()>;

// Writes all of `pieces` in order. With `file_follows` the system holds them
// back briefly so they share packets with the file data sent next.
boost::asio::awaitable<WriteOutcome> write_bytes(boost::asio::ip::tcp::socket& socket,
                                                 std::vector<boost::asio::const_buffer> pieces,
                                                 std::chrono::milliseconds progress_timeout,
                                                 bool file_follows = false, const ProgressNote& on_progress = {});

// Sends `length` bytes of `file` from `offset`: straight from the file to the
// socket where the platform allows, without a copy through user space, else read
// on the blocking pool and written. A file that ends early fails the send: the
// promised stretch is cut, never padded.
boost::asio::awaitable<WriteOutcome> send_file_range(boost::asio::ip::tcp::socket& socket, const FileHandle& file,
                                                     std::uint64_t offset, std::uint64_t length,
                                                     std::chrono::milliseconds progress_timeout,
                                                     const ProgressNote& on_progress = {});

// Bytes written to `socket` that the peer has not acknowledged yet; none where
// the platform can't tell.
std::optional<std::size_t> unacknowledged_bytes(boost::asio::ip::tcp::socket& socket);

// `operation` (a wait for the peer), unless `timeout` passes first: then it is
// cancelled and the outcome is asio::error::timed_out.
template <class... Values>
boost::asio::awaitable<std::tuple<boost::system::error_code, Values...>> within(
    boost::asio::awaitable<std::tuple<boost::system::error_code, Values...>> operation,
    std::chrono::milliseconds timeout) {
  using namespace boost::asio::experimental::awaitable_operators;
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, timeout);
  auto first = co_await (std::move(operation) || timer.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable)));
  if (first.index() == 0) co_return std::get<0>(std::move(first));
  std::tuple<boost::system::error_code, Values...> timed_out{};
  std::get<0>(timed_out) = boost::asio::error::timed_out;
  co_return timed_out;
}

}  // namespace pellora_sync_server
