#include "routes/shared_file_opening.hpp"

#include "server/blocking.hpp"

namespace pellora_sync_server {

boost::asio::awaitable<Result<SharedFile>> open_shared_file_soon(std::shared_ptr<const SharedFolder> folder,
                                                                 RequestedFile request, FilePolicy policy) {
  SharedFile found = open_shared_file(*folder, request, policy, Waiting::refused);
  if (!found.would_wait) co_return found;
  auto open = [&]() -> Result<SharedFile> { return open_shared_file(*folder, request, policy); };
  co_return co_await on_blocking_pool(std::move(open));
}

}  // namespace pellora_sync_server
