#include "routes/shared_file_opening.hpp"

#include <string>

#include "net/blocking.hpp"

namespace pellora_sync_server {

boost::asio::awaitable<SharedFile> open_shared_file_soon(std::shared_ptr<const SharedFolder> folder,
                                                         RequestedFile request, FilePolicy policy) {
  SharedFile found = open_shared_file(*folder, request, policy, Waiting::refused);
  if (!found.would_wait()) co_return found;
  auto open = [&]() -> Result<SharedFile> { return open_shared_file(*folder, request, policy); };
  Result<SharedFile> opened = co_await on_blocking_pool(std::move(open));
  if (!opened) co_return Refusal{RefusalKind::failed, opened.error().message, {}};
  co_return std::move(opened).value();
}

Response refusal_answer(const Refusal& refusal, FileRules rules) {
  switch (refusal.kind) {
    case RefusalKind::rejected:
    case RefusalKind::missing:
      return empty_response(404);
    case RefusalKind::would_wait:  // only where waiting was refused, which the routes never answer from
    case RefusalKind::busy:
      return Response{503, {{"retry-after", std::to_string(kBusyRetrySeconds)}}, std::string()};
    case RefusalKind::failed:
      return empty_response(rules == FileRules::download ? 404 : 500);
  }
  return empty_response(500);
}

}  // namespace pellora_sync_server
