// The page's commands as the bridge dispatches them: the listing's count of
// online-only files in the columns reply, and the command that opens the
// network settings at the one address the host names.

#include "app/host_commands.hpp"

#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include <boost/json/parse.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/network_check.hpp"
#include "captured_output.hpp"

namespace pellora_sync {
namespace {

namespace json = boost::json;
namespace server = pellora_sync_server;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Bounds the wait for one reply. A command that does not answer within 20 seconds becomes an error
// answer, so the test fails instead of hanging.
constexpr auto kWait = std::chrono::seconds(20);

// The answer of a command that may reply on another thread.
shell::Answer call(const shell::CommandTable& table, const char* cmd, const char* args) {
  // The callback shares ownership of the promise because it may still run after call() has given
  // up on the wait. A promise living on this stack frame would be gone by then.
  auto answered = std::make_shared<std::promise<shell::Answer>>();
  shell::dispatch(table, {}, cmd, json::parse(args).as_object(),
                  [answered](shell::Answer answer) { answered->set_value(std::move(answer)); });
  auto answer = answered->get_future();
  if (answer.wait_for(kWait) != std::future_status::ready) return pellora_common::Error{"no answer", ""};
  return answer.get();
}

// Members are initialised in declaration order, so silent must stay above app, whose initial
// server is started from it.
struct Table {
  CapturedOutput captured;
  // Takes the configuration, the readiness sender and the stop receiver and drops them, so these
  // tests run the commands with no server behind them.
  ServerStarter silent = [](server::SharingConfig, std::optional<ReadySender>, StopReceiver) {};
  AppStateWrapper app{start_initial_server(silent)};
  shell::CommandTable commands;

  explicit Table(FileLister lister) {
    // The folder is written straight into the state, so list_files has one to list without a
    // hand-over that would restart the server.
    app.state.path = "/music";
    add_host_commands(commands, app, Supervision{silent, captured.sinks()}, std::move(lister));
  }
};

TEST(HostCommands, TheColumnsReplyCarriesTheOnlineOnlyCountAndTheRecordsDoNot) {
  // The lister ignores both arguments. Its count of 2 differs from the 3 files on purpose: an
  // answer that counted the files itself would give 3 and fail.
  Table table([](const std::filesystem::path&, bool) -> server::Result<server::LibraryListing> {
    return server::LibraryListing{{{"Rock/a.mp3", 10, 1000}, {"Rock/b.mp3", 20, 2000}, {"c.flac", 30, 3000}}, 2};
  });
  const auto columns = call(table.commands, "list_files", R"({"shape":"columns"})");
  ASSERT_TRUE(columns.ok()) << columns.error().message;
  EXPECT_EQ(columns.value().at("online_only"), 2);
  // Only the last part of each path is in the joined names. "Rock/a.mp3" gives "a.mp3", and "/"
  // can separate them because it cannot occur inside a file name.
  EXPECT_EQ(columns.value().at("name"), "a.mp3/b.mp3/c.flac");

  const auto records = call(table.commands, "list_files", "{}");
  ASSERT_TRUE(records.ok()) << records.error().message;
  ASSERT_TRUE(records.value().is_array());
  EXPECT_EQ(records.value().as_array().size(), 3u);
}

TEST(HostCommands, AFailedScanAnswersCantListFilesInEitherShape) {
  Table table([](const std::filesystem::path&, bool) -> server::Result<server::LibraryListing> {
    return server::Error{"failed to read folder \"/music\"", "denied"};
  });
  // Both shapes are tried because the failure must read the same however the listing would have
  // been laid out.
  for (const char* args : {"{}", R"({"shape":"columns"})"}) {
    const auto answer = call(table.commands, "list_files", args);
    ASSERT_FALSE(answer.ok()) << args;
    // The page gets the command's own message, not the lister's text about the folder.
    EXPECT_EQ(answer.error().message, "can't list files") << args;
  }
}

TEST(HostCommands, TheNetworkSettingsCommandOpensOnlyItsOwnAddress) {
  std::vector<std::string> opened;
  shell::CommandTable table;
  // The opener keeps what it was handed and reports success. It refers to the list above, which is
  // declared before the table and so outlives it.
  add_network_settings_command(table, [&](std::string_view address) -> pellora_common::Status {
    opened.emplace_back(address);
    return pellora_common::Done{};
  });
  // An address the page might slip in changes nothing: the command reads no argument.
  for (const char* args : {"{}", R"({"url":"https://example.com/"})", R"({"address":"C:\\Windows\\notepad.exe"})",
                           R"({"settings":"ms-settings:windowsupdate"})"}) {
    const auto answer = call(table, "open_network_settings", args);
    ASSERT_TRUE(answer.ok()) << args << ": " << answer.error().message;
    EXPECT_TRUE(answer.value().is_null()) << args;
  }
  // Comparing the whole list shows two things at once: each of the four calls opened the settings
  // exactly once, and each with the same address.
  EXPECT_THAT(opened, ElementsAre(kNetworkSettingsUri, kNetworkSettingsUri, kNetworkSettingsUri, kNetworkSettingsUri));
}

TEST(HostCommands, TheNetworkSettingsCommandAnswersTheOpenersFailure) {
  shell::CommandTable table;
  add_network_settings_command(table, [](std::string_view) -> pellora_common::Status {
    return pellora_common::Error{"Windows could not open the network settings (error 1155)", ""};
  });
  const auto answer = call(table, "open_network_settings", "{}");
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error().message, "Windows could not open the network settings (error 1155)");
}

TEST(HostCommands, WithoutASettingsOpenerTheCommandIsNotOffered) {
  shell::CommandTable table;
  // An empty opener registers nothing, so dispatch treats the name like that of any command it
  // does not know.
  add_network_settings_command(table, {});
  EXPECT_THAT(table, IsEmpty());
  const auto answer = call(table, "open_network_settings", "{}");
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error().message, "unknown command open_network_settings");
}

TEST(HostCommands, OnlyWindowsOffersTheNetworkSettings) {
  shell::CommandTable table;
  add_network_settings_command(table, system_settings_opener());
#ifdef _WIN32
  EXPECT_TRUE(table.contains(kOpenNetworkSettingsCommand));
#else
  EXPECT_FALSE(table.contains(kOpenNetworkSettingsCommand));
#endif
}

}  // namespace
}  // namespace pellora_sync
