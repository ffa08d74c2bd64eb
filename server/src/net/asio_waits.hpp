#pragma once
// How the server's coroutines wait: failures come back as values, and a wait
// for a peer can be given a time limit.

#include <chrono>
#include <tuple>
#include <utility>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace pellora_sync_server {

// Completion token: the operation's error code comes back in a tuple, never as
// an exception.
inline constexpr auto kNoThrow = boost::asio::as_tuple(boost::asio::use_awaitable);

// `operation` (a wait for the peer), unless `timeout` passes first: then it is
// cancelled and the outcome is asio::error::timed_out.
template <class... Values>
boost::asio::awaitable<std::tuple<boost::system::error_code, Values...>> within(
    boost::asio::awaitable<std::tuple<boost::system::error_code, Values...>> operation,
    std::chrono::milliseconds timeout) {
  using namespace boost::asio::experimental::awaitable_operators;
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, timeout);
  auto first = co_await (std::move(operation) || timer.async_wait(kNoThrow));
  if (first.index() == 0) co_return std::get<0>(std::move(first));
  std::tuple<boost::system::error_code, Values...> timed_out{};
  std::get<0>(timed_out) = boost::asio::error::timed_out;
  co_return timed_out;
}

}  // namespace pellora_sync_server
