// Whether the network and the firewall let a phone in, and what the page says.

#include "app/network_check.hpp"
#include "app/network_check_watch.hpp"

#include <atomic>
#include <thread>

#include <boost/json/serialize.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "captured_output.hpp"
#include "posted_events.hpp"

namespace pellora_sync {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

// The program path the verdict test asks about. allow_program() and block_program() carry the same
// path, so a case that needs a rule for another program has to overwrite application.
constexpr const char* kProgram = "C:\\Users\\Ada\\AppData\\Local\\Programs\\Pellora Sync\\pellora-sync.exe";

// Covers TCP on any port, but on the private profile alone. The same rule therefore gives allowed
// for kPrivateProfile and not_allowed for kPublicProfile in the table below.
FirewallRule allow_program() { return {"Pellora Sync", true, true, true, kPrivateProfile, kProgram, kTcp, "*"}; }
FirewallRule block_program() {
  // What a cancelled firewall prompt leaves: a block rule for the program, public and private.
  return {"pellora-sync.exe", true, true, false, kPrivateProfile | kPublicProfile, kProgram, kAnyProtocol, "*"};
}
// The empty application ties the rule to no program, so the port has to decide the match: 41324 is
// the port the test passes to firewall_verdict.
FirewallRule allow_port() { return {"Pellora port", true, true, true, kAllProfiles, "", kTcp, "41324"}; }

TEST(FirewallVerdict, BlockRulesWinAndOnlyMatchingRulesCount) {
  struct Case {
    const char* name;
    FirewallState state;
    int profile;
    FirewallAnswer expected;
  };
  FirewallRule other_program = allow_program();
  other_program.application = "C:\\Games\\game.exe";
  FirewallRule other_port = allow_port();
  // 41324 is neither 80 nor 443 and lies above 8000-8080, so a list of ports and ranges has to be
  // searched to its end without a match.
  other_port.local_ports = "80,443,8000-8080";
  FirewallRule in_range = allow_port();
  // 41000 <= 41324 <= 41999, so the second entry matches. The space after the comma is deliberate:
  // the range has to be found in spite of it.
  in_range.local_ports = "80, 41000-41999";
  FirewallRule disabled_block = block_program();
  disabled_block.enabled = false;
  FirewallRule outbound_block = block_program();
  // If the direction were ignored, this rule would give blocked_by_rule. The expected not_allowed
  // comes from the default block instead, with no rule name.
  outbound_block.inbound = false;
  FirewallRule udp_allow = allow_program();
  udp_allow.protocol = 17;
  FirewallRule keyword_ports = allow_port();
  // A word in place of a port number must neither match 41324 nor break the parsing. The rule is
  // passed over and the default block decides.
  keyword_ports.local_ports = "RPC";
  FirewallRule other_case = allow_program();
  other_case.application = "c:\\users\\ada\\appdata\\local\\programs\\pellora sync\\PELLORA-SYNC.EXE";
  // The state's braces read: firewall on, all incoming blocked, incoming blocked by default,
  // rules. "Default allow" is {true, false, false, {}}: with no rule at all, the third flag alone
  // turns not_allowed into allowed.
  const Case cases[] = {
      {"firewall off", {false, false, true, {block_program()}}, kPrivateProfile, {FirewallVerdict::allowed, {}}},
      {"blocks all incoming", {true, true, true, {allow_program()}}, kPrivateProfile,
       {FirewallVerdict::blocks_all, {}}},
      {"no rule, default block", {true, false, true, {}}, kPrivateProfile, {FirewallVerdict::not_allowed, {}}},
      {"default allow", {true, false, false, {}}, kPrivateProfile, {FirewallVerdict::allowed, {}}},
      {"program allowed on private", {true, false, true, {allow_program()}}, kPrivateProfile,
       {FirewallVerdict::allowed, {}}},
      {"program allowed on private only, network public", {true, false, true, {allow_program()}}, kPublicProfile,
       {FirewallVerdict::not_allowed, {}}},
      {"a program block rule wins over a port rule", {true, false, true, {allow_port(), block_program()}},
       kPrivateProfile, {FirewallVerdict::blocked_by_rule, "pellora-sync.exe"}},
      {"another program's rule", {true, false, true, {other_program}}, kPrivateProfile,
       {FirewallVerdict::not_allowed, {}}},
      {"another port's rule", {true, false, true, {other_port}}, kPrivateProfile, {FirewallVerdict::not_allowed, {}}},
      {"a port range", {true, false, true, {in_range}}, kPublicProfile, {FirewallVerdict::allowed, {}}},
      {"a disabled block rule", {true, false, true, {disabled_block, allow_port()}}, kPublicProfile,
       {FirewallVerdict::allowed, {}}},
      {"an outbound block rule", {true, false, true, {outbound_block}}, kPrivateProfile,
       {FirewallVerdict::not_allowed, {}}},
      {"a UDP rule", {true, false, true, {udp_allow}}, kPrivateProfile, {FirewallVerdict::not_allowed, {}}},
      {"a keyword port", {true, false, true, {keyword_ports}}, kPrivateProfile, {FirewallVerdict::not_allowed, {}}},
      {"program paths compare without case", {true, false, true, {other_case}}, kPrivateProfile,
       {FirewallVerdict::allowed, {}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(firewall_verdict(c.state, c.profile, kProgram, 41324), c.expected) << c.name;
  }
}

// An unknown category counts as public, the cautious choice: a rule such as allow_program(), which
// covers private networks, is then not taken as letting a phone in.
TEST(FirewallProfile, FollowsTheNetworkCategoryAndIsPublicWhenUnknown) {
  EXPECT_EQ(firewall_profile(NetworkCategory::private_network), kPrivateProfile);
  EXPECT_EQ(firewall_profile(NetworkCategory::domain), kDomainProfile);
  EXPECT_EQ(firewall_profile(NetworkCategory::public_network), kPublicProfile);
  EXPECT_EQ(firewall_profile(NetworkCategory::unknown), kPublicProfile);
}

TEST(NetworkCheckPayload, SaysWhatStandsInTheWayAndHowToRepairIt) {
  struct Case {
    NetworkCheck check;
    std::string payload;
  };
  // The whole JSON text is compared, so the order of the keys is part of the expectation, and an
  // absent rule or settings link must appear as null rather than be left out. An unknown network
  // with an unknown verdict offers no repairs, since nothing is known to be in the way.
  const Case cases[] = {
      {{"192.168.1.20", NetworkCategory::private_network, {FirewallVerdict::allowed, {}}},
       R"({"address":"192.168.1.20","network":"private","firewall":"allowed","rule":null,"repairs":[],"settings":null})"},
      {{"192.168.1.20", NetworkCategory::public_network, {FirewallVerdict::allowed, {}}},
       R"({"address":"192.168.1.20","network":"public","firewall":"allowed","rule":null,"repairs":["Windows treats this network as Public and keeps other devices out. If it is your home or office network, open the network settings and set its network profile type to Private."],"settings":"ms-settings:network-status"})"},
      {{"10.0.0.7", NetworkCategory::private_network, {FirewallVerdict::blocked_by_rule, "pellora-sync.exe"}},
       R"({"address":"10.0.0.7","network":"private","firewall":"blocked-by-rule","rule":"pellora-sync.exe","repairs":["The Windows Defender Firewall rule \"pellora-sync.exe\" blocks Pellora Sync. Open Windows Defender Firewall with Advanced Security, select Inbound Rules, and disable or delete that rule."],"settings":null})"},
      {{"10.0.0.7", NetworkCategory::domain, {FirewallVerdict::blocks_all, {}}},
       R"({"address":"10.0.0.7","network":"domain","firewall":"blocks-all","rule":null,"repairs":["Windows Defender Firewall blocks all incoming connections on this network. In Windows Security › Firewall & network protection › Domain network, turn off \"Blocks all incoming connections\"."],"settings":null})"},
      {{"10.0.0.7", NetworkCategory::private_network, {FirewallVerdict::not_allowed, {}}},
       R"({"address":"10.0.0.7","network":"private","firewall":"not-allowed","rule":null,"repairs":["Windows Defender Firewall does not let Pellora Sync receive connections on this network. In Windows Security › Firewall & network protection › Allow an app through firewall, allow Pellora Sync on Private networks."],"settings":null})"},
      {{"10.0.0.7", NetworkCategory::unknown, {FirewallVerdict::unknown, {}}},
       R"({"address":"10.0.0.7","network":"unknown","firewall":"unknown","rule":null,"repairs":[],"settings":null})"},
  };
  for (const Case& c : cases) EXPECT_EQ(boost::json::serialize(network_check_payload(c.check)), c.payload);
}

