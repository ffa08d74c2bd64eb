#include "serve_mode.hpp"

#include <charconv>
#include <csignal>
#include <cstdio>
#include <future>
#include <iostream>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/signal_set.hpp>
#include <spdlog/sinks/stdout_sinks.h>

#include "pellora_sync_server/logging.hpp"
#include "pellora_sync_server/private_lan_ipv4.hpp"
#include "pellora_sync_server/runtime.hpp"
#include "pellora_sync_server/sharing_server.hpp"

namespace pellora_sync_server {

std::optional<boost::asio::ip::tcp::endpoint> parse_bind_address(std::string_view text) {
  std::size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  boost::system::error_code error;
  auto address = boost::asio::ip::make_address_v4(std::string(text.substr(0, colon)), error);
  std::string_view port_text = text.substr(colon + 1);
  unsigned port = 0;
  auto [end, parse_error] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
  if (error || port_text.empty() || parse_error != std::errc() || end != port_text.data() + port_text.size() ||
      port > 65535) {
    return std::nullopt;
  }
  return boost::asio::ip::tcp::endpoint(address, static_cast<unsigned short>(port));
}

int run_serve_mode(const ServeOptions& options) {
  if (options.verbose) {
    auto sink = std::make_shared<spdlog::sinks::stderr_sink_mt>();
    sink->set_pattern("%l %n %v");
    attach_log_sink(sink, spdlog::level::debug);
  }
  SharingConfig config = with_selected_roots(make_sharing_config(options.shared_dir), options.roots);
  config.allow_linked_folders = options.allow_linked_folders;
  BindAddressProvider provider = private_lan_ipv4;
  if (options.bind) {
    config.port = options.bind->port();
    provider = [address = options.bind->address().to_v4()] { return Result<boost::asio::ip::address_v4>(address); };
  }

  auto [ready_sender, ready_receiver] = make_oneshot<ServerReady>();
  auto [stop_sender, stop_receiver] = make_oneshot<bool>();
  // Signals are caught before the server starts, so none arriving early is lost.
  boost::asio::signal_set signals(runtime(), SIGINT, SIGTERM);
  auto stop = std::make_shared<std::optional<OneshotSender<bool>>>(std::move(stop_sender));
  signals.async_wait([stop](const boost::system::error_code& error, int) {
    if (!error && *stop) std::move(**stop).send(true);
  });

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
    std::cerr << "nothing to share\n";
  } else if (const auto* failure = std::get_if<std::string>(&report->outcome)) {
    std::cerr << *failure << '\n';
  } else {
    std::cout << "listening on " << std::get<boost::asio::ip::tcp::endpoint>(report->outcome) << std::endl;
    exit_code = 0;
  }
  Status status = outcome.get();
  if (!status) {
    std::cerr << "server stopped with error: " << status.error().message << '\n';
    exit_code = 1;
  }
  boost::system::error_code ignored;
  signals.cancel(ignored);
  detach_log_sinks();
  return exit_code;
}

}  // namespace pellora_sync_server
