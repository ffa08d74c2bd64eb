// HTTP/2 sessions share one setup (callbacks and options built once), and a
// call nghttp2 refuses comes back as a failure with nghttp2's own text, for
// the connection to end with a log line.
#include <memory>
#include <string_view>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <gtest/gtest.h>

#include "http/http2_callbacks.hpp"
#include "http/http2_connection.hpp"

namespace pellora_sync_server {
namespace {

struct IdleConnection {
  boost::asio::io_context io;
  Http2Connection connection{boost::asio::ip::tcp::socket(io), Handler{},
                             std::make_shared<ConnectionControl>(io.get_executor()), ServerLimits{}};
};

// The server's first frame: the SETTINGS it was given.
std::string_view first_frame(nghttp2_session* session) {
  EXPECT_EQ(nghttp2_submit_settings(session, NGHTTP2_FLAG_NONE, nullptr, 0), 0);
  const uint8_t* data = nullptr;
  ssize_t count = nghttp2_session_mem_send(session, &data);
  return {reinterpret_cast<const char*>(data), count > 0 ? static_cast<std::size_t>(count) : 0};
}

TEST(Http2SessionSetup, SessionsShareTheSetupAndFailuresAreValues) {
  IdleConnection first;
  IdleConnection second;
  Result<Http2SessionPtr> one = new_server_session(first.connection);
  Result<Http2SessionPtr> other = new_server_session(second.connection);
  ASSERT_TRUE(one) << one.error().cause;
  ASSERT_TRUE(other) << other.error().cause;
  ASSERT_NE(one.value().get(), other.value().get());
  std::string_view settings = first_frame(one.value().get());
  ASSERT_GE(settings.size(), 9u);
  EXPECT_EQ(settings[3], NGHTTP2_SETTINGS);

  // No stream 1 has data to resume: nghttp2 refuses.
  Status resumed = http2_status(nghttp2_session_resume_data(one.value().get(), 1), "failed to finish an HTTP/2 answer");
  ASSERT_FALSE(resumed);
  EXPECT_EQ(resumed.error().message, "failed to finish an HTTP/2 answer");
  EXPECT_EQ(resumed.error().cause, nghttp2_strerror(NGHTTP2_ERR_INVALID_ARGUMENT));
  EXPECT_TRUE(http2_status(0, "unused"));
}

}  // namespace
}  // namespace pellora_sync_server
