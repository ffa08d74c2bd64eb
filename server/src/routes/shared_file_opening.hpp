#pragma once
// Both file routes open their file on the network thread when the system
// can do it from its caches alone, and on the blocking pool otherwise: a cold
// disk never holds a network thread, and a warm one costs no trip between threads.
// Both answer a refusal the same way.

#include <filesystem>
#include <memory>

#include <boost/asio/awaitable.hpp>

#include "data/shared_file.hpp"
#include "data/shared_folder.hpp"
#include "http/http_message.hpp"
#include "pellora_sync_server/vocabulary.hpp"

namespace pellora_sync_server {

// `open_shared_file` without waiting on the calling thread: never `would_wait`.
// Work lost on the blocking pool is a `failed` refusal ("background task failed").
boost::asio::awaitable<LookupOutcome> open_without_blocking(std::shared_ptr<const SharedFolder> shared_folder,
                                                            RequestedFile request, FilePolicy policy,
                                                            std::filesystem::path* where = nullptr);

// How long a client is asked to wait before it tries a busy file again.
inline constexpr int kBusyRetrySeconds = 2;

// The answer to a refusal under `rules`: 404 for a file the rules refuse or
// that is not there; 503 with `retry-after` for one held by another program;
// a failure of the system 404 for a download (the client can't tell it from a
// missing file) and 500 for the static service.
Response refusal_answer(const Refusal& refusal, FileRules rules);

}  // namespace pellora_sync_server
