/*
 * Probes the chosen folder on the blocking pool, once when it is set and then periodically, and
 * posts and logs what the answers change. Each probe carries the generation it was started for,
 * and an answer for an earlier one is dropped. The probes share ownership of the state, so one
 * that ends after the watch is gone still finds it.
 */
#include "app/source_folder_watch.hpp"

#include <mutex>
#include <optional>
#include <utility>

#include <boost/asio/post.hpp>
#include <boost/json/object.hpp>

#include "pellora_sync_server/runtime.hpp"

namespace pellora_sync {

boost::json::value source_folder_payload(const SourceFolderReading& reading) {
  return boost::json::object{{"path", reading.path}, {"found", reading.found}};
}

struct SourceFolderWatch::State {
  State(EventPoster post, LineSink log, FolderProbe probe)
      : post(std::move(post)), log(std::move(log)), probe(std::move(probe)) {}

  const EventPoster post;
  const LineSink log;
  const FolderProbe probe;

  std::mutex lock;  // orders the answers and guards what follows
  std::uint64_t generation = 0;  // one per `set`; 0: nothing set yet
  std::string path;
  bool announced = false;  // the answer for `path` has been posted
  std::optional<SourceFolderReading> last;
  bool checking = false;  // a periodic check is out
  bool stopped = false;   // the watch is gone: late answers are dropped
};

namespace {

std::string not_found_line(const SourceFolderReading& reading) {
  std::string line = "source folder not found: " + reading.path;
  if (!reading.problem.empty()) line += " (" + reading.problem + ")";
  return line;
}

// The caller holds the lock, and `post` and `log` run under it, so neither may call `set` on the
// same watch. Set A, then B: A's late answer carries generation 1 against 2 and is dropped.
void take_answer(SourceFolderWatch::State& state, std::uint64_t generation, SourceFolderReading now) {
  if (state.stopped || generation != state.generation) return;  // a later `set` took over
  if (!state.announced) {
    state.announced = true;
    // An empty path that is not found is posted but not logged, as the line would have no folder
    // to name.
    if (!now.found && !now.path.empty()) state.log(not_found_line(now));
  } else {
    // `announced` is set only where `last` gets filled, so `last` has a value here.
    if (now == *state.last) return;
    state.log(now.found ? "source folder found again: " + now.path : not_found_line(now));
  }
  state.post(kSourceFolderEvent, source_folder_payload(now));
  state.last = std::move(now);
}

void probe_on_pool(const std::shared_ptr<SourceFolderWatch::State>& state, std::uint64_t generation, std::string path,
                   bool periodic) {
  boost::asio::post(pellora_sync_server::blocking_pool(), [state, generation, path = std::move(path), periodic] {
    // Runs outside the lock: the probe may block, and `set` must return at once.
    SourceFolderReading now = state->probe(path);
    std::lock_guard guard(state->lock);
    if (periodic) state->checking = false;
    take_answer(*state, generation, std::move(now));
  });
}

void check(const std::shared_ptr<SourceFolderWatch::State>& state) {
  std::lock_guard guard(state->lock);
  // Nothing to check before the first answer; one check out at a time.
  if (state->generation == 0 || !state->announced || state->checking) return;
  state->checking = true;
  probe_on_pool(state, state->generation, state->path, true);
}

}  // namespace

SourceFolderWatch::SourceFolderWatch(EventPoster post, LineSink log, std::chrono::milliseconds interval,
                                     FolderProbe probe)
    : state_(std::make_shared<State>(std::move(post), std::move(log), std::move(probe))),
      task_(interval, interval, [state = state_] { check(state); }) {}

SourceFolderWatch::~SourceFolderWatch() {
  // Released when the body ends, before `task_` is destroyed: the task waits for a check in
  // progress, which may itself be waiting for this lock.
  std::lock_guard guard(state_->lock);
  state_->stopped = true;
}

void SourceFolderWatch::set(std::string path) {
  std::lock_guard guard(state_->lock);
  state_->generation += 1;
  state_->path = path;
  state_->announced = false;
  probe_on_pool(state_, state_->generation, std::move(path), false);
}

}  // namespace pellora_sync
