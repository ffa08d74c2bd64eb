#ifndef _WIN32
// Linux keeps no hidden flag of its own. Where a file system keeps the DOS
// attribute word we read it: the "user.DOSATTRIB" extended attribute in its text
// form "0x…" (as Wine and older Samba write it), or the FAT attribute on FAT mounts.
#include <fcntl.h>
#include <linux/msdos_fs.h>
#include <sys/ioctl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include "pellora_sync_server/file_types.hpp"

namespace pellora_sync_server {
namespace {

constexpr std::uint32_t kHiddenBit = 0x2;

bool fat_attribute_hidden(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::uint32_t attributes = 0;
  bool hidden = ::ioctl(fd, FAT_IOCTL_GET_ATTRIBUTES, &attributes) == 0 && (attributes & kHiddenBit) != 0;
  ::close(fd);
  return hidden;
}

}  // namespace

bool has_hidden_attribute(const std::filesystem::path& path) {
  char text[32] = {};
  ssize_t length = ::getxattr(path.c_str(), "user.DOSATTRIB", text, sizeof text - 1);
  if (length < 0) return errno == ENOTSUP && fat_attribute_hidden(path);
  if (length < 3 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) return false;
  char* end = nullptr;
  unsigned long attributes = std::strtoul(text + 2, &end, 16);
  return end != text + 2 && (attributes & kHiddenBit) != 0;
}

}  // namespace pellora_sync_server
#endif
