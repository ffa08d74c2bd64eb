#pragma once
// A small HTTPS server on 127.0.0.1 for the updater's tests, with a certificate
// authority made by the openssl tool for each test.

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>

namespace pellora_update::testing {

struct TestCertificates {
  std::filesystem::path ca_file;    // the authority clients must trust
  std::filesystem::path cert_file;  // the server's, for IP 127.0.0.1 only
  std::filesystem::path key_file;
};
// Each `authority` name stands for its own certificate authority.
TestCertificates make_test_certificates(const std::filesystem::path& dir, const std::string& authority = "trusted");

struct ReceivedRequest {
  std::string target;
  std::string accept;
  std::string user_agent;
};

struct CannedResponse {
  unsigned status = 200;
  std::string body;
  // Sent in pieces of `chunk_size` bytes with chunked encoding, so no Content-Length.
  bool chunked = false;
  std::size_t chunk_size = 16384;
};

class HttpsTestServer {
 public:
  using Handler = std::function<CannedResponse(const ReceivedRequest&)>;
  // On 127.0.0.1:`port`, or on a free port when it is 0.
  HttpsTestServer(const TestCertificates& certificates, Handler handler, unsigned short port = 0);
  ~HttpsTestServer();

  std::string url(const std::string& path) const;  // https://127.0.0.1:PORT/path
  unsigned short port() const;
  std::vector<ReceivedRequest> requests() const;

 private:
  void serve();
  void answer(boost::asio::ip::tcp::socket& socket);

  Handler handler_;
  boost::asio::io_context io_;
  boost::asio::ssl::context tls_;
  boost::asio::ip::tcp::acceptor acceptor_;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::vector<ReceivedRequest> requests_;
  std::thread thread_;
};

}  // namespace pellora_update::testing
