#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/sendfile.h>

#include <cerrno>
#include <cstring>

#include "http/socket_writes.hpp"
#include "net/asio_waits.hpp"
#include "net/deadline.hpp"

namespace pellora_sync_server {

std::optional<std::size_t> unacknowledged_bytes(boost::asio::ip::tcp::socket& socket) {
  int count = 0;
  if (::ioctl(socket.native_handle(), SIOCOUTQ, &count) != 0 || count < 0) return std::nullopt;
  return static_cast<std::size_t>(count);
}

namespace {

// Set once per connection: Asio remembers the mode, and setting it costs a system call.
// The socket's own mode, not only the descriptor's: with the descriptor's alone,
// Asio's synchronous send waits in poll() for as long as the peer takes nothing,
// holding the network thread and every connection on it.
bool make_non_blocking(boost::asio::ip::tcp::socket& socket, boost::system::error_code& error) {
  if (!socket.non_blocking()) socket.non_blocking(true, error);
  return !error;
}

}  // namespace

std::size_t send_now(boost::asio::ip::tcp::socket& socket, std::span<const boost::asio::const_buffer> pieces,
                     boost::asio::socket_base::message_flags flags, boost::system::error_code& error) {
  if (!make_non_blocking(socket, error)) return 0;
  std::size_t count = socket.send(pieces, flags, error);
  if (error == boost::asio::error::try_again) error = boost::asio::error::would_block;
  return count;
}

// sendfile(2) from the open handle; when the socket is full, Asio tells when it
// can take more.
boost::asio::awaitable<WriteOutcome> send_file_range(boost::asio::ip::tcp::socket& socket, const FileHandle& file,
                                                     std::uint64_t offset, std::uint64_t length, Deadline& deadline,
                                                     std::chrono::milliseconds progress_timeout,
                                                     const ProgressNote& on_progress) {
  // At most 2 MiB a call, as nginx sends: with calls of up to 1 GiB a single
  // download over loopback measured some 6 % slower.
  constexpr std::uint64_t kMostPerCall = 2u << 20;
  if (boost::system::error_code mode_error; !make_non_blocking(socket, mode_error)) {
    co_return WriteOutcome{WriteEnd::connection_failed, mode_error.message()};
  }
  off_t position = static_cast<off_t>(offset);
  while (length > 0) {
    ssize_t sent = ::sendfile(socket.native_handle(), file.fd(), &position,
                              static_cast<std::size_t>(std::min(length, kMostPerCall)));
    if (sent > 0) {
      length -= static_cast<std::uint64_t>(sent);
      if (on_progress && !on_progress(static_cast<std::uint64_t>(sent), true)) {
        co_return WriteOutcome{WriteEnd::connection_failed, kTooSlow};
      }
      continue;
    }
    if (sent == 0) co_return WriteOutcome{WriteEnd::file_failed, "file got shorter while being sent"};
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      deadline.expires_after(progress_timeout);
      auto [error] = co_await socket.async_wait(boost::asio::socket_base::wait_write, kNoThrow);
      deadline.expires_never();
      if (error) co_return WriteOutcome{WriteEnd::connection_failed, error.message()};
      continue;
    }
    // A failed read of the file and a broken connection look alike here; the
    // file's own errors are the ones worth reporting.
    int failure = errno;
    bool file_error = failure == EIO || failure == EINVAL || failure == EOVERFLOW || failure == ESPIPE;
    co_return WriteOutcome{file_error ? WriteEnd::file_failed : WriteEnd::connection_failed, std::strerror(failure)};
  }
  co_return WriteOutcome{};
}

}  // namespace pellora_sync_server
