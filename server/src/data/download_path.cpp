/*
 * Answers where a requested path lies by opening the file under the download policy and returning
 * only its location, and tells whether a request enters through a linked top folder.
 */
#include "pellora_sync_server/download_path.hpp"

#include "data/file_system.hpp"
#include "data/shared_file.hpp"
#include "pellora_sync_server/windows_path.hpp"

namespace pellora_sync_server {

// Only the first component counts: "music/a.mp3" tests "music" below the shared folder, while
// "/music" starts with a root and gives false, as does an empty path.
bool is_linked_top_folder(const std::filesystem::path& shared_dir, std::string_view requested) {
  auto components = split_windows_path(requested);
  if (components.empty() || components.front().kind != ComponentKind::name) return false;
  std::filesystem::path top = shared_dir / path_from_text(components.front().text);
  if (!is_link(top)) return false;
  auto target = read_metadata(top);
  // A link to a file, or one whose metadata can't be read, gives false.
  return target && target.value().is_folder;
}

Result<std::filesystem::path> resolve_download_path_in(const SharedFolder& shared_folder, std::string_view requested,
                                                       bool allow_linked_folders) {
  Result<RequestedFile, Refusal> request = download_request(requested);
  if (!request) return Error{request.error().message, {}};
  // Only where the file lies matters here: nothing is read, so nothing is fetched.
  FilePolicy policy = download_policy(allow_linked_folders);
  policy.fetch_cloud_data = false;
  std::filesystem::path where;
  LookupOutcome file = open_shared_file(shared_folder, request.value(), policy, Waiting::allowed, &where);
  // Checked before `where` is used; only the refusal's message is passed on.
  if (!file) return Error{file.error().message, {}};
  return where;
}

Result<std::filesystem::path> resolve_download_path(const std::filesystem::path& shared_dir,
                                                    std::string_view requested, bool allow_linked_folders) {
  // The temporary folder lives until the call returns, and the result is a path of its own.
  return resolve_download_path_in(SharedFolder(shared_dir), requested, allow_linked_folders);
}

}  // namespace pellora_sync_server
