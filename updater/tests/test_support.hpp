#pragma once
// Helpers shared by the updater's tests: temporary folders, files, shell tools,
// Base64, and capturing the updater's log lines.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <spdlog/sinks/ringbuffer_sink.h>

namespace pellora_update::testing {

// A fresh folder, removed with everything in it when the object goes away.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& content);

// Runs a shell command; throws with its output when it exits non-zero.
void run(const std::string& command);

// Sets `name` to `value`, or removes it when there is none.
void set_environment(const char* name, const std::optional<std::string>& value);

#ifdef _WIN32
// Files the build or CTest made with tools that do not run inside a Windows
// program, in a folder beside the test program.
std::filesystem::path beside_test_program(const std::string& name);
#endif

std::string base64(const std::string& bytes);
std::string unbase64(const std::string& text);

// A minisign key pair made by the minisign tool (no password).
struct MinisignKey {
  std::filesystem::path public_key_file;
  std::filesystem::path secret_key_file;
  std::string public_key_base64() const { return base64(read_file(public_key_file)); }
};
MinisignKey make_minisign_key(const std::filesystem::path& dir, const std::string& name);

// Base64 of the signature file that `minisign -S` writes for `data`
// (`legacy`: the plain Ed25519 form instead of the prehashed one).
std::string minisign_signature(const MinisignKey& key, const std::string& data, const std::filesystem::path& dir,
                               bool legacy = false);

// Collects the updater's log lines ("level message") while it lives.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  std::vector<std::string> lines() const;

 private:
  std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink_;
};

}  // namespace pellora_update::testing
