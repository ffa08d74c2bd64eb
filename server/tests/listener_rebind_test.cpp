// Binding the sharing port again: after the previous server closed it while
// phones were still connected (a relaunch, a wake on the same address), while
// another program holds it (a second copy), and never held by a program the
// server started.
#include <chrono>
#include <string>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <gtest/gtest.h>

#include "running_server.hpp"
#include "server/listener.hpp"
#include "temp_tree.hpp"
#include "under_wine.hpp"

#ifdef _WIN32
#include <windows.h>
#endif

namespace pellora_sync_server {
namespace {

using namespace std::chrono_literals;
using boost::asio::ip::tcp;
using testing::RunningServer;

const tcp::endpoint kAnyLoopbackPort(boost::asio::ip::address_v4::loopback(), 0);

SharingConfig config_on(const testing::TempTree& tree, unsigned short port) {
  SharingConfig config = make_sharing_config(tree.root());
  config.port = port;
  return config;
}

// Whether a new connection to `server` is accepted within a second.
bool accepts(const tcp::endpoint& server) {
  boost::asio::io_context context;
  tcp::socket socket(context);
  bool connected = false;
  socket.async_connect(server, [&](boost::system::error_code error) { connected = !error; });
  context.run_for(1s);
  return connected;
}

constexpr std::string_view kKeptOpen = "GET /files HTTP/1.1\r\nhost: x\r\n\r\n";

TEST(ListenerRebind, ANewServerBindsAtOnceWhileThePreviousOnesPhonesAreStillConnected) {
  testing::TempTree tree;
  tree.file("big.flac", std::string(8 << 20, 'x'));
  struct Case {
    const char* name;
    std::string_view request;
  };
  // An idle keep-alive connection that the old server closed at its stop (the
  // phone has not closed its end yet), and a download the old server is still
  // sending while the new one binds.
  const std::vector<Case> cases = {
      {"closed by the server, open at the phone", kKeptOpen},
      {"a download still going", "GET /file-by-path?path=big.flac HTTP/1.1\r\nhost: x\r\nconnection: close\r\n\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto first = std::make_unique<RunningServer>(testing::ephemeral_config(tree.root()));
    const tcp::endpoint endpoint = first->endpoint();
    boost::asio::io_context context;
    tcp::socket phone(context);
    phone.open(tcp::v4());
    phone.set_option(boost::asio::socket_base::receive_buffer_size(64 * 1024));
    phone.connect(endpoint);
    boost::asio::write(phone, boost::asio::buffer(c.request));
    std::string answer(4096, '\0');
    answer.resize(phone.read_some(boost::asio::buffer(answer)));
    ASSERT_TRUE(answer.starts_with("HTTP/1.1 200")) << answer;
    first->stop();
    if (c.request == kKeptOpen) {
      EXPECT_TRUE(first->has_ended(5s));
    } else {
      EXPECT_FALSE(first->has_ended(200ms)) << "the download goes on";
    }

    ::testing::internal::CaptureStderr();
    const auto binding = std::chrono::steady_clock::now();
    RunningServer second(config_on(tree, endpoint.port()));
    EXPECT_EQ(second.endpoint(), endpoint);
    EXPECT_LT(std::chrono::steady_clock::now() - binding, 1s);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << "no retry needed";
    EXPECT_TRUE(accepts(endpoint));
    phone.close();
    first.reset();
  }
}

// A second copy of the application, or another user's, holds the port: after
// the retries the failure names the holder where the system tells it, the
// server keeps trying in the background, and takes the port once it is free.
TEST(ListenerRebind, APortHeldElsewhereIsReportedWithItsOwnerAndTakenOnceFree) {
  testing::TempTree tree;
  boost::asio::io_context context;
  tcp::acceptor holder(context);
  ASSERT_FALSE(open_listener(holder, kAnyLoopbackPort));
  const unsigned short port = holder.local_endpoint().port();
  const std::string where = "127.0.0.1:" + std::to_string(port);
  auto listening_socket = make_listening_socket();

  ::testing::internal::CaptureStderr();
  RunningServer waiting(config_on(tree, port), testing::loopback_provider(), {}, nullptr, listening_socket);
  const std::string failure = waiting.failure_text();  // after the ten seconds of retries
  EXPECT_TRUE(failure.starts_with("Could not start local sharing on " + where + " (port in use by ")) << failure;
#ifdef _WIN32
  if (!testing::running_under_wine()) {  // Wine's TCP table names no process
    EXPECT_NE(failure.find("pellora_sync_server_tests.exe, process " + std::to_string(::GetCurrentProcessId())),
              std::string::npos)
        << failure;
  }
#endif
  SharingStatus status = sharing_status(*listening_socket);
  EXPECT_EQ(status.state, SharingState::failed);
  EXPECT_EQ(status.failure, failure);
  EXPECT_TRUE(status.retrying);
  EXPECT_FALSE(waiting.has_ended(0ms)) << "still trying";

  holder.close();
  const auto freed = std::chrono::steady_clock::now();
  while (sharing_status(*listening_socket).state != SharingState::listening && std::chrono::steady_clock::now() - freed < 5s) {
    std::this_thread::sleep_for(20ms);
  }
  status = sharing_status(*listening_socket);
  EXPECT_EQ(status.state, SharingState::listening);
  EXPECT_EQ(status.address, tcp::endpoint(boost::asio::ip::address_v4::loopback(), port));
  EXPECT_TRUE(accepts(*status.address));
  const std::string printed = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(printed.starts_with("Port " + std::to_string(port) + " on 127.0.0.1 in use, retrying in 100ms...\n"))
      << printed;
  EXPECT_NE(printed.find("Failed to bind to " + where + ": "), std::string::npos) << printed;
  EXPECT_TRUE(printed.ends_with("Port " + std::to_string(port) + " on 127.0.0.1 free again, sharing started\n"))
      << printed;
}

#ifdef _WIN32
// Reads until the server closes the connection; false when it is still open
// after `limit`.
bool closed_within(tcp::socket& socket, std::chrono::milliseconds limit) {
  boost::asio::io_context& context = static_cast<boost::asio::io_context&>(socket.get_executor().context());
  std::string received;
  bool closed = false;
  boost::asio::async_read(socket, boost::asio::dynamic_buffer(received),
                          [&](boost::system::error_code, std::size_t) { closed = true; });
  context.restart();
  context.run_for(limit);
  if (!closed) {
    boost::system::error_code ignored;
    socket.cancel(ignored);
    context.run();
  }
  return closed;
}

// A program started with handle inheritance (as many launchers do) must not
// keep the port, nor a phone's connection, after the server closed them.
TEST(ListenerRebind, NeitherTheListenerNorAConnectionIsInheritedByAChild) {
  boost::asio::io_context context;
  tcp::acceptor listener(context);
  ASSERT_FALSE(open_listener(listener, kAnyLoopbackPort));
  const tcp::endpoint endpoint = listener.local_endpoint();
  tcp::socket phone(context);
  phone.connect(endpoint);
  tcp::socket accepted = listener.accept();
  keep_from_child_processes(accepted.native_handle());

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child{};
  std::wstring command = L"ping.exe -n 20 127.0.0.1";
  ASSERT_TRUE(::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr,
                               &startup, &child))
      << ::GetLastError();
  std::this_thread::sleep_for(300ms);  // the child is up, holding whatever it inherited

  accepted.close();
  listener.close();
  EXPECT_TRUE(closed_within(phone, 2s)) << "the child holds the phone's connection";
  EXPECT_FALSE(accepts(endpoint)) << "the child holds the listener";
  tcp::acceptor again(context);
  EXPECT_FALSE(open_listener(again, endpoint));

  ::TerminateProcess(child.hProcess, 0);
  ::WaitForSingleObject(child.hProcess, 5000);
  ::CloseHandle(child.hThread);
  ::CloseHandle(child.hProcess);
}
#endif

}  // namespace
}  // namespace pellora_sync_server
