// A file another holder keeps for now is busy, not missing: both download
// routes answer 503 with `retry-after`, and the refusal always carries its
// reason (the debug log reads it).
#include <fcntl.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <gtest/gtest.h>

#include "http_peer.hpp"
#include "log_capture.hpp"
#include "running_server.hpp"
#include "temp_tree.hpp"

namespace pellora_sync_server {
namespace {

// A write lease on a file of this process: another open of it must wait for
// the lease to be given up, which a non-blocking open refuses (EWOULDBLOCK).
class HeldByLease {
 public:
  explicit HeldByLease(const std::filesystem::path& file) : fd_(::open(file.c_str(), O_RDWR | O_CLOEXEC)) {
    // The break of a lease is announced with SIGIO, which would end the test.
    previous_ = std::signal(SIGIO, SIG_IGN);
    if (fd_ >= 0 && ::fcntl(fd_, F_SETLEASE, F_WRLCK) == 0) held_ = true;
    if (!held_) failure_ = std::strerror(errno);
  }
  ~HeldByLease() {
    release();
    if (fd_ >= 0) ::close(fd_);
    std::signal(SIGIO, previous_);
  }
  void release() {
    if (held_) ::fcntl(fd_, F_SETLEASE, F_UNLCK);
    held_ = false;
  }
  bool held() const { return held_; }
  const std::string& failure() const { return failure_; }

 private:
  int fd_;
  bool held_ = false;
  std::string failure_;
  void (*previous_)(int) = SIG_DFL;
};

TEST(BusyFile, AFileUnderAConflictingLeaseIsBusyOnBothRoutes) {
  testing::TempTree tree;
  tree.file("held.mp3", "abc");
  testing::LogCapture logs;  // debug events on: the refusal's reason is read
  testing::RunningServer server(testing::ephemeral_config(tree.root()));
  HeldByLease lease(tree / "held.mp3");
  if (!lease.held()) GTEST_SKIP() << "no lease on this file system: " << lease.failure();
  for (const char* target : {"/file-by-path?path=held.mp3", "/file/held.mp3"}) {
    for (testing::Protocol protocol : {testing::Protocol::http1, testing::Protocol::http2}) {
      testing::HttpAnswer answer = testing::curl(protocol, server.url(target));
      EXPECT_EQ(answer.status, 503) << target << " " << testing::protocol_name(protocol);
      EXPECT_EQ(answer.header("retry-after"), "2") << target;
      EXPECT_EQ(answer.header("access-control-allow-origin"), "*") << target;
    }
  }
  bool reason_logged = false;
  for (const std::string& message : logs.messages()) {
    reason_logged |= message == "download rejected for \"held.mp3\": file is held by another program";
  }
  EXPECT_TRUE(reason_logged);
  lease.release();
  for (const char* target : {"/file-by-path?path=held.mp3", "/file/held.mp3"}) {
    testing::HttpAnswer answer = testing::curl(testing::Protocol::http1, server.url(target));
    EXPECT_EQ(answer.status, 200) << target;
    EXPECT_EQ(answer.body, "abc") << target;
  }
}

}  // namespace
}  // namespace pellora_sync_server
