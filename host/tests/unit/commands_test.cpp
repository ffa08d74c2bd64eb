// The five commands and the server supervision without a window: a real sharing
// server on loopback (ephemeral port), or a recording fake where timing matters.

#include "app/commands.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/json/parse.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pellora_common/path_text.hpp"

#include "captured_output.hpp"
#include "app/host_commands.hpp"
#include "app/supervision.hpp"
#include "pellora_sync_server/runtime.hpp"

namespace pellora_sync {
namespace {

namespace fs = std::filesystem;
namespace server = pellora_sync_server;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr auto kWait = std::chrono::seconds(20);
const std::string kNoLanText = "Private LAN sharing is unavailable. Connect to Wi-Fi or Ethernet on your local network.";
const std::string kNoReadyText = "Private LAN sharing is unavailable on this network";

server::Result<boost::asio::ip::address_v4> loopback() { return boost::asio::ip::address_v4::loopback(); }
server::Result<boost::asio::ip::address_v4> no_private_address() {
  return server::Error{"No private LAN IPv4 address is available", {}};
}

// Real sharing servers on the runtime, on an ephemeral port so tests never compete
// for the sharing port. Counts the tasks that have ended, so a test can wait for a
// server to be gone instead of guessing how long that takes.
struct ServerTasks {
  std::mutex lock;
  std::condition_variable changed;
  int ended = 0;

