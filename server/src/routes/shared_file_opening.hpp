#pragma once
// Both download routes open their file on the network thread when the system
// can do it from its caches alone, and on the blocking pool otherwise: a cold
// disk never holds a network thread, and a warm one costs no trip between threads.

#include <memory>

#include <boost/asio/awaitable.hpp>

#include "data/shared_file.hpp"
#include "data/shared_folder.hpp"
#include "pellora_sync_server/vocabulary.hpp"

namespace pellora_sync_server {

// `open_shared_file` without waiting on the calling thread; fails only when the
// work on the blocking pool was lost.
boost::asio::awaitable<Result<SharedFile>> open_shared_file_soon(std::shared_ptr<const SharedFolder> folder,
                                                                 RequestedFile request, FilePolicy policy);

}  // namespace pellora_sync_server
