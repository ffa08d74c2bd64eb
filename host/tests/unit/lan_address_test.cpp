// The address watch with an injected address source, and what the host does when
// the address changes: sharing moves to the new address as it was, the page is told.

#include "app/lan_address_change.hpp"
#include "app/lan_address_watch.hpp"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <boost/json/serialize.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/commands.hpp"
#include "captured_output.hpp"
#include "posted_events.hpp"

namespace pellora_sync {
namespace {

namespace server = pellora_sync_server;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Address = boost::asio::ip::address_v4;

// The longest a test waits for something that should happen; reaching it means failure.
constexpr auto kWait = std::chrono::seconds(10);
// The watch's checking interval here, and the unit for the pauses in which nothing should happen.
constexpr std::chrono::milliseconds kFast{10};
const std::string kNoPrivate = "No private LAN IPv4 address is available";
const std::string kNoRoute = "failed to determine default IPv4 route";

// The network as a test sets it; read by the watch from the runtime.
struct FakeNetwork {
  // The test thread sets the address while the watch reads it, so both go through this lock.
  std::mutex lock;
  server::Result<Address> now = boost::asio::ip::make_address_v4("192.168.1.20");

  void set(server::Result<Address> next) {
    std::lock_guard guard(lock);
    now = std::move(next);
  }
  server::BindAddressProvider source() {
    // The function keeps a pointer to this object, so the network must be declared before the
    // watch that reads it, and so destroyed after it.
    return [this] {
      std::lock_guard guard(lock);
      return now;
    };
  }
};

// Collects the reported changes as pairs of text, before and now, so that addresses and failures
// compare alike. Reports arrive from the watch while the test waits, hence the lock and the
// condition.
struct SeenChanges {
  std::mutex lock;
  std::condition_variable grew;
  std::vector<std::pair<std::string, std::string>> changes;

  LanAddressChanged recorder() {
    return [this](const LanAddressReading& before, const LanAddressReading& now) {
      std::lock_guard guard(lock);
      changes.emplace_back(describe(before), describe(now));
      grew.notify_all();
    };
  }
  // The count is the total since the start, not the number of new changes. Because the predicate
  // is checked first, a change that arrived before the call is not missed. Returns false when the
  // time runs out.
  bool wait_for(std::size_t count) {
    std::unique_lock guard(lock);
    return grew.wait_for(guard, kWait, [&] { return changes.size() >= count; });
  }
  // Hands out a copy made under the lock, so the caller can compare it while reports may still
  // come in.
  std::vector<std::pair<std::string, std::string>> all() {
    std::lock_guard guard(lock);
    return changes;
  }
};

// The cause is a marker: readings and payloads are compared in full, so it would be noticed if it
// leaked into them.
server::Error failure(const std::string& message) { return server::Error{message, "cause not shown"}; }

TEST(LanAddressReading, IsTheAddressOrTheTopLevelMessage) {
  FakeNetwork network;
  EXPECT_EQ(read_lan_address(network.source()), (LanAddressReading{"192.168.1.20", {}}));
  EXPECT_EQ(boost::json::serialize(lan_address_payload(read_lan_address(network.source()))),
            R"({"address":"192.168.1.20"})");
  network.set(failure(kNoPrivate));
  // A reading holds either the address or the message, and the payload names its one key
  // accordingly.
  EXPECT_EQ(read_lan_address(network.source()), (LanAddressReading{std::nullopt, kNoPrivate}));
  EXPECT_EQ(boost::json::serialize(lan_address_payload(read_lan_address(network.source()))),
            R"({"error":"No private LAN IPv4 address is available"})");
}

TEST(LanAddressWatch, ReportsEveryChangeOnceInOrder) {
  FakeNetwork network;
  SeenChanges seen;
  // The reading passed in is the baseline. The starting address is therefore not reported, only
  // what differs from it.
  LanAddressWatch watch(network.source(), kFast, read_lan_address(network.source()), seen.recorder());
  // Two failures in a row with different messages count as a change. The last step returns to the
  // first address and is reported as well, because only the previous reading matters.
  const std::vector<server::Result<Address>> steps = {
      boost::asio::ip::make_address_v4("10.0.0.7"), failure(kNoPrivate), failure(kNoRoute), boost::asio::ip::make_address_v4("192.168.1.20")};
  for (std::size_t i = 0; i < steps.size(); ++i) {
    network.set(steps[i]);
    // Each step waits for its report before the next is set. Two steps set within one interval
    // could fall between two checks, and the first would never be seen.
    ASSERT_TRUE(seen.wait_for(i + 1)) << i;
    std::this_thread::sleep_for(kFast * 5);  // an unchanged address is checked again without a report
  }
  using Change = std::pair<std::string, std::string>;
  // Each pair begins where the one before it ended, which shows that no step was skipped or
  // reported twice.
  EXPECT_THAT(seen.all(), ElementsAre(Change{"192.168.1.20", "10.0.0.7"}, Change{"10.0.0.7", kNoPrivate},
                                      Change{kNoPrivate, kNoRoute}, Change{kNoRoute, "192.168.1.20"}));
}

TEST(LanAddressWatch, ReportsNothingOnceDestroyed) {
  FakeNetwork network;
  SeenChanges seen;
  {
    LanAddressWatch watch(network.source(), kFast, read_lan_address(network.source()), seen.recorder());
    std::this_thread::sleep_for(kFast * 5);
  }
  // The address changes only after the watch is gone. A watch that still ran would have twenty
  // intervals, 200ms, to report it.
  network.set(boost::asio::ip::make_address_v4("10.0.0.7"));
  std::this_thread::sleep_for(kFast * 20);
  EXPECT_THAT(seen.all(), IsEmpty());
}

// Server starts as a test sees them: every configuration, every stop receiver kept;
// each new server reports `report`.
struct RecordingServers {
  std::mutex lock;
  std::condition_variable grew;
  std::vector<server::SharingConfig> configs;
  std::vector<StopReceiver> stops;
  // A ServerReady made from an endpoint means the server is up, one made from text means it
  // failed. Each start sends the value held at that moment, so a test must set it before the start
  // it is meant for.
  server::ServerReady report{boost::asio::ip::tcp::endpoint()};

