// Thread counts follow the CPUs the process may use, every event loop holds
// its files from the start, so the connection caps sized from the open-files
// limit already count them, and no pool's thread holds the process's exit.
#include <sched.h>

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <latch>
#include <memory>
#include <thread>
#include <vector>

#include <boost/asio/post.hpp>
#include <gtest/gtest.h>

#include "pellora_sync_server/runtime.hpp"
#include "raw_client.hpp"
#include "running_server.hpp"
#include "temp_tree.hpp"
#include "usable_cpus.hpp"

namespace pellora_sync_server {
namespace {

using namespace std::chrono_literals;

TEST(RuntimeThreads, AQuotaIsReadAsTheCpusItAmountsTo) {
  struct Row {
    const char* text;
    std::optional<unsigned> cpus;
  };
  const Row rows[] = {
      {"200000 100000\n", 2u}, {"150000 100000", 2u}, {"50000 100000", 1u}, {"max 100000\n", std::nullopt},
      {"-1 100000", std::nullopt}, {"", std::nullopt}, {"100000", std::nullopt}, {"800000\n 100000\n", 8u},
  };
  for (const Row& row : rows) EXPECT_EQ(cpus_from_quota(row.text), row.cpus) << row.text;
}

TEST(RuntimeThreads, TheCpusAThreadMayUseAreCounted) {
  cpu_set_t allowed;
  ASSERT_EQ(::sched_getaffinity(0, sizeof allowed, &allowed), 0);
  if (CPU_COUNT(&allowed) < 2) GTEST_SKIP() << "one CPU only";
  unsigned pinned = 0;
  std::thread([&] {
    cpu_set_t two;
    CPU_ZERO(&two);
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu) {
      if (CPU_ISSET(cpu, &allowed)) CPU_SET(cpu, &two), ++taken;
    }
    ::sched_setaffinity(0, sizeof two, &two);
    pinned = usable_cpus();
  }).join();
  EXPECT_EQ(pinned, 2u);
  EXPECT_LE(usable_cpus(), static_cast<unsigned>(CPU_COUNT(&allowed)));
}

int open_files() {
  int count = 0;
  DIR* folder = ::opendir("/proc/self/fd");
  while (::readdir(folder) != nullptr) ++count;
  ::closedir(folder);
  return count;
}

TEST(RuntimeThreads, EveryEventLoopHoldsItsFilesBeforeTheFirstConnection) {
  const std::uint64_t held = runtime_open_files();
  EXPECT_GE(held, 3u * 4);  // at least one network thread, the runtime and two pools
  testing::TempTree tree;
  tree.file("a.mp3", "abc");
  const int before = open_files();
  {
    testing::RunningServer server(testing::ephemeral_config(tree.root()));
    // Enough connections for every network thread to serve one.
    std::vector<std::unique_ptr<testing::RawClient>> clients;
    for (int i = 0; i < 16; ++i) {
      clients.push_back(std::make_unique<testing::RawClient>(server.endpoint()));
      clients.back()->send("GET /file-by-path?path=a.mp3 HTTP/1.1\r\nhost: x\r\n\r\n");
    }
    for (auto& client : clients) EXPECT_TRUE(client->receive_until("\r\n\r\nabc", 5s));
  }
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(open_files(), before) << "an event loop opened its files only for its first connection";
}

// Holds a thread of every pool in a call that never returns, as a stalled disk
// would, and ends the process. An exit that waited for them ends by the alarm.
[[noreturn]] void exit_while_every_pool_is_held() {
  ::alarm(10);
  int never_written[2];
  if (::pipe(never_written) != 0) std::_Exit(2);
  std::latch held(4);
  auto hold = [&held, end = never_written[0]] {
    held.count_down();
    char byte;
    (void)!::read(end, &byte, 1);
  };
  boost::asio::post(runtime(), hold);
  boost::asio::post(next_connection_executor(), hold);
  boost::asio::post(blocking_pool(), hold);
  boost::asio::post(scan_pool(), hold);
  held.wait();
  std::exit(0);
}

TEST(RuntimeThreads, TheProcessEndsWhilePoolThreadsAreHeldInBlockingCalls) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(exit_while_every_pool_is_held(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace pellora_sync_server
