/*
 * Answers the page's requests from the shared state: the address and the folder on the calling
 * thread, server restarts and background scans as tasks posted to the blocking pool. A restart
 * task obtains a receiver for the new server's readiness report and hands it to the runtime, so
 * waiting for that report holds no pool thread. The tasks keep `app` by reference, so it has to
 * outlive them; whatever else they use they own.
 */
#include "app/commands.hpp"

#include <mutex>

#include "pellora_common/path_text.hpp"
#include "pellora_sync_server/private_lan_ipv4.hpp"

namespace pellora_sync {

namespace server = pellora_sync_server;

server::Result<std::string> get_ip_address() {
  auto address = server::private_lan_ipv4();
  if (!address) return server::Error{address.error().message, {}};
  return address.value().to_string();
}

// The copy is made before the guard lets go, so later changes to the state don't reach the
// caller's string. While list_files scans, this call waits for the same lock.
std::string get_path(AppStateWrapper& app) {
  std::lock_guard guard(app.lock);
  return app.state.path;
}

server::Result<server::LibraryListing> list_files(AppStateWrapper& app, const FileLister& lister,
                                                          const ProcessOutput& output) {
  std::lock_guard guard(app.lock);
  auto listed = lister(pellora_common::path_from_text(app.state.path), false);
  if (!listed) {
    output.out(listed.error().message);
    return server::Error{"can't list files", {}};
  }
  return listed;
}

}  // namespace pellora_sync

#include <memory>

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/post.hpp>

#include "pellora_sync_server/runtime.hpp"

namespace pellora_sync {

namespace {

// Waits on the runtime for the new server's report and answers from it.
void answer_when_ready(ReadyReceiver receiver, ProcessOutput output, SetPathsDone done) {
  auto ready = std::make_shared<ReadyReceiver>(std::move(receiver));
  // The receiver is kept alive by its own completion until the report arrives.
  ready->async_receive(boost::asio::bind_executor(
      server::runtime(), [ready, output = std::move(output), done = std::move(done)](
                             std::optional<server::ServerReady> report) { done(answer_for_readiness(std::move(report), output)); }));
}

}  // namespace

void set_paths(AppStateWrapper& app, Supervision supervision, std::string path,
               std::vector<std::string> selected_roots, SetPathsDone done) {
  // `mutable` lets the task move its captures on; in a const closure the same std::move calls
  // would copy the path and the roots.
  boost::asio::post(server::blocking_pool(), [&app, supervision = std::move(supervision), path = std::move(path),
                                              roots = std::move(selected_roots), done = std::move(done)]() mutable {
    answer_when_ready(restart_server(app, supervision, std::move(path), std::move(roots)), supervision.output,
                      std::move(done));
  });
}

void restart_sharing(AppStateWrapper& app, Supervision supervision, SetPathsDone done) {
  boost::asio::post(server::blocking_pool(),
                    [&app, supervision = std::move(supervision), done = std::move(done)]() mutable {
                      auto ready = restart_current_server(app, supervision);
                      // Without a receiver there is no report to wait for: the task ends here and
                      // `done` is not called.
                      if (ready) answer_when_ready(std::move(*ready), supervision.output, std::move(done));
                    });
}

void list_files_async(AppStateWrapper& app, FileLister lister, ProcessOutput output, ListFilesDone done) {
  // list_files takes the lister and the output by reference, so the task owns both until the scan
  // ends.
  boost::asio::post(server::blocking_pool(),
                    [&app, lister = std::move(lister), output = std::move(output), done = std::move(done)] {
                      done(list_files(app, lister, output));
                    });
}

}  // namespace pellora_sync
