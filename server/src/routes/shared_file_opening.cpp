/*
 * Opens a shared file for the file routes in two tries, first on the calling thread with waiting
 * refused, then on the blocking pool with waiting allowed, and turns a refusal into an HTTP
 * answer.
 */
#include "routes/shared_file_opening.hpp"

#include <string>

#include "net/blocking.hpp"

namespace pellora_sync_server {

boost::asio::awaitable<LookupOutcome> open_without_blocking(std::shared_ptr<const SharedFolder> shared_folder,
                                                            RequestedFile request, FilePolicy policy,
                                                            std::filesystem::path* where) {
  LookupOutcome found = open_shared_file(*shared_folder, request, policy, Waiting::refused, where);
  if (!would_wait(found)) co_return found;
  // Capturing by reference works because the parameters live in the coroutine's frame, which stays
  // alive while the co_await below is suspended.
  auto open = [&]() -> Result<LookupOutcome> {
    return open_shared_file(*shared_folder, request, policy, Waiting::allowed, where);
  };
  Result<LookupOutcome> opened = co_await on_blocking_pool(std::move(open));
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
  // Reached for a value outside the enumeration; without a default case, compilers can still warn
  // about a kind left unhandled.
  return empty_response(500);
}

}  // namespace pellora_sync_server
