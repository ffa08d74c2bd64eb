#pragma once
// Whether the source folder is there: a drive that was unplugged or a folder
// that was renamed shows as such on the page instead of as an empty library.

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <boost/json/value.hpp>

#include "app/event_poster.hpp"
#include "app/periodic_task.hpp"
#include "app/process_output.hpp"

namespace pellora_sync {

inline constexpr std::string_view kSourceFolderEvent = "source-folder";

struct SourceFolderReading {
  std::string path;  // as the page handed it over
  bool found = false;  // an existing folder

  friend bool operator==(const SourceFolderReading&, const SourceFolderReading&) = default;
};

SourceFolderReading read_source_folder(std::string path);

// {"path": P, "found": B}
boost::json::value source_folder_payload(const SourceFolderReading& reading);

// Posts `source-folder` when a folder is set, and again whenever its answer
// changes, checked every `interval`. A change is also written to `log`.
class SourceFolderWatch {
 public:
  SourceFolderWatch(EventPoster post, LineSink log, std::chrono::milliseconds interval);

  // Any thread.
  void set(std::string path);

 private:
  void check();

  const EventPoster post_;
  const LineSink log_;
  std::mutex lock_;  // orders the posts of `set` and of the checks
  std::optional<SourceFolderReading> last_;
  PeriodicTask task_;  // last: stops before the rest goes
};

}  // namespace pellora_sync
