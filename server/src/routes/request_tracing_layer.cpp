#include "routes/request_tracing_layer.hpp"

#include <chrono>

#include <boost/beast/http/status.hpp>

#include "pellora_sync_server/logging.hpp"

namespace pellora_sync_server {
namespace {

boost::asio::awaitable<Response> traced(Handler inner, Request request) {
  auto started = std::chrono::steady_clock::now();
  std::string span = fmt::format("request{{method={} uri={} version={}}}", escaped_for_log(request.method_name),
                                 escaped_for_log(request.target), request.version);
  server_log().debug("{}: started processing request", span);
  Response response = co_await inner(std::move(request));
  auto latency =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
  server_log().debug("{}: finished processing request latency={} ms status={}", span, latency, response.status);
  if (response.status >= 500) {
    auto reason = boost::beast::http::obsolete_reason(static_cast<boost::beast::http::status>(response.status));
    server_log().error("{}: response failed classification=Status code: {} {} latency={} ms", span,
                       response.status, std::string_view(reason.data(), reason.size()), latency);
  }
  co_return response;
}

}  // namespace

Handler with_request_tracing(Handler inner) {
  return [inner = std::move(inner)](Request request) { return traced(inner, std::move(request)); };
}

}  // namespace pellora_sync_server
