/*
 * Runs the sharing server as a command-line process and turns its result into an exit code. The
 * calling thread sets up the configuration and the stop triggers, spawns the server as a coroutine
 * on the shared runtime, then blocks twice: first for the startup report, then for the final
 * status. Two one-shot channels link the sides: readiness comes out of the server, the stop
 * request goes in.
 */
#include "serve_mode.hpp"

#include <charconv>
#include <csignal>
#include <cstdio>
#include <future>
#include <mutex>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/signal_set.hpp>
#include <spdlog/sinks/base_sink.h>

#include "console_control.hpp"
#include "pellora_common/console_text.hpp"
#include "pellora_sync_server/logging.hpp"
#include "pellora_sync_server/private_lan_ipv4.hpp"
#include "pellora_sync_server/runtime.hpp"
#include "pellora_sync_server/sharing_server.hpp"

namespace pellora_sync_server {
namespace {

// The debug events on standard error, written like every other line of the
// tool (a console gets them as text it can show).
class StandardErrorSink final : public spdlog::sinks::base_sink<std::mutex> {
 protected:
  // The base sink calls this with its mutex held, so lines from several threads do not interleave
  // here.
  void sink_it_(const spdlog::details::log_msg& message) override {
    spdlog::memory_buf_t formatted;
    formatter_->format(message, formatted);
    pellora_common::write_text(stderr, std::string_view(formatted.data(), formatted.size()));
  }
  void flush_() override { std::fflush(stderr); }
};

void print(std::FILE* stream, const std::string& line) { pellora_common::write_text(stream, line + "\n"); }

}  // namespace

std::optional<boost::asio::ip::tcp::endpoint> parse_bind_address(std::string_view text) {
  std::size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  boost::system::error_code error;
  auto address = boost::asio::ip::make_address_v4(std::string(text.substr(0, colon)), error);
  std::string_view port_text = text.substr(colon + 1);
  unsigned port = 0;
  auto [end, parse_error] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
  // The end check refuses trailing characters, as in "80x". Parsing into an unsigned lets 65536
  // through to the range check instead of wrapping in the cast below; port 0 is accepted.
  if (error || port_text.empty() || parse_error != std::errc() || end != port_text.data() + port_text.size() ||
      port > 65535) {
    return std::nullopt;
  }
  return boost::asio::ip::tcp::endpoint(address, static_cast<unsigned short>(port));
}

int run_serve_mode(const ServeOptions& options) {
  if (options.verbose) {
    auto sink = std::make_shared<StandardErrorSink>();
    sink->set_pattern("%l %n %v");
    attach_log_sink(sink, spdlog::level::debug);
  }
  SharingConfig config = with_selected_roots(make_sharing_config(options.shared_dir), options.roots);
  config.allow_linked_folders = options.allow_linked_folders;
  BindAddressProvider provider = private_lan_ipv4;
  if (options.bind) {
    config.port = options.bind->port();
    // Holds its own copy of the address, so the provider does not depend on the options.
    provider = [address = options.bind->address().to_v4()] { return Result<boost::asio::ip::address_v4>(address); };
  }

  auto [ready_sender, ready_receiver] = make_oneshot<ServerReady>();
  auto [stop_sender, stop_receiver] = make_oneshot<bool>();
  // Called from signal and console-event threads alike; the first call stops.
  auto stop = [guard = std::make_shared<std::mutex>(),
               sender = std::make_shared<std::optional<OneshotSender<bool>>>(std::move(stop_sender))] {
    std::lock_guard lock(*guard);
    // Emptying the optional before sending makes later calls do nothing; copies of the lambda
    // share one sender through the pointer.
    if (*sender) std::move(*std::exchange(*sender, std::nullopt)).send(true);
  };
  // Signals are caught before the server starts, so none arriving early is lost.
  boost::asio::signal_set signals(runtime(), SIGINT, SIGTERM);
  signals.async_wait([stop](const boost::system::error_code& error, int) {
    if (!error) stop();
  });
#ifdef _WIN32
  ConsoleControlEvents console_events(stop);
#endif

  std::promise<Status> ended;
  auto outcome = ended.get_future();
  boost::asio::co_spawn(
      runtime(),
      [&, ready = std::move(ready_sender), stop_on = std::move(stop_receiver)]() mutable -> boost::asio::awaitable<void> {
        ended.set_value(co_await run_sharing_server(config, std::move(ready), std::move(stop_on), provider));
      },
      boost::asio::detached);

  std::optional<ServerReady> report = ready_receiver.wait();
  int exit_code = 1;
  if (!report) {
    print(stderr, "nothing to share");
  } else if (const auto* failure = std::get_if<std::string>(&report->outcome)) {
    print(stderr, *failure);
    stop();  // a port still taken would be tried on in the background
  } else {
    const auto& bound = std::get<boost::asio::ip::tcp::endpoint>(report->outcome);
    print(stdout, "listening on " + bound.address().to_string() + ":" + std::to_string(bound.port()));
    exit_code = 0;
  }
  // Blocks for as long as the server runs, and after a failed start too. The coroutine refers to
  // local variables of this function, so returning before its result is in would leave those
  // references dangling.
  Status status = outcome.get();
#ifdef _WIN32
  console_events.server_ended();
#endif
  if (!status) {
    print(stderr, "server stopped with error: " + status.error().message);
    // Overrides the 0 set once listening began, so a later failure still shows in the exit code.
    exit_code = 1;
  }
  boost::system::error_code ignored;
  // Ends the pending wait with an error, which its handler ignores.
  signals.cancel(ignored);
  detach_log_sinks();
  return exit_code;
}

}  // namespace pellora_sync_server
