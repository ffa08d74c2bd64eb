// Named pipes, devices and sockets below the shared folder are never opened
// for reading: both download routes answer 404 at once and the server keeps
// serving.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "http_peer.hpp"
#include "running_server.hpp"
#include "temp_tree.hpp"

namespace pellora_sync_server {
namespace {

using testing::curl;
using testing::Protocol;

class SpecialFiles : public ::testing::TestWithParam<Protocol> {};

// A listening socket's file; the descriptor stays open for the test.
int bind_socket_file(const std::filesystem::path& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

TEST_P(SpecialFiles, AnswerNotFoundAndTheServerKeepsServing) {
  testing::TempTree tree;
  tree.file("a.mp3", "music");
  std::vector<std::string> names = {"pipe.mp3"};
  ASSERT_EQ(::mkfifo((tree / "pipe.mp3").c_str(), 0644), 0);
  int socket_fd = bind_socket_file(tree / "sock.mp3");
  if (socket_fd >= 0) names.push_back("sock.mp3");
  if (::mknod((tree / "zero.mp3").c_str(), S_IFCHR | 0644, ::makedev(1, 5)) == 0) {
    names.push_back("zero.mp3");  // reads as endless zeros
  } else {
    std::cerr << "no device file: creating one needs the mknod privilege\n";
  }
  testing::RunningServer server(testing::ephemeral_config(tree.root()));
  // More requests than the blocking pool has threads: one that blocked would
  // hold up everything after it.
  for (int round = 0; round < 6; ++round) {
    for (const std::string& name : names) {
      for (const std::string& target : {"/file/" + name, "/file-by-path?path=" + name}) {
        SCOPED_TRACE(target);
        auto answer = curl(GetParam(), server.url(target), "--max-time 5");
        EXPECT_EQ(answer.status, 404);
        EXPECT_EQ(answer.body, "");
      }
    }
  }
  EXPECT_EQ(curl(GetParam(), server.url("/files")).status, 200);
  EXPECT_EQ(curl(GetParam(), server.url("/file/a.mp3")).body, "music");
  EXPECT_EQ(curl(GetParam(), server.url("/file-by-path?path=a.mp3")).body, "music");
  if (socket_fd >= 0) ::close(socket_fd);
}

INSTANTIATE_TEST_SUITE_P(Protocols, SpecialFiles, ::testing::Values(Protocol::http1, Protocol::http2),
                         [](const auto& info) { return std::string(testing::protocol_name(info.param)); });

}  // namespace
}  // namespace pellora_sync_server
