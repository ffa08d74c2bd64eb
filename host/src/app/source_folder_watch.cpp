#include "app/source_folder_watch.hpp"

#include <filesystem>
#include <system_error>
#include <utility>

#include <boost/json/object.hpp>

#include "pellora_common/path_text.hpp"

namespace pellora_sync {

SourceFolderReading read_source_folder(std::string path) {
  std::error_code ignored;
  const bool found = !path.empty() && std::filesystem::is_directory(pellora_common::path_from_text(path), ignored);
  return {std::move(path), found};
}

boost::json::value source_folder_payload(const SourceFolderReading& reading) {
  return boost::json::object{{"path", reading.path}, {"found", reading.found}};
}

SourceFolderWatch::SourceFolderWatch(EventPoster post, LineSink log, std::chrono::milliseconds interval)
    : post_(std::move(post)), log_(std::move(log)), task_(interval, interval, [this] { check(); }) {}

void SourceFolderWatch::set(std::string path) {
  SourceFolderReading now = read_source_folder(std::move(path));
  std::lock_guard guard(lock_);
  if (!now.found && !now.path.empty()) log_("source folder not found: " + now.path);
  post_(kSourceFolderEvent, source_folder_payload(now));
  last_ = std::move(now);
}

void SourceFolderWatch::check() {
  std::lock_guard guard(lock_);
  if (!last_) return;
  SourceFolderReading now = read_source_folder(last_->path);
  if (now == *last_) return;
  log_(std::string(now.found ? "source folder found again: " : "source folder not found: ") + now.path);
  post_(kSourceFolderEvent, source_folder_payload(now));
  last_ = std::move(now);
}

}  // namespace pellora_sync
