#pragma once
// A plain TCP client for tests that need control over single bytes: it binds a
// chosen loopback source address, so each test client can stand for a device.

#include <poll.h>

#include <chrono>
#include <string>
#include <string_view>

#include <boost/asio/buffer.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

namespace pellora_sync_server::testing {

class RawClient {
 public:
  // `receive_buffer` (bytes, 0 for the system's choice) bounds what the system
  // takes in for a client that stops reading.
  RawClient(const boost::asio::ip::tcp::endpoint& server, const char* source = "127.0.0.1", int receive_buffer = 0)
      : socket_(context_) {
    socket_.open(boost::asio::ip::tcp::v4());
    if (receive_buffer > 0) socket_.set_option(boost::asio::socket_base::receive_buffer_size(receive_buffer));
    socket_.bind({boost::asio::ip::make_address(source), 0});
    socket_.connect(server);
  }

  void send(std::string_view bytes) { boost::asio::write(socket_, boost::asio::buffer(bytes)); }

  // Waits up to `limit` for the server to close the connection; what arrived
  // before the close is kept in received().
  bool closed_within(std::chrono::milliseconds limit) {
    auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
      if (!readable(std::chrono::milliseconds(20))) continue;
      char buffer[65536];
      boost::system::error_code error;
      std::size_t count = socket_.read_some(boost::asio::buffer(buffer), error);
      received_.append(buffer, count);
      if (error) return true;
    }
    return false;
  }

  // Reads until `text` has arrived or `limit` passed.
  bool receive_until(std::string_view text, std::chrono::milliseconds limit) {
    return receive_while([&] { return received_.find(text) == std::string::npos; }, limit);
  }

  // Reads while `wanting()` answers true, for at most `limit`; true when it no longer does.
  template <class Wanting>
  bool receive_while(Wanting wanting, std::chrono::milliseconds limit) {
    auto until = std::chrono::steady_clock::now() + limit;
    while (wanting() && std::chrono::steady_clock::now() < until) {
      if (!readable(std::chrono::milliseconds(20))) continue;
      char buffer[65536];
      boost::system::error_code error;
      std::size_t count = socket_.read_some(boost::asio::buffer(buffer), error);
      received_.append(buffer, count);
      if (error) break;
    }
    return !wanting();
  }

  const std::string& received() const { return received_; }
  boost::asio::ip::tcp::socket& socket() { return socket_; }

 private:
  bool readable(std::chrono::milliseconds wait) {
    pollfd ready{socket_.native_handle(), POLLIN, 0};
    return ::poll(&ready, 1, static_cast<int>(wait.count())) > 0;
  }

  boost::asio::io_context context_;
  boost::asio::ip::tcp::socket socket_;
  std::string received_;
};

}  // namespace pellora_sync_server::testing
