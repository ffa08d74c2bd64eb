#include "http/socket_writes.hpp"

#include <algorithm>
#include <span>
#include <tuple>
#include <vector>

#include <boost/asio/write.hpp>

#include "pellora_sync_server/logging.hpp"
#include "net/asio_waits.hpp"
#include "net/deadline.hpp"
#include "net/blocking.hpp"

#ifdef __linux__
#include <sys/socket.h>
#endif

namespace pellora_sync_server {
namespace {

namespace asio = boost::asio;

// Writes all of `pieces` in order. With `file_follows` the system holds them
// back briefly so they share packets with the file data sent next.
asio::awaitable<WriteOutcome> write_bytes(asio::ip::tcp::socket& socket, std::vector<asio::const_buffer> pieces,
                                          Deadline& deadline, std::chrono::milliseconds progress_timeout,
                                          bool file_follows,
                                          const ProgressNote& on_progress) {
#ifdef MSG_MORE
  const asio::socket_base::message_flags flags = file_follows ? MSG_MORE : 0;
#else
  const asio::socket_base::message_flags flags = 0;
  (void)file_follows;
#endif
  std::size_t next = 0;
  while (next < pieces.size()) {
    boost::system::error_code error;
    std::size_t count = send_now(socket, std::span(pieces).subspan(next), flags, error);
    if (error == asio::error::would_block) {
      deadline.expires_after(progress_timeout);
      std::tie(error, count) = co_await socket.async_send(std::span(pieces).subspan(next), flags, kNoThrow);
      deadline.expires_never();
    }
    if (error) co_return WriteOutcome{WriteEnd::connection_failed, error.message()};
    if (on_progress && !on_progress(count, false)) co_return WriteOutcome{WriteEnd::connection_failed, kTooSlow};
    for (; next < pieces.size() && count >= pieces[next].size(); ++next) count -= pieces[next].size();
    if (next < pieces.size()) pieces[next] += count;
  }
  co_return WriteOutcome{};
}

}  // namespace

asio::awaitable<WriteOutcome> write_head_and_file(asio::ip::tcp::socket& socket, std::vector<asio::const_buffer> head,
                                                  FileStretch file, Deadline& deadline,
                                                  std::chrono::milliseconds progress_timeout,
                                                  const ProgressNote& on_progress) {
  const bool file_follows = file.file && file.length > 0;
  WriteOutcome written = co_await write_bytes(socket, std::move(head), deadline, progress_timeout, file_follows, on_progress);
  if (written && file_follows) {
    written = co_await send_file_range(socket, *file.file, file.offset, file.length, deadline, progress_timeout,
                                    on_progress);
  }
  if (written.end == WriteEnd::file_failed) server_log().error("failed to read file: {}", written.cause);
  co_return written;
}

#ifndef __linux__
std::optional<std::size_t> unacknowledged_bytes(asio::ip::tcp::socket&) { return std::nullopt; }

std::size_t send_now(asio::ip::tcp::socket&, std::span<const asio::const_buffer>, asio::socket_base::message_flags,
                     boost::system::error_code& error) {
  error = asio::error::would_block;
  return 0;
}

// Read on the blocking pool and written, one piece at a time.
asio::awaitable<WriteOutcome> send_file_range(asio::ip::tcp::socket& socket, const FileHandle& file,
                                              std::uint64_t offset, std::uint64_t length, Deadline& deadline,
                                              std::chrono::milliseconds progress_timeout,
                                              const ProgressNote& on_progress) {
  constexpr std::uint64_t kPiece = 256 * 1024;
  std::vector<char> piece(static_cast<std::size_t>(std::min(kPiece, length)));
  while (length > 0) {
    std::span<char> into(piece.data(), static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), length)));
    auto read = [&]() -> Result<std::size_t> {
      std::error_code error;
      std::size_t count = read_at(file, offset, into, error);
      if (error) return Error{"failed to read file", error.message()};
      return count;
    };
    Result<std::size_t> count = co_await on_blocking_pool(std::move(read));
    if (!count) co_return WriteOutcome{WriteEnd::file_failed, count.error().cause};
    if (count.value() < into.size()) co_return WriteOutcome{WriteEnd::file_failed, "file got shorter while being sent"};
    deadline.expires_after(progress_timeout);
    auto [error, written] = co_await asio::async_write(socket, asio::buffer(into.data(), into.size()), kNoThrow);
    deadline.expires_never();
    if (error) co_return WriteOutcome{WriteEnd::connection_failed, error.message()};
    if (on_progress && !on_progress(into.size(), true)) co_return WriteOutcome{WriteEnd::connection_failed, kTooSlow};
    offset += into.size();
    length -= into.size();
  }
  co_return WriteOutcome{};
}
#endif

}  // namespace pellora_sync_server
