// Where the system has no sendfile(2) and tells nothing of unacknowledged
// bytes: a file is read on the blocking pool and written piece by piece.
#include <algorithm>
#include <vector>

#include <boost/asio/write.hpp>

#include "http/socket_writes.hpp"
#include "net/asio_waits.hpp"
#include "net/blocking.hpp"
#include "net/deadline.hpp"

namespace pellora_sync_server {

namespace asio = boost::asio;

// An empty optional means the count is unknown, not zero: zero would claim that the peer has
// acknowledged everything.
std::optional<std::size_t> unacknowledged_bytes(asio::ip::tcp::socket&) { return std::nullopt; }

// Leaves the socket alone and answers as a non-blocking write into a full send buffer would, so
// all the bytes remain for the caller to send.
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
  // Allocated once and no larger than the range: 600 KiB goes out through a 256 KiB buffer as 256,
  // 256 and 88 KiB. A length of zero skips the loop and counts as success.
  std::vector<char> piece(static_cast<std::size_t>(std::min(kPiece, length)));
  while (length > 0) {
    std::span<char> into(piece.data(), static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), length)));
    // The captured references point into this coroutine's frame, which stays suspended at the
    // co_await below while the pool fills the buffer.
    auto read = [&]() -> Result<std::size_t> {
      std::error_code error;
      std::size_t count = read_at(file, offset, into, error);
      if (error) return Error{"failed to read file", error.message()};
      return count;
    };
    Result<std::size_t> count = co_await on_blocking_pool(std::move(read));
    if (!count) co_return WriteOutcome{WriteEnd::file_failed, count.error().cause};
    // The caller fixed the length beforehand, so a short read can't be passed off as the end of
    // the range.
    if (count.value() < into.size()) co_return WriteOutcome{WriteEnd::file_failed, "file got shorter while being sent"};
    // Set only after the read, so time spent on the disk isn't charged to the client, and each
    // piece gets the full timeout. Unsetting it after the write keeps it from passing during the
    // next read.
    deadline.expires_after(progress_timeout);
    auto [error, written] = co_await asio::async_write(socket, asio::buffer(into.data(), into.size()), kNoThrow);
    deadline.expires_never();
    if (error) co_return WriteOutcome{WriteEnd::connection_failed, error.message()};
    // Told only once the whole piece is written. An empty callback is skipped; one that returns
    // false ends the transfer as a failed connection.
    if (on_progress && !on_progress(into.size(), true)) co_return WriteOutcome{WriteEnd::connection_failed, kTooSlow};
    offset += into.size();
    length -= into.size();
  }
  co_return WriteOutcome{};
}

}  // namespace pellora_sync_server
