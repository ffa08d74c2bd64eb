/*
 * Exercises the one-shot channel through both ways of receiving, a blocking wait and an awaited
 * receive, and through the loss of either end. Moving an end into a local of an inner block
 * destroys it at the closing brace, which is how the cases drop a sender or a receiver at a chosen
 * moment.
 */
#include "pellora_common/oneshot.hpp"

#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <gtest/gtest.h>

namespace pellora_common {
namespace {

namespace asio = boost::asio;

TEST(Oneshot, DeliversValueToBlockingWaiter) {
  auto [sender, receiver] = make_oneshot<int>();
  std::thread producer([s = std::move(sender)]() mutable { EXPECT_FALSE(std::move(s).send(7)); });
  EXPECT_EQ(receiver.wait(), 7);
  producer.join();
}

TEST(Oneshot, DroppedSenderIsSeenAsNoValue) {
  auto [sender, receiver] = make_oneshot<int>();
  { auto gone = std::move(sender); }
  EXPECT_EQ(receiver.wait(), std::nullopt);
}

TEST(Oneshot, SendWithoutReceiverGivesTheValueBack) {
  auto [sender, receiver] = make_oneshot<bool>();
  { auto gone = std::move(receiver); }
  EXPECT_EQ(std::move(sender).send(true), std::optional<bool>(true));
}

TEST(Oneshot, AsyncReceiveCompletesOnSendAndOnDrop) {
  asio::io_context context;
  auto [first_sender, first_receiver] = make_oneshot<int>();
  auto [second_sender, second_receiver] = make_oneshot<int>();
  std::optional<int> first = -1, second = -1;
  asio::co_spawn(
      context,
      [&]() -> asio::awaitable<void> {
        first = co_await first_receiver.async_receive(asio::use_awaitable);
        second = co_await second_receiver.async_receive(asio::use_awaitable);
      },
      asio::detached);
  // Runs the coroutine up to its first suspension and returns without blocking, so a waiter is
  // stored before the send below.
  context.poll();
  EXPECT_EQ(first, -1);  // still waiting
  // The completion is only posted here and runs in run(). By then the second sender is gone, so
  // the second receive finds its channel already closed.
  EXPECT_FALSE(std::move(first_sender).send(3));
  { auto gone = std::move(second_sender); }
  context.run();
  EXPECT_EQ(first, 3);
  EXPECT_EQ(second, std::nullopt);
}

}  // namespace
}  // namespace pellora_common
