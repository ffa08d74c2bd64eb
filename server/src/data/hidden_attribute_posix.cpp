// Linux keeps no hidden flag of its own. Where a file system keeps the DOS
// attribute word we read it: the "user.DOSATTRIB" extended attribute in its text
// form "0x…" (as Wine and older Samba write it), or the FAT attribute on FAT mounts.
#include <fcntl.h>
#include <linux/msdos_fs.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "data/file_system.hpp"
#include "pellora_sync_server/file_types.hpp"

namespace pellora_sync_server {
namespace {

constexpr std::uint32_t kHiddenBit = 0x2;
constexpr const char* kAttributeName = "user.DOSATTRIB";

// getxattrat (Linux 6.13) reads an attribute relative to a folder handle; C
// libraries have no wrapper for it yet. Its number is the same on these two.
#if defined(__x86_64__) || defined(__aarch64__)
constexpr long kGetxattrat = 464;
#else
constexpr long kGetxattrat = -1;
#endif
struct XattrArgs {
  std::uint64_t value;
  std::uint32_t size;
  std::uint32_t flags;
};
std::atomic<bool> getxattrat_missing{kGetxattrat < 0};

bool fat_hidden(int fd) {
  std::uint32_t attributes = 0;
  return ::ioctl(fd, FAT_IOCTL_GET_ATTRIBUTES, &attributes) == 0 && (attributes & kHiddenBit) != 0;
}

bool fat_attribute_hidden(int folder_fd, const char* path) {
  int fd = ::openat(folder_fd, path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return false;
  bool hidden = fat_hidden(fd);
  ::close(fd);
  return hidden;
}

bool hidden_in_text(const char* text, ssize_t length) {
  if (length < 3 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) return false;
  char* end = nullptr;
  unsigned long attributes = std::strtoul(text + 2, &end, 16);
  return end != text + 2 && (attributes & kHiddenBit) != 0;
}

// The answer from the attribute's text, or from the FAT attribute where the
// file system keeps no extended attributes. `length` < 0: the read failed.
bool hidden_from(const char* text, ssize_t length, int folder_fd, const char* path) {
  if (length < 0) return errno == ENOTSUP && fat_attribute_hidden(folder_fd, path);
  return hidden_in_text(text, length);
}

// The entry by a path through the folder's handle: the folder needs no path of its own.
bool has_hidden_attribute_by_handle_path(int folder_fd, const std::string& name) {
  return has_hidden_attribute("/proc/self/fd/" + std::to_string(folder_fd) + "/" + name);
}

}  // namespace

bool has_hidden_attribute(const std::filesystem::path& path) {
  char text[32] = {};
  ssize_t length = ::getxattr(path.c_str(), kAttributeName, text, sizeof text - 1);
  return hidden_from(text, length, AT_FDCWD, path.c_str());
}

bool has_hidden_attribute_of(int fd) {
  char text[32] = {};
  ssize_t length = ::fgetxattr(fd, kAttributeName, text, sizeof text - 1);
  if (length < 0) return errno == ENOTSUP && fat_hidden(fd);
  return hidden_in_text(text, length);
}

bool has_hidden_attribute_at(const OpenFolder& folder, const std::string& name) {
  const int folder_fd = folder.descriptor();
  if (getxattrat_missing.load(std::memory_order_relaxed)) return has_hidden_attribute_by_handle_path(folder_fd, name);
  char text[32] = {};
  XattrArgs args{reinterpret_cast<std::uintptr_t>(text), sizeof text - 1, 0};
  auto length = static_cast<ssize_t>(
      ::syscall(kGetxattrat, folder_fd, name.c_str(), 0, kAttributeName, &args, sizeof args));
  // A system filter may refuse a call it does not know with EPERM instead.
  if (length < 0 && (errno == ENOSYS || errno == EPERM)) {
    if (errno == ENOSYS) getxattrat_missing.store(true, std::memory_order_relaxed);
    return has_hidden_attribute_by_handle_path(folder_fd, name);
  }
  return hidden_from(text, length, folder_fd, name.c_str());
}

}  // namespace pellora_sync_server
