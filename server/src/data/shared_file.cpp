#include "data/shared_file.hpp"

#include <algorithm>

#include "data/name_rules.hpp"
#include "data/windows_failure_kind.hpp"
#include "pellora_sync_server/download_path.hpp"
#include "pellora_sync_server/file_types.hpp"
#include "pellora_sync_server/logging.hpp"
#include "pellora_sync_server/windows_path.hpp"

namespace pellora_sync_server {
namespace {

constexpr const char* kHidden = "hidden paths are not syncable";
constexpr const char* kNotAFile = "path does not point to a file";
constexpr const char* kNotSyncable = "path is not syncable";
constexpr const char* kReservedName = "path has a name windows reserves";

std::string log_text(const std::filesystem::path& path) { return quoted_form(path_text(path)); }

// The rules refuse the name, its type or its place.
Refusal rejected(std::string message) { return Refusal{RefusalKind::rejected, std::move(message), {}}; }

// A cloud provider that keeps a file from us is logged whatever the level: the
// user can mend it (start the provider, allow this app in its notification).
// True when `error` was such a refusal.
bool logged_cloud_refusal(const std::error_code& error, const std::filesystem::path& path) {
#ifdef _WIN32
  if (error.category() != std::system_category()) return false;
  std::optional<std::string> line = cloud_refusal_line(static_cast<std::uint32_t>(error.value()), log_text(path));
  if (!line) return false;
  print_error_line(kDataTarget, *line + ": " + error.message());
  return true;
#else
  (void)error;
  (void)path;
  return false;
#endif
}

// The part of `file` below `root`, component-wise (a file below "Music2" does not
// lie in "Music"); none when it lies elsewhere. Not lexically_relative: MinGW's
// answers an empty path for extended-length (\\?\) paths.
std::optional<std::filesystem::path> part_below(const std::filesystem::path& file, const std::filesystem::path& root) {
  auto [root_end, file_end] = std::mismatch(root.begin(), root.end(), file.begin(), file.end());
  if (root_end != root.end()) return std::nullopt;
  std::filesystem::path part;
  for (; file_end != file.end(); ++file_end) part /= *file_end;
  return part;
}

// Errors that mean no readable file is there; others are failures of the system.
bool means_missing(const std::error_code& error) {
  if (!error) return true;
  for (std::errc missing : {std::errc::no_such_file_or_directory, std::errc::not_a_directory,
                            std::errc::permission_denied, std::errc::operation_not_permitted,
                            std::errc::too_many_symbolic_link_levels, std::errc::filename_too_long,
                            std::errc::no_such_device, std::errc::no_such_device_or_address}) {
    if (error == missing) return true;
  }
  return false;
}

class Lookup {
 public:
  Lookup(const SharedFolder& shared_folder, const RequestedFile& request, const FilePolicy& policy, Waiting waiting)
      : shared_folder_(shared_folder),
        request_(request),
        policy_(policy),
        waiting_(waiting),
        logs_(policy.rules == FileRules::download && data_log().should_log(spdlog::level::debug)) {
    for (const std::string& name : request.names) relative_ /= path_from_text(name);
  }

