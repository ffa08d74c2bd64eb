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

// An event loop and the threads that run it for as long as the process lives.
struct EventLoop {
  boost::asio::io_context context;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> keep_running;
  std::vector<std::thread> threads;

  explicit EventLoop(unsigned thread_count)
      : context(static_cast<int>(thread_count)), keep_running(boost::asio::make_work_guard(context)) {
    open_event_loop(context.get_executor());
    for (unsigned i = 0; i < thread_count; ++i) threads.emplace_back([this] {
      hold_broken_pipe_signal();
      context.run();
    });
  }
};

// Every pool of the process, made together on first use.
struct Runtime {
  // Listeners, timers and the server's own steps.
  EventLoop shared{worker_count()};
  // One event loop per thread for connections: a connection's steps all run on
  // the thread that accepted it, so no step needs a strand or wakes another thread.
  std::vector<std::unique_ptr<EventLoop>> connection_loops;
  std::atomic<std::size_t> next_connection{0};
  boost::asio::thread_pool blocking{std::max(4u, usable_cpus() * 2)};
  // One scan per configuration at a time; two servers exist only while one drains.
  boost::asio::thread_pool scans{2};

  Runtime() {
    for (unsigned i = 0; i < worker_count(); ++i) connection_loops.push_back(std::make_unique<EventLoop>(1));
    open_event_loop(blocking.get_executor());
    open_event_loop(scans.get_executor());
  }
};

// The one runtime, made on first use and never destroyed, so that exit never
// waits for its threads: a blocking-pool thread may sit in a disk call (an
// open, a read, a listing on a stalled drive) and a network thread in sendfile
// or a small body's read, none of which a stop interrupts; joining them would
// hold the process's exit until the disk answers. The system ends them with
// the process, and no static destructor pulls a context from under a handler.
Runtime& the_runtime() {
  static Runtime* const instance = new Runtime();
  return *instance;
}

}  // namespace

boost::asio::io_context& runtime() { return the_runtime().shared.context; }

boost::asio::any_io_executor next_connection_executor() {
  Runtime& owner = the_runtime();
  std::size_t index = owner.next_connection.fetch_add(1, std::memory_order_relaxed) % owner.connection_loops.size();
  return owner.connection_loops[index]->context.get_executor();
}

boost::asio::thread_pool& blocking_pool() { return the_runtime().blocking; }

boost::asio::thread_pool& scan_pool() { return the_runtime().scans; }

std::uint64_t runtime_open_files() {
  const std::uint64_t loops = the_runtime().connection_loops.size() + 3;
  return loops * kFilesPerEventLoop;
}

}  // namespace pellora_sync_server
