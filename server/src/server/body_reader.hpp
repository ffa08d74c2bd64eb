#pragma once
// Reads the next piece of a file body on the blocking pool.

#include <span>

#include <boost/asio/awaitable.hpp>

#include "pellora_sync_server/vocabulary.hpp"
#include "server/http_message.hpp"

namespace pellora_sync_server {

// Fills `into` with the body's bytes from `offset` (relative to the body). A
// file that got shorter meanwhile is an error: the promised length can't be kept.
boost::asio::awaitable<Status> read_body_chunk(FileBody body, std::uint64_t offset, std::span<char> into);

}  // namespace pellora_sync_server
