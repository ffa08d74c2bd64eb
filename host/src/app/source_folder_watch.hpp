#pragma once
// Whether the source folder is there: a drive that was unplugged or a folder
// that was renamed shows as such on the page instead of as an empty library.

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <boost/json/value.hpp>

#include "app/event_poster.hpp"
#include "app/folder_probe.hpp"
#include "app/periodic_task.hpp"
#include "app/process_output.hpp"

namespace pellora_sync {

inline constexpr std::string_view kSourceFolderEvent = "source-folder";

// {"path": P, "found": B}
boost::json::value source_folder_payload(const SourceFolderReading& reading);

// Asks whether a folder is there; may block (a share whose server is gone).
using FolderProbe = std::function<SourceFolderReading(std::string path)>;

// Posts `source-folder` when a folder is set, and again whenever its answer
// changes, checked every `interval`. A change is also written to `log`. The
// probe runs on the blocking pool, one check at a time: a folder on a server
// that does not answer delays its own answer only, never the caller, the
// runtime or the checks of a folder set after it.
class SourceFolderWatch {
 public:
  SourceFolderWatch(EventPoster post, LineSink log, std::chrono::milliseconds interval,
                    FolderProbe probe = read_source_folder);
  ~SourceFolderWatch();

  // Any thread; returns at once.
  void set(std::string path);

  struct State;  // shared with the probes in flight

 private:
  std::shared_ptr<State> state_;
  PeriodicTask task_;  // last: stops before the rest goes
};

}  // namespace pellora_sync
