#include "https_test_server.hpp"

#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include "test_support.hpp"

namespace pellora_update::testing {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using asio::ip::tcp;

TestCertificates make_test_certificates(const std::filesystem::path& dir, const std::string& authority) {
  std::filesystem::path folder = dir / authority;
  TestCertificates files{folder / "ca.pem", folder / "server.pem", folder / "server.key"};
#ifdef _WIN32
  // The openssl tool does not run inside a Windows program: CTest made them
  // before the tests (make_test_certificates.sh), one folder per authority.
  std::filesystem::create_directories(folder);
  for (const auto& file : {files.ca_file, files.cert_file, files.key_file}) {
    // copy_file fails if the target exists, so an authority can be made only once in each dir.
    std::filesystem::copy_file(beside_test_program("test-certificates") / authority / file.filename(), file);
  }
#else
  run("sh '" PELLORA_TEST_CERTIFICATES_SCRIPT "' '" + folder.string() + "'");
#endif
  return files;
}

HttpsTestServer::HttpsTestServer(const TestCertificates& certificates, Handler handler, unsigned short port)
    : handler_(std::move(handler)),
      tls_(asio::ssl::context::tls_server),
      acceptor_(io_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), port)) {
  tls_.use_certificate_chain_file(certificates.cert_file.string());
  tls_.use_private_key_file(certificates.key_file.string(), asio::ssl::context::pem);
  // Started last, when the certificates are loaded and the acceptor is listening; a client may
  // connect as soon as the constructor returns.
  thread_ = std::thread([this] { serve(); });
}

HttpsTestServer::~HttpsTestServer() {
  // Set before the connection below, so that the loop sees it when accept returns. The join then
  // keeps the members alive until the thread has stopped using them.
  stopping_ = true;
  boost::system::error_code ec;
  tcp::socket wake(io_);
  wake.connect(acceptor_.local_endpoint(), ec);  // unblocks the pending accept
  thread_.join();
}

// Read back from the acceptor, because a requested port of 0 lets the system choose one.
unsigned short HttpsTestServer::port() const { return acceptor_.local_endpoint().port(); }

std::string HttpsTestServer::url(const std::string& path) const {
  return "https://127.0.0.1:" + std::to_string(port()) + path;
}

std::vector<ReceivedRequest> HttpsTestServer::requests() const {
  // Returns a copy made under the lock, as the server's thread may be adding a request.
  std::lock_guard lock(mutex_);
  return requests_;
}

void HttpsTestServer::serve() {
  while (!stopping_) {
    tcp::socket socket(io_);
    boost::system::error_code ec;
    acceptor_.accept(socket, ec);
    // Goes back to the loop condition, which ends the loop after the destructor's connection.
    if (ec || stopping_) continue;
    try {
      answer(socket);
    } catch (const std::exception&) {
      // A client that refuses our certificate ends the handshake; that is a test case.
    }
  }
}

void HttpsTestServer::answer(tcp::socket& socket) {
  asio::ssl::stream<tcp::socket&> stream(socket, tls_);
  stream.handshake(asio::ssl::stream_base::server);
  boost::beast::flat_buffer buffer;
  http::request<http::string_body> request;
  http::read(stream, buffer, request);
  ReceivedRequest received{std::string(request.target()), std::string(request[http::field::accept]),
                           std::string(request[http::field::user_agent])};
  {
    // Recorded before the reply is sent, so a client that has its answer can rely on finding the
    // request in the list. The lock is released before the handler runs.
    std::lock_guard lock(mutex_);
    requests_.push_back(received);
  }
  CannedResponse canned = handler_(received);

  http::response<http::empty_body> head{static_cast<http::status>(canned.status), 11};
  head.set(http::field::connection, "close");
  if (canned.chunked) {
    head.chunked(true);
    http::response_serializer<http::empty_body> serializer(head);
    http::write_header(stream, serializer);
    // The last piece may be shorter: 40000 bytes with a chunk_size of 16384 go out as 16384, 16384
    // and 7232.
    for (std::size_t pos = 0; pos < canned.body.size(); pos += canned.chunk_size) {
      std::string_view piece = std::string_view(canned.body).substr(pos, canned.chunk_size);
      asio::write(stream, http::make_chunk(asio::buffer(piece.data(), piece.size())));
    }
    asio::write(stream, http::make_chunk_last());
  } else {
    http::response<http::string_body> response{head.result(), 11, canned.body};
    response.set(http::field::connection, "close");
    // prepare_payload would add a Content-Length, which a 204 reply must not carry.
    if (canned.status != 204) response.prepare_payload();
    http::write(stream, response);
  }
  boost::system::error_code ignored;
  // The client may have closed the connection already, so an error here does not matter.
  socket.shutdown(tcp::socket::shutdown_both, ignored);
}

}  // namespace pellora_update::testing