  bool wait_until_ended(int count) {
    std::unique_lock guard(lock);
    return changed.wait_for(guard, kWait, [&] { return ended >= count; });
  }
};

ServerStarter real_server_on(server::BindAddressProvider bind_address, std::shared_ptr<ServerTasks> tasks) {
  return [bind_address, tasks](server::SharingConfig config, std::optional<ReadySender> ready, StopReceiver stop) {
    config.port = 0;
    auto task = [](server::SharingConfig config, std::optional<ReadySender> ready, StopReceiver stop,
                   server::BindAddressProvider bind_address,
                   std::shared_ptr<ServerTasks> tasks) -> boost::asio::awaitable<void> {
      co_await server::run_sharing_server(std::move(config), std::move(ready), std::move(stop), bind_address);
      std::lock_guard guard(tasks->lock);
      ++tasks->ended;
      tasks->changed.notify_all();
    };
    boost::asio::co_spawn(server::runtime(),
                          task(std::move(config), std::move(ready), std::move(stop), bind_address, tasks),
                          boost::asio::detached);
  };
}

struct TempFolder {
  fs::path root = fs::temp_directory_path() /
                  ("pellora-host-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
  TempFolder() { fs::create_directories(root); }
  // Without throwing: a probe may still hold the folder open for a moment under
  // Wine, and a throw from a destructor would end the whole test program.
  ~TempFolder() {
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
  void file(const std::string& relative, std::string_view body = "x") const {
    fs::create_directories((root / relative).parent_path());
    std::ofstream(root / relative) << body;
  }
};

server::Status set_paths_and_wait(AppStateWrapper& app, const Supervision& supervision, std::string path,
                                  std::vector<std::string> roots) {
  std::promise<server::Status> answered;
  auto answer = answered.get_future();
  set_paths(app, supervision, std::move(path), std::move(roots),
            [&answered](server::Status status) { answered.set_value(std::move(status)); });
  if (answer.wait_for(kWait) != std::future_status::ready) return server::Error{"set_paths did not answer", {}};
  return answer.get();
}

// The library scan the application lists with, without its progress count.
server::Result<server::LibraryListing> scan_library(const fs::path& shared_dir, bool allow_linked_folders) {
  std::atomic<std::uint64_t> found{0};
  return server::list_library(shared_dir, allow_linked_folders, found);
}

std::vector<std::string> listed_paths(const server::Result<server::LibraryListing>& listed) {
  std::vector<std::string> paths;
  for (const auto& file : listed.value().files) paths.push_back(file.path);
  return paths;
}

// A host as start-up leaves it: the start-up server has run and ended.
struct Host {
  CapturedOutput captured;
  std::shared_ptr<ServerTasks> tasks = std::make_shared<ServerTasks>();
  Supervision supervision;
  AppStateWrapper app;
  explicit Host(server::BindAddressProvider bind_address)
      : supervision{real_server_on(std::move(bind_address), tasks), captured.sinks()},
        app(start_initial_server(supervision.start_server)) {
    EXPECT_TRUE(tasks->wait_until_ended(1));
  }
};

TEST(Commands, BeforeAnyFolderThePathIsEmptyAndNothingIsListed) {
  Host host(loopback);
  EXPECT_EQ(get_path(host.app), "");
  auto listed = list_files(host.app, scan_library, host.captured.sinks());
  ASSERT_TRUE(listed.ok());
  EXPECT_THAT(listed.value().files, IsEmpty());
}

TEST(Commands, FirstHandOverFindsTheStartUpServerEndedAndStartsANewOne) {
  TempFolder music;
  music.file("Rock/a.mp3");
  Host host(loopback);
  auto answer = set_paths_and_wait(host.app, host.supervision, music.root.string(), {});
  ASSERT_TRUE(answer.ok()) << answer.error().message;
  EXPECT_THAT(host.captured.out(), ElementsAre("error shutting down old server: true"));
  EXPECT_EQ(get_path(host.app), music.root.string());

  // The running server now receives the stop signal: no line the second time.
  ASSERT_TRUE(set_paths_and_wait(host.app, host.supervision, music.root.string(), {}).ok());
  EXPECT_THAT(host.captured.out(), ElementsAre("error shutting down old server: true"));
  EXPECT_THAT(host.captured.err(), IsEmpty());
}

TEST(Commands, FailedStartsAnswerTheirTextAndLeaveTheNewFolderInTheState) {
  TempFolder music;
  struct Case {
    const char* name;
    server::BindAddressProvider bind_address;
    std::string path;
    std::string answer;
    std::string line;
  };
  const Case cases[] = {
      {"empty path", loopback, "", kNoReadyText, "failed to receive ready signal from server"},
      {"no private address", no_private_address, music.root.string(), kNoLanText, "server failed to start: " + kNoLanText},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Host host(c.bind_address);
    auto answer = set_paths_and_wait(host.app, host.supervision, c.path, {"Rock/"});
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error().message, c.answer);
    EXPECT_THAT(host.captured.out(), Contains(c.line));
    EXPECT_EQ(get_path(host.app), c.path);

    // Once the failed server has ended, the next hand-over finds no receiver again.
    ASSERT_TRUE(host.tasks->wait_until_ended(2));
    ASSERT_FALSE(set_paths_and_wait(host.app, host.supervision, c.path, {}).ok());
    auto out = host.captured.out();
    EXPECT_EQ(std::count(out.begin(), out.end(), "error shutting down old server: true"), 2)
        << ::testing::PrintToString(out);
  }
}

TEST(Commands, ListingIgnoresTheSelection) {
  TempFolder music;
  music.file("Rock/a.mp3");
  music.file("Jazz/b.flac");
  music.file("notes.doc");
  Host host(loopback);
  ASSERT_TRUE(set_paths_and_wait(host.app, host.supervision, music.root.string(), {"Rock/"}).ok());
  auto listed = list_files(host.app, scan_library, host.captured.sinks());
  ASSERT_TRUE(listed.ok());
  EXPECT_THAT(listed_paths(listed), ElementsAre("Jazz/b.flac", "Rock/a.mp3"));
}

TEST(Commands, AFolderNamedInUtf8TextListsWhateverItsName) {
  // "Música/Björk/Jóga.flac": outside every ANSI code page on Windows.
  TempFolder music;
  const std::string folder = pellora_common::path_text(music.root) + "/M\xC3\xBAsica";
  const std::string album = "Bj\xC3\xB6rk/J\xC3\xB3ga.flac";
  fs::path file = pellora_common::path_from_text(folder + "/" + album);
  fs::create_directories(file.parent_path());
  std::ofstream(file) << "x";
  Host host(loopback);
  ASSERT_TRUE(set_paths_and_wait(host.app, host.supervision, folder, {}).ok());
  EXPECT_EQ(get_path(host.app), folder);
  auto listed = list_files(host.app, scan_library, host.captured.sinks());
  ASSERT_TRUE(listed.ok());
  EXPECT_THAT(listed_paths(listed), ElementsAre(album));
}

TEST(Commands, FailedScanWritesItsMessageAndAnswersCantListFiles) {
  CapturedOutput captured;
  AppStateWrapper app(server::make_oneshot<bool>().first);
  app.state.path = "/music";
  FileLister failing = [](const fs::path&, bool) -> server::Result<server::LibraryListing> {
    return server::Error{"failed to read directory", "permission denied"};
  };
  auto listed = list_files(app, failing, captured.sinks());
  ASSERT_FALSE(listed.ok());
  EXPECT_EQ(listed.error().message, "can't list files");
  EXPECT_THAT(captured.out(), ElementsAre("failed to read directory"));
  EXPECT_EQ(get_path(app), "/music");
}

TEST(Commands, HandOverDuringAScanWaitsForTheScanToEnd) {
  CapturedOutput captured;
  std::atomic<bool> scanning{false};
  std::atomic<bool> started_while_scanning{false};
  std::atomic<int> started{0};
  ServerStarter recording = [&](server::SharingConfig, std::optional<ReadySender> ready, StopReceiver) {
    started_while_scanning = started_while_scanning || scanning.load();
    if (++started > 1 && ready) std::move(*ready).send(server::ServerReady{boost::asio::ip::tcp::endpoint()});
  };
  Supervision supervision{recording, captured.sinks()};
  AppStateWrapper app(start_initial_server(recording));

  // A promise, not std::latch: MinGW's latch waits through libstdc++'s shared
  // waiter table, which can miss the count-down under Wine and wait for ever.
  std::promise<void> scan_begun;
  std::promise<void> finish_scan;
  auto finish = finish_scan.get_future().share();
  FileLister slow = [&](const fs::path&, bool) -> server::Result<server::LibraryListing> {
    scanning = true;
    scan_begun.set_value();
    finish.wait();
    scanning = false;
    return server::LibraryListing{};
  };
  std::promise<void> listed;
  list_files_async(app, slow, captured.sinks(), [&](auto) { listed.set_value(); });
  ASSERT_EQ(scan_begun.get_future().wait_for(kWait), std::future_status::ready);

  std::promise<server::Status> answered;
  set_paths(app, supervision, "/next", {}, [&](server::Status status) { answered.set_value(status); });
  auto answer = answered.get_future();
  EXPECT_EQ(answer.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  EXPECT_EQ(started.load(), 1);  // only the start-up server so far

  finish_scan.set_value();
  ASSERT_EQ(answer.wait_for(kWait), std::future_status::ready);
  EXPECT_TRUE(answer.get().ok());
  EXPECT_FALSE(started_while_scanning.load());
  EXPECT_EQ(listed.get_future().wait_for(kWait), std::future_status::ready);
}

TEST(Commands, ReadinessReportsBecomeAnswers) {
  CapturedOutput captured;
  EXPECT_TRUE(answer_for_readiness(server::ServerReady{boost::asio::ip::tcp::endpoint()}, captured.sinks()).ok());
  EXPECT_THAT(captured.out(), IsEmpty());
  auto refused = answer_for_readiness(server::ServerReady{std::string("Could not start local sharing on 10.0.0.2:41324")},
                                      captured.sinks());
  EXPECT_EQ(refused.error().message, "Could not start local sharing on 10.0.0.2:41324");
  EXPECT_THAT(captured.out(), ElementsAre("server failed to start: Could not start local sharing on 10.0.0.2:41324"));
}

TEST(Commands, SetPathsArgumentsAreCheckedBeforeAnythingRuns) {
  CapturedOutput captured;
  std::atomic<int> started{0};
  ServerStarter counting = [&](server::SharingConfig, std::optional<ReadySender>, StopReceiver) { ++started; };
  AppStateWrapper app(start_initial_server(counting));
  shell::CommandTable table;
  add_host_commands(table, app, Supervision{counting, captured.sinks()}, scan_library);

  for (const char* args : {R"({"path":"/m"})", R"({"selectedRoots":[]})", R"({"path":3,"selectedRoots":[]})",
                           R"({"path":"/m","selectedRoots":"Rock/"})", R"({"path":"/m","selectedRoots":[1]})"}) {
    std::optional<shell::Answer> answer;
    shell::dispatch(table, {}, "set_paths", boost::json::parse(args).as_object(),
                    [&](shell::Answer a) { answer = std::move(a); });
    ASSERT_TRUE(answer.has_value()) << args;
    EXPECT_FALSE(answer->ok()) << args;
  }
  EXPECT_EQ(started.load(), 1);
  EXPECT_EQ(get_path(app), "");
}

TEST(Commands, SetPathsTellsTheFolderWatchOnlyWithGoodArguments) {
  CapturedOutput captured;
  ServerStarter silent = [](server::SharingConfig, std::optional<ReadySender>, StopReceiver) {};
  AppStateWrapper app(start_initial_server(silent));
  shell::CommandTable table;
  std::vector<std::string> folders;
  add_host_commands(table, app, Supervision{silent, captured.sinks()}, scan_library,
                    [&](const std::string& path) { folders.push_back(path); });
  auto call = [&](const char* args) {
    auto answered = std::make_shared<std::promise<void>>();
    shell::dispatch(table, {}, "set_paths", boost::json::parse(args).as_object(),
                    [answered](shell::Answer) { answered->set_value(); });
    EXPECT_EQ(answered->get_future().wait_for(kWait), std::future_status::ready) << args;
  };
  call(R"({"path":"/m"})");
  EXPECT_THAT(folders, IsEmpty());
  call(R"({"path":"/m","selectedRoots":[]})");
  EXPECT_THAT(folders, ElementsAre("/m"));
}

}  // namespace
}  // namespace pellora_sync
