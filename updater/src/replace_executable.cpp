// Windows installs through an installer instead.
#include "pellora_update/install.hpp"

#include <cerrno>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pellora_update {

using pellora_common::Done;
using pellora_common::Error;
using pellora_common::Status;

namespace {

Error install_failure(const std::string& step) {
  return Error{"Failed to install package", step + ": " + std::strerror(errno)};
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

}  // namespace

Status replace_executable(std::string_view body, const std::filesystem::path& executable) {
  if (!body.starts_with("\x7f" "ELF")) return Error{"invalid updater binary format", ""};
  struct stat current {};
  if (::stat(executable.c_str(), &current) != 0) return install_failure("stat " + executable.string());

  // The new file is written beside the old one, so the final rename stays on one
  // file system and swaps the name atomically: the path always names a whole binary.
  std::string temp = (executable.parent_path() / ("." + executable.filename().string() + ".update-XXXXXX")).string();
  int fd = ::mkstemp(temp.data());
  if (fd < 0) return install_failure("create " + temp);
  bool written = write_all(fd, body) && ::fchmod(fd, current.st_mode & 07777) == 0 && ::fsync(fd) == 0;
  Error failure = written ? Error{} : install_failure("write " + temp);
  if (::close(fd) != 0 && written) {
    written = false;
    failure = install_failure("close " + temp);
  }
  if (written && ::rename(temp.c_str(), executable.c_str()) != 0) {
    written = false;
    failure = install_failure("rename " + temp);
  }
  if (!written) {
    ::unlink(temp.c_str());
    return failure;
  }
  return Done{};
}

}  // namespace pellora_update