TEST(NetworkCheckPayload, APublicNetworkThatAlsoBlocksGetsBothRepairs) {
  NetworkCheck check{"192.168.1.20", NetworkCategory::public_network, {FirewallVerdict::not_allowed, {}}};
  const auto steps = repair_steps(check);
  // Stops the test here on a wrong count, because steps[1] below would otherwise read past the
  // end. The network repair comes first and the firewall repair second, worded for the Public
  // profile.
  ASSERT_EQ(steps.size(), 2u);
  EXPECT_THAT(steps[1], ::testing::HasSubstr("allow Pellora Sync on Public networks."));
}

pellora_sync_server::BindAddressProvider address_of(const char* text) {
  // Captures the pointer, not the text, so the text must outlive the provider; the string literals
  // passed here do. Text that is not an IPv4 address would make make_address_v4 throw.
  return [text]() -> pellora_sync_server::Result<boost::asio::ip::address_v4> {
    return boost::asio::ip::make_address_v4(text);
  };
}

TEST(NetworkCheckWatch, AnswersEveryHandOverAndOtherwiseOnlyChanges) {
  struct Checks {
    // Guards category, which the test changes while the watch may be reading it. calls is atomic
    // instead, so the test can read it without the lock.
    std::mutex lock;
    NetworkCategory category = NetworkCategory::public_network;
    std::atomic<int> calls{0};
  };
  // Shared between the test and the check function: the lambda's copy keeps the state alive for as
  // long as the watch holds the function.
  auto checks = std::make_shared<Checks>();
  // Declared outside the block that holds the watch, because poster() captures a plain pointer to
  // events. The watch is gone before events and log are read at the end.
  PostedEvents events;
  CapturedOutput log;
  {
    NetworkCheckWatch watch(address_of("192.168.1.20"), events.poster(), log.sinks().out, 10ms,
                            [checks](const std::string& address, std::uint16_t port) -> std::optional<NetworkCheck> {
                              // The test hands the watch no port, so this pins the one the watch
                              // fills in by itself.
                              EXPECT_EQ(port, 41324);
                              checks->calls += 1;
                              std::lock_guard guard(checks->lock);
                              return NetworkCheck{address, checks->category, {FirewallVerdict::allowed, {}}};
                            });
    ASSERT_TRUE(events.wait_for(1));  // the first answer
    std::this_thread::sleep_for(100ms);
    // Around ten rounds of 10ms fit into the sleep, yet one event has arrived: a check with the
    // same result is not posted again. The next line asks for just more than 2 calls, which leaves
    // room for a slow machine.
    EXPECT_EQ(events.count(), 1u);
    EXPECT_GT(checks->calls.load(), 2);  // it keeps looking
    watch.check_now();
    ASSERT_TRUE(events.wait_for(2));  // a hand-over is answered although nothing changed
    {
      std::lock_guard guard(checks->lock);
      // No check_now() follows, so the third event has to come from the watch's own repeated look.
      checks->category = NetworkCategory::private_network;  // the user made it Private
    }
    ASSERT_TRUE(events.wait_for(3));
  }
  const auto all = events.all();
  ASSERT_EQ(all.size(), 3u);
  EXPECT_THAT(all[0], ::testing::HasSubstr(R"("network":"public")"));
  EXPECT_THAT(all[2], ::testing::StartsWith(R"(network-check {"address":"192.168.1.20","network":"private")"));
  // Three events but two log lines: the answer to check_now() goes to the page again, while the
  // log gets a line when the result differs.
  EXPECT_THAT(log.out(), ElementsAre("network check: 192.168.1.20 on a public network, firewall allowed",
                                     "network check: 192.168.1.20 on a private network, firewall allowed"));
}

TEST(NetworkCheckWatch, NothingIsPostedWithoutAnAnswer) {
  PostedEvents events;
  CapturedOutput log;
  {
    NetworkCheckWatch watch(address_of("192.168.1.20"), events.poster(), log.sinks().out, 10ms,
                            [](const std::string&, std::uint16_t) -> std::optional<NetworkCheck> { return std::nullopt; });
    // Even a hand-over, which is otherwise answered without a change, must stay silent when the
    // check gives nullopt.
    watch.check_now();
    // Silence can be shown only by waiting: 100ms gives the 10ms rounds time to post something
    // wrongly.
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_EQ(events.count(), 0u);
  EXPECT_TRUE(log.out().empty());
}

}  // namespace
}  // namespace pellora_sync
