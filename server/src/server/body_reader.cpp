/*
 * Reads one piece of a file body on the blocking pool, so the awaiting thread is not held by the
 * disk.
 */
#include "server/body_reader.hpp"

#include "server/blocking.hpp"

namespace pellora_sync_server {

boost::asio::awaitable<Status> read_body_chunk(FileBody body, std::uint64_t offset, std::span<char> into) {
  auto read = [&]() -> Status {
    std::error_code error;
    // With a body that starts at file byte 1000, offset 64 reads from byte 1064.
    std::size_t count = read_at(*body.file, body.offset + offset, into, error);
    if (error) return Error{"failed to read file", error.message()};
    if (count < into.size()) return Error{"failed to read file", "file got shorter while being sent"};
    return Done{};
  };
  co_return co_await on_blocking_pool(std::move(read));
}

}  // namespace pellora_sync_server
