/*
 * Sends a list of memory buffers and then, if there is one, a stretch of a file. Each round first
 * offers the socket what is left without waiting, and suspends under the deadline only when it
 * takes nothing. The file is started only after the last buffer has gone out, and the first
 * failure ends the write.
 */
#include "http/socket_writes.hpp"

#include <span>
#include <tuple>
#include <vector>

#include "pellora_sync_server/logging.hpp"
#include "net/asio_waits.hpp"
#include "net/deadline.hpp"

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
  // Set only when file data is to follow; otherwise the system would hold back the last partial
  // packet with nothing coming to fill it.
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
      // Unset before the error is looked at, so no way out of the loop leaves the deadline
      // running.
      deadline.expires_never();
    }
    if (error) co_return WriteOutcome{WriteEnd::connection_failed, error.message()};
    if (on_progress && !on_progress(count, false)) co_return WriteOutcome{WriteEnd::connection_failed, kTooSlow};
    // Skips the pieces that went out whole, then shortens the first one left. With pieces of 100
    // and 50 bytes and a count of 120, `next` moves to 1 and the count to 20, leaving 30 bytes to
    // send.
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
  // The list holds only pointers and sizes, so the bytes themselves must stay alive until this
  // write has ended.
  WriteOutcome written = co_await write_bytes(socket, std::move(head), deadline, progress_timeout, file_follows, on_progress);
  if (written && file_follows) {
    written = co_await send_file_range(socket, *file.file, file.offset, file.length, deadline, progress_timeout,
                                    on_progress);
  }
  // A failed connection is left out of the log and only returned to the caller.
  if (written.end == WriteEnd::file_failed) server_log().error("failed to read file: {}", written.cause);
  co_return written;
}

}  // namespace pellora_sync_server