  ServerStarter starter() {
    return [this](server::SharingConfig config, std::optional<ReadySender> ready, StopReceiver stop) {
      std::lock_guard guard(lock);
      // Sending uses up the sender, hence the move. A start that brings no sender is recorded all
      // the same.
      if (ready) std::move(*ready).send(report);
      configs.push_back(std::move(config));
      // Keeping the receiver lets a test see later whether that server was told to stop.
      stops.push_back(std::move(stop));
      grew.notify_all();
    };
  }
  bool wait_for(std::size_t count) {
    std::unique_lock guard(lock);
    return grew.wait_for(guard, kWait, [&] { return configs.size() >= count; });
  }
  std::size_t count() {
    std::lock_guard guard(lock);
    return configs.size();
  }
};

// Waits until `lines` has `count` entries (the readiness lines come from the runtime).
std::vector<std::string> lines_when(const CapturedOutput& captured, std::size_t count) {
  // On a timeout the lines there are get returned, so a missing line shows up in the caller's
  // comparison.
  const auto give_up = std::chrono::steady_clock::now() + kWait;
  while (captured.out().size() < count && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(kFast);
  return captured.out();
}

const LanAddressReading kHome{"192.168.1.20", {}};
const LanAddressReading kOffice{"10.0.0.7", {}};
const LanAddressReading kNone{std::nullopt, kNoPrivate};
const LanAddressReading kNoRouteReading{std::nullopt, kNoRoute};
const std::string kNoLanText = "Private LAN sharing is unavailable. Connect to Wi-Fi or Ethernet on your local network.";

TEST(LanAddressChange, SharingMovesWithTheSameFolderAndSelectionAndThePageIsTold) {
  CapturedOutput captured;
  RecordingServers servers;
  Supervision supervision{servers.starter(), captured.sinks()};
  AppStateWrapper app(start_initial_server(supervision.start_server));
  restart_server(app, supervision, "/home/ada/Music", {"Rock/", "Jazz/take.flac"});
  PostedEvents events;

  follow_lan_address_change(app, supervision, events.poster(), kHome, kOffice);
  // Three starts are expected: index 0 is the initial server, 1 the hand-over of the folder, 2 the
  // move to the new address.
  ASSERT_TRUE(servers.wait_for(3));
  const server::SharingConfig& moved = servers.configs[2];
  EXPECT_EQ(moved.shared_dir, std::filesystem::path("/home/ada/Music"));
  EXPECT_THAT(moved.selected_roots, ElementsAre("Rock/", "Jazz/take.flac"));
  EXPECT_EQ(moved.port, 41324);
  // The server it replaced was told to stop, as by a hand-over.
  EXPECT_EQ(servers.stops[1].wait(), std::optional<bool>(true));
  // The new address is told first, then the outcome of the restart.
  ASSERT_TRUE(events.wait_for(2));
  EXPECT_THAT(events.all(), ElementsAre(R"(lan-address-changed {"address":"10.0.0.7"})",
                                        R"(sharing-status {"running":true})"));
  // A restart that succeeds adds no line of its own; only a failed one does.
  EXPECT_THAT(captured.out(), ElementsAre("private LAN address changed: 192.168.1.20 -> 10.0.0.7"));
  EXPECT_EQ(get_path(app), "/home/ada/Music");
}

TEST(LanAddressChange, RestartsOnlyWithAFolderAndAnAddressOnEitherSide) {
  struct Case {
    const char* name;
    bool folder_handed_over;
    LanAddressReading before, now;
    bool restarts;
    std::string event;
  };
  // A restart needs a handed-over folder and an address before or after the change. Losing the
  // address restarts, so that the failure is shown; going from one failure to another does not,
  // though the page still gets the new message.
  const Case cases[] = {
      {"no folder yet", false, kHome, kOffice, false, R"({"address":"10.0.0.7"})"},
      {"address lost", true, kHome, kNone, true, R"({"error":"No private LAN IPv4 address is available"})"},
      {"address back", true, kNone, kOffice, true, R"({"address":"10.0.0.7"})"},
      {"still none", true, kNone, kNoRouteReading, false, R"({"error":"failed to determine default IPv4 route"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CapturedOutput captured;
    RecordingServers servers;
    Supervision supervision{servers.starter(), captured.sinks()};
    AppStateWrapper app(start_initial_server(supervision.start_server));
    if (c.folder_handed_over) restart_server(app, supervision, "/m", {});
    // The baseline: the initial start and any hand-over are already in it, so whatever comes on
    // top is due to the address change.
    const std::size_t before = servers.count();
    // A restart on no address fails the way a hand-over does, with its lines.
    servers.report = server::ServerReady{kNoLanText};
    PostedEvents events;
    follow_lan_address_change(app, supervision, events.poster(), c.before, c.now);
    if (c.restarts) {
      // The page has no call waiting for this restart: it is told how it went.
      ASSERT_TRUE(events.wait_for(2));
      EXPECT_THAT(events.all(), ElementsAre("lan-address-changed " + c.event,
                                            R"(sharing-status {"running":false,"error":")" + kNoLanText + R"("})"));
      ASSERT_TRUE(servers.wait_for(before + 1));
      // The line about the failed start may come later than the events, so the test waits for both
      // lines before comparing.
      EXPECT_THAT(lines_when(captured, 2),
                  ElementsAre("private LAN address changed: " + describe(c.before) + " -> " + describe(c.now),
                              "server failed to start: " + kNoLanText));
    } else {
      // Something that must not happen cannot be waited for, so the test allows ten intervals,
      // 100ms, for a stray restart or event.
      std::this_thread::sleep_for(kFast * 10);
      EXPECT_THAT(events.all(), ElementsAre("lan-address-changed " + c.event));
      EXPECT_EQ(servers.count(), before);
      EXPECT_THAT(captured.out(), ElementsAre("private LAN address changed: " + describe(c.before) + " -> " +
                                              describe(c.now)));
    }
  }
}

}  // namespace
}  // namespace pellora_sync