  LookupOutcome run(std::filesystem::path* where) {
    if (auto refused = judge_names()) return std::move(*refused);
    std::error_code error;
    std::filesystem::path target = relative_;
    std::optional<OpenedFile> file = open_by_path(target);
    if (!file) {
      held_ = shared_folder_.current(error, waiting_);
      if (!held_ && unavailable_now(error)) return unavailable(error);
      if (!held_) return failure_kind(error) == FailureKind::fault ? system_refusal(error) : not_a_file(error);
      file = open(target, error);
      if (file && file->is_directory && policy_.rules == FileRules::static_file) {
        target /= "index.html";
        file = open(target, error);
      }
    }
    if (!file && unavailable_now(error)) return unavailable(error);
    if (!file) logged_cloud_refusal(error, joined());
    if (!file || !file->is_regular) return not_a_file(error);
    if (file->hidden) {
      log("rejected: hidden file attribute: {}", log_text(joined()));
      return rejected(kHidden);
    }
    // The final name decides; a regular file was opened, so there is one.
    if (download() && !is_syncable_file(request_.names.back())) {
      log("rejected: not a syncable file type: {}", log_text(joined()));
      return rejected(kNotSyncable);
    }

    // Where it lies is named only where the judging or a reader needs it.
    std::filesystem::path canonical;
    if (linked_) {
      std::optional<std::filesystem::path> named = canonical_path_of(*file->handle, error);
      if (!named) return system_refusal(error);
      canonical = std::move(*named);
      if (auto refused = judge_place(canonical)) return std::move(*refused);
    }
    // No link on the way and nothing but plain names: the canonical root
    // joined with them, inside the folder and with the name judged above.
    auto named = [&]() -> const std::filesystem::path& {
      if (canonical.empty()) canonical = held_->canonical / target;
      return canonical;
    };
    if (policy_.fetch_cloud_data && !fetch_cloud_data(*file, error)) {
      if (!logged_cloud_refusal(error, named())) {
        print_error_line(kDataTarget, "cannot fetch " + log_text(named()) + " from its cloud provider: " + error.message());
      }
      return Refusal{RefusalKind::missing, "file could not be fetched from the cloud", error};
    }
    if (logs_) log("resolved ok: {}", log_text(named()));  // the quoting copies the path
    if (where) *where = named();
    return std::move(*file);
  }

 private:
  bool download() const { return policy_.rules == FileRules::download; }
  std::filesystem::path joined() const { return shared_folder_.path() / relative_; }

  template <class... Args>
  void log(spdlog::format_string_t<Args...> format, Args&&... args) const {
    if (logs_) data_log().debug(format, std::forward<Args>(args)...);
  }

  // The system's refusal, with its text as the reason.
  static Refusal system_refusal(std::error_code error) {
    return Refusal{means_missing(error) ? RefusalKind::missing : RefusalKind::failed, error.message(), error};
  }

  static bool unavailable_now(const std::error_code& error) { return would_wait(error) || is_busy(error); }

  // Refused to wait, it would have waited; allowed to, the file is held by
  // another (an open under a conflicting lease, which the non-blocking open
  // does not wait to break).
  Refusal unavailable(std::error_code error) const {
    if (would_wait(error) && waiting_ == Waiting::refused) {
      return Refusal{RefusalKind::would_wait, "would wait for the disk", error};
    }
    log("rejected: file is busy: {}", log_text(joined()));
    return Refusal{RefusalKind::busy, "file is held by another program", error};
  }

  Refusal not_a_file(std::error_code error) const {
    log("rejected: not a file on disk: {}", log_text(joined()));
    return Refusal{means_missing(error) ? RefusalKind::missing : RefusalKind::failed, kNotAFile, error};
  }

  // Text only: a hidden name (the download rules' text test, download_request,
  // refused those already), or one this platform would read as something else.
  std::optional<Refusal> judge_names() const {
    for (const std::string& name : request_.names) {
      if (!download() && name.starts_with('.')) {
        log("rejected: path has hidden component: {}", quoted_form(request_.text));
        return rejected(kHidden);
      }
      if (!is_plain_name_here(name)) {
        log("rejected: reserved name {} in {}", quoted_form(name), quoted_form(request_.text));
        return rejected(kReservedName);
      }
    }
    return std::nullopt;
  }

  // Where the configured path is the folder's canonical path, a regular file
  // opened by that path without links lies in the folder the path names now:
  // the folder's identity need not be asked first. Anything else takes the
  // full way, which also tells why it is refused.
  std::optional<OpenedFile> open_by_path(const std::filesystem::path& target) {
#ifndef _WIN32
    std::shared_ptr<const SharedFolder::Held> held = shared_folder_.last_held();
    if (!held || !held->path_is_canonical || target.empty()) return std::nullopt;
    std::error_code error;
    std::optional<OpenedFile> file = open_without_links(held->canonical / target, error, waiting_);
    if (!file || !file->is_regular) return std::nullopt;
    held_ = std::move(held);
    return file;
#else
    (void)target;
    return std::nullopt;
#endif
  }

