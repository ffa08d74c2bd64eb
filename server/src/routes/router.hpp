#pragma once
// Requests reach their route through a declared table; the whole handler chain
// (tracing, cross-origin, failures, activity, table) is put together in one place.

#include <memory>
#include <string>
#include <vector>

#include "pellora_sync_server/listing.hpp"
#include "pellora_sync_server/sharing_activity.hpp"
#include "http/http_message.hpp"

namespace pellora_sync_server {

// `rest` is what follows the route's path ("" for an exact match, "/a/b" below a folder).
using RouteHandler = std::function<boost::asio::awaitable<Response>(Request request, std::string rest)>;

enum class RouteMatch {
  exact,   // the path alone
  folder,  // the path itself or anything below it ("/file", "/file/…", never "/files")
};

struct Route {
  std::string path;
  RouteMatch match;
  RouteHandler handler;
};

using RouteTable = std::vector<Route>;

// The first route whose path matches answers GET and HEAD; other methods answer
// 405 with `allow`, paths no route matches answer 404.
Handler route_by_table(RouteTable table);

// /files (the listing), /file-by-path (the download route) and /file/… (the static
// files), each with its own copy of what it needs from `config`.
RouteTable sharing_routes(SharingConfig config);

// Request tracing around the cross-origin layer around the failure answers
// around the activity layer around `routes`.
Handler with_layers(Handler routes, std::shared_ptr<SharingActivityBoard> activity);

// The layers around the sharing routes of `config`.
Handler build_handler_chain(SharingConfig config, std::shared_ptr<SharingActivityBoard> activity);

}  // namespace pellora_sync_server
