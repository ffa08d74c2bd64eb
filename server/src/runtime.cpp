#include "pellora_sync_server/runtime.hpp"

#ifndef _WIN32
#include <csignal>
#include <pthread.h>
#endif

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/steady_timer.hpp>

#include "usable_cpus.hpp"

namespace pellora_sync_server {
namespace {

// A send to a peer that went away raises SIGPIPE in the sending thread, and
// sendfile(2) has no MSG_NOSIGNAL to prevent it: one client closing its
// connection at the wrong moment would end the whole process. Blocked in the
// threads that send, the signal stays pending and the send fails with EPIPE.
void hold_broken_pipe_signal() {
#ifndef _WIN32
  sigset_t broken_pipe;
  sigemptyset(&broken_pipe);
  sigaddset(&broken_pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &broken_pipe, nullptr);
#endif
}

// Network threads: one per CPU the process may use, up to 8 (more gain nothing
// on loopback and a LAN, and each holds its event loop's files).
unsigned worker_count() {
  static const unsigned count = std::clamp(usable_cpus(), 1u, 8u);
  return count;
}

// Files an event loop holds once it waits for sockets or timers: on Linux its
// epoll instance, its wake-up eventfd and its timerfd.
#ifdef __linux__
constexpr std::uint64_t kFilesPerEventLoop = 3;
#elif defined(_WIN32)
constexpr std::uint64_t kFilesPerEventLoop = 0;  // no open-files limit on Windows
#else
constexpr std::uint64_t kFilesPerEventLoop = 3;
#endif

// Makes the event loop behind `executor` open its files now (its reactor is
// otherwise made by the first socket or timer), so they are counted before
// the connection caps are sized.
template <class Executor>
void open_event_loop(const Executor& executor) {
  boost::asio::steady_timer opens_the_reactor(executor);
}

struct Runtime {
  boost::asio::io_context context{static_cast<int>(worker_count())};
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> keep_running =
      boost::asio::make_work_guard(context);
  std::vector<std::thread> workers;

  Runtime() {
    open_event_loop(context.get_executor());
    for (unsigned i = 0; i < worker_count(); ++i) workers.emplace_back([this] {
      hold_broken_pipe_signal();
      context.run();
    });
    // Worker threads are left running at exit: the runtime lives for the process.
    for (auto& worker : workers) worker.detach();
  }
};

// One io_context per thread for connections: a connection's steps all run on the
// thread that accepted it, so no step needs a strand or wakes another thread.
struct ConnectionThreads {
  std::vector<std::unique_ptr<boost::asio::io_context>> contexts;
  std::atomic<std::size_t> next{0};

  ConnectionThreads() {
    for (unsigned i = 0; i < worker_count(); ++i) {
      auto& context = *contexts.emplace_back(std::make_unique<boost::asio::io_context>(1));
      open_event_loop(context.get_executor());
      std::thread([&context] {
        hold_broken_pipe_signal();
        auto keep_running = boost::asio::make_work_guard(context);
        context.run();
      }).detach();
    }
  }
};

ConnectionThreads& connection_threads() {
  static auto* threads = new ConnectionThreads();  // never destroyed, as the runtime
  return *threads;
}

}  // namespace

boost::asio::any_io_executor next_connection_executor() {
  ConnectionThreads* threads = &connection_threads();
  std::size_t index = threads->next.fetch_add(1, std::memory_order_relaxed) % threads->contexts.size();
  return threads->contexts[index]->get_executor();
}

boost::asio::io_context& runtime() {
  static Runtime* instance = new Runtime();  // never destroyed: workers may still run at exit
  return instance->context;
}

boost::asio::thread_pool& blocking_pool() {
  static auto* pool = [] {
    auto* made = new boost::asio::thread_pool(std::max(4u, usable_cpus() * 2));
    open_event_loop(made->get_executor());
    return made;
  }();
  return *pool;
}

boost::asio::thread_pool& scan_pool() {
  // One scan per configuration at a time; two servers exist only while one drains.
  static auto* pool = [] {
    auto* made = new boost::asio::thread_pool(2);
    open_event_loop(made->get_executor());
    return made;
  }();
  return *pool;
}

std::uint64_t runtime_open_files() {
  runtime();
  blocking_pool();
  scan_pool();
  const std::uint64_t loops = connection_threads().contexts.size() + 3;
  return loops * kFilesPerEventLoop;
}

}  // namespace pellora_sync_server
