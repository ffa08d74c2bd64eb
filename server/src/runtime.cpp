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

unsigned worker_count() { return std::clamp(std::thread::hardware_concurrency(), 2u, 8u); }

struct Runtime {
  boost::asio::io_context context{static_cast<int>(worker_count())};
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> keep_running =
      boost::asio::make_work_guard(context);
  std::vector<std::thread> workers;

  Runtime() {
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
      std::thread([&context] {
        hold_broken_pipe_signal();
        auto keep_running = boost::asio::make_work_guard(context);
        context.run();
      }).detach();
    }
  }
};

}  // namespace

boost::asio::any_io_executor next_connection_executor() {
  static auto* threads = new ConnectionThreads();  // never destroyed, as the runtime
  std::size_t index = threads->next.fetch_add(1, std::memory_order_relaxed) % threads->contexts.size();
  return threads->contexts[index]->get_executor();
}

boost::asio::io_context& runtime() {
  static Runtime* instance = new Runtime();  // never destroyed: workers may still run at exit
  return instance->context;
}

boost::asio::thread_pool& blocking_pool() {
  static auto* pool = new boost::asio::thread_pool(std::max(4u, std::thread::hardware_concurrency() * 2));
  return *pool;
}

boost::asio::thread_pool& scan_pool() {
  // One scan per configuration at a time; two servers exist only while one drains.
  static auto* pool = new boost::asio::thread_pool(2);
  return *pool;
}

}  // namespace pellora_sync_server
