/*
 * Logs the start and end of a request around the inner handler, and an error line when the
 * answer's status is 500 or higher. The latency runs until the handler returns its response, not
 * until the body is sent. An exception from the inner handler passes through without an end line.
 */
#include "routes/request_tracing_layer.hpp"

#include <chrono>

#include <boost/beast/http/status.hpp>

#include "pellora_sync_server/logging.hpp"

namespace pellora_sync_server {
namespace {

// Doubled braces print as single ones, as in "request{method=GET uri=/files". Method and target
// are escaped because they are the client's text.
std::string span_of(std::string_view method, std::string_view target, std::string_view version) {
  return fmt::format("request{{method={} uri={} version={}}}", escaped_for_log(method), escaped_for_log(target),
                     version);
}

// The span text is made only when a line uses it: with debug lines off, a
// request that succeeds costs two copies, not two escapes and a format.
boost::asio::awaitable<Response> traced(NextHandler inner, Request request) {
  auto started = std::chrono::steady_clock::now();
  const bool debug = server_log().should_log(spdlog::level::debug);
  // Copied because the request is moved into the inner handler before the last lines are written.
  std::string method = request.method_name;
  std::string target = request.target;
  std::string version = request.version;
  std::string span = debug ? span_of(method, target, version) : std::string();
  if (debug) server_log().debug("{}: started processing request", span);
  Response response = co_await (*inner)(std::move(request));
  auto latency =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
  if (debug) server_log().debug("{}: finished processing request latency={} ms status={}", span, latency, response.status);
  if (response.status >= 500) {
    // With debug lines off the span is still empty here.
    if (!debug) span = span_of(method, target, version);
    auto reason = boost::beast::http::obsolete_reason(static_cast<boost::beast::http::status>(response.status));
    server_log().error("{}: response failed classification=Status code: {} {} latency={} ms", span,
                       response.status, std::string_view(reason.data(), reason.size()), latency);
  }
  co_return response;
}

}  // namespace

Handler with_request_tracing(Handler inner) {
  return layered(std::move(inner), traced);
}

}  // namespace pellora_sync_server
