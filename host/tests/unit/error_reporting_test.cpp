// The error-reporting client against a receiver of our own on 127.0.0.1.

#include "app/error_reporting.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

#include "test_program_again.hpp"

namespace pellora_sync {
namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;
namespace json = boost::json;
using asio::ip::tcp;

// Accepts one request and answers it with `status`.
struct Receiver {
  asio::io_context io;
  tcp::acceptor acceptor{io, tcp::endpoint(asio::ip::address_v4::loopback(), 0)};

  std::string address(const std::string& key = "k3y", const std::string& project = "42") const {
    return "http://" + key + "@127.0.0.1:" + std::to_string(acceptor.local_endpoint().port()) + "/" + project;
  }

  http::request<http::string_body> receive_one(http::status status = http::status::ok) {
    tcp::socket socket(io);
    acceptor.accept(socket);
    boost::beast::flat_buffer buffer;
    http::request<http::string_body> request;
    http::read(socket, buffer, request);
    http::response<http::string_body> response(status, 11);
    response.body() = "{}";
    response.prepare_payload();
    http::write(socket, response);
    return request;
  }
};

TEST(ErrorReporting, ReleaseNameIsPackageAtVersion) { EXPECT_EQ(release_name(), "pellora-sync@3.11.0"); }

TEST(ErrorReporting, ReportingAddressesNameTheStoreEndpointAndKey) {
  struct Case {
    const char* address;
    const char* url;
    const char* key;
  };
  for (const auto& c : {Case{"https://abc@o1.ingest.example.io/77", "https://o1.ingest.example.io/api/77/store/", "abc"},
                        Case{"http://abc:secret@127.0.0.1:9000/base/5", "http://127.0.0.1:9000/base/api/5/store/", "abc"}}) {
    auto endpoint = parse_reporting_address(c.address);
    ASSERT_TRUE(endpoint.ok()) << c.address;
    EXPECT_EQ(endpoint.value().store_url, c.url);
    EXPECT_EQ(endpoint.value().public_key, c.key);
  }
  for (const char* bad : {"", "o1.example.io/77", "ftp://k@h/1", "https://o1.example.io/77", "https://k@host",
                          "https://k@host/", "https://@host/1"}) {
    EXPECT_FALSE(parse_reporting_address(bad).ok()) << bad;
  }
}

TEST(ErrorReporting, NoAddressMeansNoClient) { EXPECT_EQ(start_error_reporting(""), nullptr); }

TEST(ErrorReporting, AReportArrivesAsAnErrorEventWithTheRelease) {
  Receiver receiver;
  auto client = start_error_reporting(receiver.address());
  ASSERT_NE(client, nullptr);
  std::thread sender([&] { EXPECT_TRUE(client->report({"std::runtime_error", "disk on fire", "error"}).ok()); });
  auto request = receiver.receive_one();
  sender.join();
  EXPECT_EQ(request.method(), http::verb::post);
  EXPECT_EQ(request.target(), "/api/42/store/");
  EXPECT_NE(std::string(request["X-Sentry-Auth"]).find("sentry_key=k3y"), std::string::npos);
  auto event = json::parse(request.body()).as_object();
  EXPECT_EQ(event.at("release"), "pellora-sync@3.11.0");
  EXPECT_EQ(event.at("level"), "error");
  EXPECT_EQ(event.at("event_id").as_string().size(), 32u);
  const auto& exception = event.at("exception").at("values").at(0);
  EXPECT_EQ(exception.at("type"), "std::runtime_error");
  EXPECT_EQ(exception.at("value"), "disk on fire");
}

TEST(ErrorReporting, TheNextStartSendsWhatACrashRecordedAndEmptiesTheRecord) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() /
      ("pellora-reporting-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
  std::filesystem::create_directories(folder);
  const std::filesystem::path record = folder / "crash-record";
  std::ofstream(record, std::ios::binary)
      << "pellora-sync crash\nEXCEPTION_STACK_OVERFLOW\nthe process raised an unhandled exception\nfatal\n";
  Receiver receiver;
  auto client = start_error_reporting(receiver.address(), record);
  ASSERT_NE(client, nullptr);
  auto request = receiver.receive_one();
  client.reset();
  auto event = json::parse(request.body()).as_object();
  EXPECT_EQ(event.at("level"), "fatal");
  const auto& exception = event.at("exception").at("values").at(0);
  EXPECT_EQ(exception.at("type"), "EXCEPTION_STACK_OVERFLOW");
  EXPECT_EQ(exception.at("value"), "the process raised an unhandled exception");
  EXPECT_EQ(std::filesystem::file_size(record), 0u);
  std::filesystem::remove_all(folder);
}

TEST(ErrorReporting, ARefusedEventIsAnError) {
  Receiver receiver;
  auto client = start_error_reporting(receiver.address());
  std::thread sender([&] { EXPECT_FALSE(client->report({"t", "m", "error"}).ok()); });
  receiver.receive_one(http::status::forbidden);
  sender.join();
}

void expect_fatal_invalid_argument_event(const http::request<http::string_body>& request) {
  auto event = json::parse(request.body()).as_object();
  EXPECT_EQ(event.at("release"), "pellora-sync@3.11.0");
  EXPECT_EQ(event.at("level"), "fatal");
  const auto& exception = event.at("exception").at("values").at(0);
  EXPECT_EQ(exception.at("type"), "std::invalid_argument");
  EXPECT_EQ(exception.at("value"), "selection is not a list");
}

void throw_on_a_thread_of_its_own(const std::string& address) {
  auto client = start_error_reporting(address);
  // Thrown on a thread of its own, where nothing (not even the test runner) catches it.
  std::thread([] { throw std::invalid_argument("selection is not a list"); }).join();
}

#ifdef _WIN32
// Windows has no fork: the test program runs again with only the disabled case
// below, which reports to the address it finds in the environment.
TEST(ErrorReporting, AnUncaughtExceptionIsReportedBeforeTheProcessEnds) {
  Receiver receiver;
  ASSERT_NE(::SetEnvironmentVariableA("PELLORA_TEST_REPORTING_ADDRESS", receiver.address().c_str()), 0);
  http::request<http::string_body> request;
  const auto status = run_test_program_again(L"ErrorReportingChild.DISABLED_Throws",
                                             [&] { request = receiver.receive_one(); });
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, 3u);  // abort()
  expect_fatal_invalid_argument_event(request);
}

TEST(ErrorReportingChild, DISABLED_Throws) {
  const char* address = std::getenv("PELLORA_TEST_REPORTING_ADDRESS");
  ASSERT_NE(address, nullptr);
  throw_on_a_thread_of_its_own(address);
}
#else
TEST(ErrorReporting, AnUncaughtExceptionIsReportedBeforeTheProcessEnds) {
  Receiver receiver;
  const std::string address = receiver.address();
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    throw_on_a_thread_of_its_own(address);
    _exit(0);
  }
  auto request = receiver.receive_one();
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT);
  expect_fatal_invalid_argument_event(request);
}
#endif

}  // namespace
}  // namespace pellora_sync
