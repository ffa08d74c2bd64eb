#ifdef __linux__
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/sendfile.h>

#include <cerrno>
#include <cstring>

#include "http/socket_writes.hpp"
#include "server/asio_waits.hpp"

namespace pellora_sync_server {

std::optional<std::size_t> unacknowledged_bytes(boost::asio::ip::tcp::socket& socket) {
  int count = 0;
  if (::ioctl(socket.native_handle(), SIOCOUTQ, &count) != 0 || count < 0) return std::nullopt;
  return static_cast<std::size_t>(count);
}

// sendfile(2) from the open handle; when the socket is full, Asio tells when it
// can take more.
boost::asio::awaitable<WriteOutcome> send_file_range(boost::asio::ip::tcp::socket& socket, const FileHandle& file,
                                                     std::uint64_t offset, std::uint64_t length,
                                                     std::chrono::milliseconds progress_timeout,
                                                     const ProgressNote& on_progress) {
  constexpr std::uint64_t kMostPerCall = 1u << 30;
  // Set once per connection: Asio remembers the mode, and setting it costs a system call.
  if (!socket.native_non_blocking()) {
    boost::system::error_code mode_error;
    socket.native_non_blocking(true, mode_error);
    if (mode_error) co_return WriteOutcome{WriteEnd::connection_failed, mode_error.message()};
  }
  off_t position = static_cast<off_t>(offset);
  while (length > 0) {
    ssize_t sent = ::sendfile(socket.native_handle(), file.fd(), &position,
                              static_cast<std::size_t>(std::min(length, kMostPerCall)));
    if (sent > 0) {
      length -= static_cast<std::uint64_t>(sent);
      if (on_progress) on_progress(static_cast<std::uint64_t>(sent));
      continue;
    }
    if (sent == 0) co_return WriteOutcome{WriteEnd::file_failed, "file got shorter while being sent"};
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      auto [error] = co_await within(socket.async_wait(boost::asio::socket_base::wait_write, kNoThrow),
                                     progress_timeout);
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
#endif
