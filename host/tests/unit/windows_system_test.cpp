// The Windows calls behind the power request and the network check, run
// against the system itself (under Wine in CI: what it answers is checked on a
// Windows PC, that the calls go through and release what they take is checked here).

#ifdef _WIN32
#include <chrono>

#include <gtest/gtest.h>

#include "app/keep_awake.hpp"
#include "app/network_check.hpp"
#include "app/sleep_block.hpp"

namespace pellora_sync {
namespace {

TEST(WindowsPowerRequest, IsTakenAndGivenBackAgain) {
  for (int round = 0; round < 3; ++round) {
    auto block = block_sleep(kKeepAwakeReason);
    if (!block && block.error().cause == "system error 120") {
      GTEST_SKIP() << "this system has no power requests (Wine answers ERROR_CALL_NOT_IMPLEMENTED)";
    }
    ASSERT_TRUE(block) << block.error().message << ": " << block.error().cause;
    block.value().reset();
  }
}

TEST(WindowsNetworkCheck, AnswersForTheAddressWithoutHanging) {
  const auto before = std::chrono::steady_clock::now();
  auto check = check_network("127.0.0.1", 41324);
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(20));
  ASSERT_TRUE(check);
  EXPECT_EQ(check->address, "127.0.0.1");
  // Whatever the system says, the page gets a payload it can show.
  EXPECT_TRUE(network_check_payload(*check).as_object().contains("repairs"));
}

}  // namespace
}  // namespace pellora_sync
#endif
