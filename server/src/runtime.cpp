#include "pellora_sync_server/runtime.hpp"

#include <algorithm>
#include <thread>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>

namespace pellora_sync_server {
namespace {

unsigned worker_count() { return std::clamp(std::thread::hardware_concurrency(), 2u, 8u); }

struct Runtime {
  boost::asio::io_context context{static_cast<int>(worker_count())};
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> keep_running =
      boost::asio::make_work_guard(context);
  std::vector<std::thread> workers;

  Runtime() {
    for (unsigned i = 0; i < worker_count(); ++i) workers.emplace_back([this] { context.run(); });
    // Worker threads are left running at exit: the runtime lives for the process.
    for (auto& worker : workers) worker.detach();
  }
};

}  // namespace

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
