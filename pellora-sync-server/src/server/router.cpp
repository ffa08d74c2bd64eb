/*
 * Chooses the function that answers a request, by path and then by method, and puts the
 * cross-origin layer around it. The settings are copied out of the configuration once, when the
 * router is built, and again for each request, so requests share no changing state here. An
 * unknown path is a 404 whatever its method.
 */
#include "server/router.hpp"

#include "server/cross_origin_layer.hpp"
#include "server/routes.hpp"
#include "server/static_files.hpp"

namespace pellora_sync_server {
namespace {

struct Routes {
  std::filesystem::path shared_dir;
  std::vector<std::string> selected_roots;
  bool allow_linked_folders;
};

boost::asio::awaitable<Response> route(Routes routes, Request request) {
  std::string_view path = target_path(request.target);
  bool is_files = path == "/files";
  bool is_download = path == "/file-by-path";
  bool is_static = path == "/file" || path.starts_with("/file/");
  if (!is_files && !is_download && !is_static) co_return empty_response(404);
  if (request.method != "GET" && request.method != "HEAD") {
    co_return Response{405, {{"allow", "GET,HEAD"}}, std::string()};
  }
  if (is_files) {
    co_return co_await serve_file_list(std::move(routes.shared_dir), std::move(routes.selected_roots),
                                       routes.allow_linked_folders);
  }
  if (is_download) {
    co_return co_await serve_file_by_path(std::move(routes.shared_dir), routes.allow_linked_folders,
                                          std::move(request));
  }
  // "/file/a/b.mp3" leaves "/a/b.mp3" and "/file" leaves an empty text. It is copied because path
  // views request.target, and request is moved away in the next statement.
  std::string rest(path.substr(std::string_view("/file").size()));
  co_return co_await serve_static_file(std::move(routes.shared_dir), std::move(rest), std::move(request));
}

}  // namespace

Handler build_router(SharingConfig config) {
  Routes routes{std::move(config.shared_dir), std::move(config.selected_roots), config.allow_linked_folders};
  return with_cross_origin([routes](Request request) { return route(routes, std::move(request)); });
}

}  // namespace pellora_sync_server
