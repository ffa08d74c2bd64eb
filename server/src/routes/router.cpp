/*
 * Assembles the server's handler: a route table chooses the handler by path, and the layers wrap
 * the table. Building the table also creates the listing scans, the shared folder and the tag key,
 * which the route handlers then share across requests. A request goes inward through the layers to
 * the table, and its response comes back the same way.
 */
#include "routes/router.hpp"

#include <memory>
#include <optional>

#include "routes/activity_layer.hpp"
#include "routes/cross_origin_layer.hpp"
#include "routes/download_route.hpp"
#include "routes/failure_layer.hpp"
#include "routes/request_tracing_layer.hpp"
#include "routes/files_route.hpp"
#include "routes/file_route.hpp"

namespace pellora_sync_server {
namespace {

// What follows the route's path when `path` matches it.
std::optional<std::string> match_rest(const Route& route, std::string_view path) {
  // For the folder route "/file", the path "/file/a.txt" gives "/a.txt" and "/file" gives an empty
  // string. "/files" leaves "s", which doesn't begin with a slash, so it is no match.
  if (!path.starts_with(route.path)) return std::nullopt;
  std::string_view rest = path.substr(route.path.size());
  if (rest.empty()) return std::string();
  if (route.match == RouteMatch::folder && rest.front() == '/') return std::string(rest);
  return std::nullopt;
}

boost::asio::awaitable<Response> dispatch(std::shared_ptr<const RouteTable> table, Request request) {
  std::string_view path = request_path(request);
  for (const Route& route : *table) {
    std::optional<std::string> rest = match_rest(route, path);
    if (!rest) continue;
    // Tested after the path, so a POST to a known path gets 405 and one to an unknown path gets
    // 404.
    if (request.method != Method::get && request.method != Method::head) {
      co_return Response{405, {{"allow", "GET,HEAD"}}, std::string()};
    }
    // `rest` is an owned string, so it stays valid when the request is moved. The table parameter
    // keeps `route` alive while the handler runs.
    co_return co_await route.handler(std::move(request), std::move(*rest));
  }
  co_return empty_response(404);
}

}  // namespace

Handler route_by_table(RouteTable table) {
  auto shared = std::make_shared<const RouteTable>(std::move(table));
  return [shared](Request request) { return dispatch(shared, std::move(request)); };
}

RouteTable sharing_routes(SharingConfig config) {
  // Made once per table, not per request: the limits and the sharing of scans work only if all
  // requests use the same object.
  auto files = [scans = make_listing_scans(config.shared_dir, config.selected_roots, config.allow_linked_folders)](
                   Request request, std::string) { return serve_file_list(scans, std::move(request)); };
  // One held folder for both file routes of this configuration, and one
  // entity tag key, read before any request.
  auto shared_folder = std::make_shared<const SharedFolder>(config.shared_dir);
  auto tags = std::make_shared<const EntityTagKey>(entity_tag_key());
  auto download = [shared_folder, tags, linked = config.allow_linked_folders](Request request, std::string) {
    return serve_download(shared_folder, linked, tags, std::move(request));
  };
  auto static_file = [shared_folder, tags](Request request, std::string rest) {
    return serve_static_file(shared_folder, tags, std::move(rest), std::move(request));
  };
  // The order is free, as no path matches two of these routes.
  return {
      {"/files", RouteMatch::exact, files},
      {"/file-by-path", RouteMatch::exact, download},
      {"/file", RouteMatch::folder, static_file},
  };
}

Handler with_layers(Handler routes, std::shared_ptr<SharingActivityBoard> activity) {
  // Tracing is outermost, so it also sees the 500 that the failure layer makes of an exception.
  // The activity layer lies inside the failure layer, so what it throws is answered as well.
  return with_request_tracing(
      with_cross_origin(with_failure_answers(with_sharing_activity(std::move(activity), std::move(routes)))));
}

Handler build_handler_chain(SharingConfig config, std::shared_ptr<SharingActivityBoard> activity) {
  return with_layers(route_by_table(sharing_routes(std::move(config))), std::move(activity));
}

}  // namespace pellora_sync_server
