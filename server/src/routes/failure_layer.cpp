/*
 * Wraps a handler so that an exception leaving it becomes a logged 500, unless the request was
 * cancelled, in which case the same exception travels on.
 */
#include "routes/failure_layer.hpp"

#include <exception>

#include <boost/asio/this_coro.hpp>

#include "pellora_sync_server/logging.hpp"

namespace pellora_sync_server {
namespace {

namespace asio = boost::asio;

// Rethrows to reach the text, as an exception_ptr can't be read directly.
std::string failure_text(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& error) {
    return error.what();
  } catch (...) {
    return "unknown failure";
  }
}

asio::awaitable<Response> guarded(NextHandler inner, Request request) {
  // Kept past the catch block because co_await is not allowed inside a handler.
  std::exception_ptr failure;
  try {
    co_return co_await (*inner)(std::move(request));
  } catch (...) {
    failure = std::current_exception();
  }
  asio::cancellation_state cancellation = co_await asio::this_coro::cancellation_state;
  // The cancellation state decides, not the exception's type.
  if (cancellation.cancelled() != asio::cancellation_type::none) std::rethrow_exception(failure);
  server_log().error("request handler failed: {}", failure_text(failure));
  co_return empty_response(500);
}

}  // namespace

Handler with_failure_answers(Handler inner) {
  return layered(std::move(inner), guarded);
}

}  // namespace pellora_sync_server
