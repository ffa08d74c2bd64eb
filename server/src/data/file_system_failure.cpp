#include "data/file_system.hpp"

namespace pellora_sync_server {

FailureKind failure_kind(std::error_code error) {
  if (error == std::errc::permission_denied || error == std::errc::operation_not_permitted) return FailureKind::denied;
  // A broken link (or one that loops) is an entry that leads nowhere.
  if (error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory ||
      error == std::errc::too_many_symbolic_link_levels) {
    return FailureKind::gone;
  }
  return FailureKind::fault;
}

Result<FileMetadata> read_metadata(const std::filesystem::path& path) {
  auto metadata = query_metadata(path);
  if (const QueryError* failed = std::get_if<QueryError>(&metadata)) return failed->error;
  return std::get<FileMetadata>(metadata);
}

}  // namespace pellora_sync_server
