/*
 * Wraps a handler so that web pages of other origins may read its answers. An OPTIONS request ends
 * here with an empty 200, whatever its path, and never reaches the inner handler.
 */
#include "routes/cross_origin_layer.hpp"

namespace pellora_sync_server {
namespace {

void add_cross_origin_headers(Response& response) {
  response.headers.emplace_back("access-control-allow-origin", "*");
  // Tells caches which request headers an answer may depend on, so that they don't reuse it for a
  // request where these differ.
  response.headers.emplace_back("vary", "origin, access-control-request-method, access-control-request-headers");
}

boost::asio::awaitable<Response> answer(NextHandler inner, Request request) {
  if (request.method == Method::options) {
    Response preflight = empty_response(200);
    add_cross_origin_headers(preflight);
    preflight.headers.emplace_back("access-control-allow-methods", "GET");
    co_return preflight;
  }
  Response response = co_await (*inner)(std::move(request));
  add_cross_origin_headers(response);
  co_return response;
}

}  // namespace

Handler with_cross_origin(Handler inner) {
  return layered(std::move(inner), answer);
}

}  // namespace pellora_sync_server
