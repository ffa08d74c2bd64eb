/*
 * Keeps one random 16-byte key on disk and hands it out to the whole process. entity_tag_key()
 * asks entity_tag_key_file() for the path, then load_or_create_entity_tag_key() reads the key
 * there or writes a new one. A creation that fails is followed by another read, so a key written
 * by another process in the meantime is taken over. Failures travel up as an Error, which ends as
 * one printed line and a key held in memory alone.
 */
#include "http/entity_tag_key.hpp"

#include <cstdlib>
#include <fstream>
#include <string>
#include <system_error>

#include <sodium.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include "pellora_sync_server/logging.hpp"

namespace pellora_sync_server {
namespace {

// An empty variable counts as unset: joined to the folder names, an empty value would give a path
// relative to the working directory.
std::optional<std::filesystem::path> environment_folder(const char* name) {
#ifdef _WIN32
  // Widening char by char suits the plain ASCII names passed here; the value is read as wide text,
  // so folder names beyond the ANSI code page survive.
  std::wstring wide(name, name + std::char_traits<char>::length(name));
  const wchar_t* value = _wgetenv(wide.c_str());
  if (value == nullptr || *value == L'\0') return std::nullopt;
  return std::filesystem::path(value);
#else
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::filesystem::path(value);
#endif
}

// Accepts a file of exactly 16 bytes. With 15 the read itself fails, as it does for a missing
// file; with 17 the read succeeds but peek() still finds a byte.
std::optional<EntityTagKey> read_key(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  EntityTagKey key;
  in.read(reinterpret_cast<char*>(key.bytes.data()), key.bytes.size());
  if (!in || in.gcount() != static_cast<std::streamsize>(key.bytes.size()) || in.peek() != EOF) return std::nullopt;
  return key;
}

// Creates `file` with `key`, readable and writable by the owner alone; fails
// when it exists (another process came first).
bool write_new_key(const std::filesystem::path& file, const EntityTagKey& key) {
#ifdef _WIN32
  // The user's local application data folder is the user's alone.
  HANDLE handle = ::CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  bool whole = ::WriteFile(handle, key.bytes.data(), static_cast<DWORD>(key.bytes.size()), &written, nullptr) &&
               written == key.bytes.size();
  ::CloseHandle(handle);
  return whole;
#else
  // O_EXCL makes the check for an existing file and its creation one step, so two processes can't
  // both create it.
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool whole = ::write(fd, key.bytes.data(), key.bytes.size()) == static_cast<ssize_t>(key.bytes.size());
  // fsync stands first in the condition so that it runs even after a short write; either failure
  // makes the result false.
  whole = ::fsync(fd) == 0 && whole;
  ::close(fd);
  return whole;
#endif
}

}  // namespace

std::optional<std::filesystem::path> entity_tag_key_file() {
#ifdef _WIN32
  auto local = environment_folder("LOCALAPPDATA");
  if (!local) return std::nullopt;
  return *local / "PelloraSync" / "entity-tag.key";
#else
  // Relative values are to be ignored (XDG base directories).
  if (auto state = environment_folder("XDG_STATE_HOME"); state && state->is_absolute()) {
    return *state / "pellora-sync" / "entity-tag.key";
  }
  auto home = environment_folder("HOME");
  if (!home) return std::nullopt;
  return *home / ".local" / "state" / "pellora-sync" / "entity-tag.key";
#endif
}

Result<EntityTagKey> load_or_create_entity_tag_key(const std::filesystem::path& file) {
  if (auto key = read_key(file)) return *key;
  std::error_code error;
  std::filesystem::create_directories(file.parent_path(), error);
  if (error) return Error{"cannot make the folder of the entity tag key", error.message()};
  // sodium_init() returns 1 when the library is already set up, so only a negative result is a
  // failure.
  if (sodium_init() < 0) return Error{"cannot start the random number source", {}};
  EntityTagKey fresh;
  randombytes_buf(fresh.bytes.data(), fresh.bytes.size());
  if (write_new_key(file, fresh)) return fresh;
  // Another process wrote one first, or a broken one is in the way.
  if (auto key = read_key(file)) return *key;
  // A failed removal needs no check of its own: the file is then still there, and the exclusive
  // creation below fails.
  std::filesystem::remove(file, error);
  if (write_new_key(file, fresh)) return fresh;
  if (auto key = read_key(file)) return *key;
  return Error{"cannot keep the entity tag key", std::error_code(errno, std::generic_category()).message()};
}

const EntityTagKey& entity_tag_key() {
  // A local static is initialised once; threads that call meanwhile wait for it and then share the
  // same key.
  static const EntityTagKey key = [] {
    std::optional<std::filesystem::path> file = entity_tag_key_file();
    Result<EntityTagKey> kept =
        file ? load_or_create_entity_tag_key(*file) : Result<EntityTagKey>(Error{"no state folder", {}});
    if (kept) return kept.value();
    print_error_line(kServerTarget, "entity tags change at the next start: " + kept.error().message +
                                        (kept.error().cause.empty() ? "" : ": " + kept.error().cause));
    EntityTagKey own;
    if (sodium_init() >= 0) randombytes_buf(own.bytes.data(), own.bytes.size());
    return own;
  }();
  return key;
}

}  // namespace pellora_sync_server
