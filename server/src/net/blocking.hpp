#pragma once
// Runs blocking file system work on the blocking pool and resumes the caller on
// its own executor, so network threads never wait for the disk.

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "pellora_sync_server/vocabulary.hpp"
#include "pellora_sync_server/runtime.hpp"

namespace pellora_sync_server {

// `work` returns a Result<T>; work that throws instead fails with
// "background task failed". Pass a named `work`: GCC 12 destroys a temporary
// argument of a coroutine inside co_await twice. Started work is not cancelled
// with its caller: it can't stop midway, and a cancellation reaching the pool
// before the work begins would escape the pool's thread.
template <class Work>
boost::asio::awaitable<std::invoke_result_t<Work>> on_blocking_pool(Work work) {
  using Out = std::invoke_result_t<Work>;
  try {
    // Wrapped in optional: co_spawn's result must be default-constructible.
    std::optional<Out> out = co_await boost::asio::co_spawn(
        blocking_pool(),
        [work = std::move(work)]() mutable -> boost::asio::awaitable<std::optional<Out>> { co_return work(); },
        boost::asio::bind_cancellation_slot(boost::asio::cancellation_slot(), boost::asio::use_awaitable));
    co_return std::move(*out);
  } catch (const std::exception& failure) {
    co_return Out(Error{"background task failed", failure.what()});
  }
}

}  // namespace pellora_sync_server