  // Below the held folder without links where the system can; else following
  // them, and the handle tells where the file lies.
  std::optional<OpenedFile> open(const std::filesystem::path& target, std::error_code& error) {
#ifndef _WIN32
    std::optional<OpenedFile> file = open_beneath(*held_->handle, target.empty() ? "." : target, error, waiting_);
    if (file || !needs_full_resolution(error)) return file;
    if (waiting_ == Waiting::refused) {
      // Following links and naming the file through its handle may wait.
      error = std::make_error_code(std::errc::resource_unavailable_try_again);
      return std::nullopt;
    }
    linked_ = true;
    return open_following_links(shared_folder_.path() / target, error);
#else
    // Through the canonical root: its extended-length form reaches paths of any
    // length and takes every name literally.
    linked_ = true;
    return open_following_links(target.empty() ? held_->canonical : held_->canonical / target, error);
#endif
  }

  std::optional<Refusal> judge_place(const std::filesystem::path& canonical) const {
    const std::filesystem::path& root = held_->canonical;
    std::optional<std::filesystem::path> below = part_below(canonical, root);
    if (!below) {
      if (!(download() && policy_.allow_linked_folders && is_linked_top_folder(shared_folder_.path(), request_.text))) {
        log("rejected: canonical path {} escapes shared dir {}", log_text(canonical), log_text(root));
        return rejected("path must stay inside the shared directory");
      }
    }
#ifdef _WIN32
    // A link or a short 8.3 name (SECRE~1) reaches a folder whose own name begins
    // with a dot; not every system spells short names out in the canonical path.
    else if (has_hidden_component(path_text(*below)) ||
             (path_text(*below).find('~') != std::string::npos &&
              has_hidden_component(path_text(part_below(with_long_names(canonical), root).value_or(*below))))) {
      log("rejected: canonical path has hidden component: {}", log_text(canonical));
      return rejected(kHidden);
    }
#endif
    if (download() && !is_syncable_file(path_text(canonical))) {
      log("rejected: canonical path not syncable: {}", log_text(canonical));
      return rejected(kNotSyncable);
    }
    return std::nullopt;
  }

  const SharedFolder& shared_folder_;
  const RequestedFile& request_;
  const FilePolicy& policy_;
  const Waiting waiting_;
  const bool logs_;
  std::filesystem::path relative_;
  std::shared_ptr<const SharedFolder::Held> held_;
  bool linked_ = false;  // a link may lie on the way (or the system can't tell)
};

}  // namespace

bool within_path_bounds(std::string_view path) {
  if (path.size() > kMostPathBytes) return false;
  std::size_t separators = std::count_if(path.begin(), path.end(), [](char c) { return c == '/' || c == '\\'; });
  return separators <= kMostPathNames;  // a leading one aside, as the URL path of /file has it
}

Result<RequestedFile, Refusal> download_request(std::string_view requested) {
  if (!within_path_bounds(requested)) {
    PELLORA_LOG_DEBUG(data_log(), "rejected: path is too long ({} bytes)", requested.size());
    return rejected("path is too long");
  }
  PELLORA_LOG_DEBUG(data_log(), "resolving path: {}", quoted_form(requested));
  if (requested.empty()) {
    PELLORA_LOG_DEBUG(data_log(), "rejected: path is empty");
    return rejected("path cannot be empty");
  }
  if (has_hidden_component(requested)) {
    PELLORA_LOG_DEBUG(data_log(), "rejected: path has hidden component: {}", quoted_form(requested));
    return rejected(kHidden);
  }
  RequestedFile request{std::string(requested), {}};
  for (const PathComponent& component : split_windows_path(requested)) {
    if (component.kind != ComponentKind::name) {
      PELLORA_LOG_DEBUG(data_log(), "rejected: non-normal path component {} in {}", quoted_form(component.text),
                        quoted_form(requested));
      return rejected("path must be a relative child of the shared directory");
    }
    request.names.emplace_back(component.text);
  }
  return request;
}

LookupOutcome open_shared_file(const SharedFolder& shared_folder, const RequestedFile& request,
                               const FilePolicy& policy, Waiting waiting, std::filesystem::path* where) {
  return Lookup(shared_folder, request, policy, waiting).run(where);
}

}  // namespace pellora_sync_server
