/*
 * Implements the test helpers on top of the file system, libsodium, the minisign tool and the
 * updater's logger. File, shell and Base64 helpers throw on failure, so a test stops at the cause.
 * The signing helpers have two forms: on Windows they use files prepared at build time, elsewhere
 * they run minisign, and both return the signature file as Base64. LogCapture changes the logger
 * that updater_log returns, so captures must not overlap: the first to end clears the sinks of the
 * other.
 */
#include "test_support.hpp"

#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include <sodium.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include "pellora_update/log.hpp"

namespace pellora_update::testing {

TempDir::TempDir() {
  std::random_device random;
  // The random number keeps test programs running at the same time out of each other's folders.
  path_ = std::filesystem::temp_directory_path() / ("pellora-update-test-" + std::to_string(random()));
  std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
  // With an error code remove_all does not throw when a file cannot be deleted; an exception
  // leaving the destructor would end the program.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::string read_file(const std::filesystem::path& path) {
  // Binary mode keeps line endings as they are, which matters for keys, signatures and exact
  // comparisons.
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

void write_file(const std::filesystem::path& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  // Flushing here brings out write errors that would otherwise pass unnoticed when the stream
  // closes itself.
  if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
}

void run(const std::string& command) {
  std::string output;
  // Error output joins the normal output so that the exception below can show both.
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) throw std::runtime_error("cannot start: " + command);
  std::array<char, 4096> buffer;
  while (std::size_t read = std::fread(buffer.data(), 1, buffer.size(), pipe)) output.append(buffer.data(), read);
  // Comes after the output is read to its end, so the command is not cut off while still writing.
  if (::pclose(pipe) != 0) throw std::runtime_error("failed: " + command + "\n" + output);
}

std::string base64(const std::string& bytes) {
  // The length includes a terminating zero, which the resize below drops: 3 bytes need 5
  // characters here and leave 4.
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(std::strlen(out.c_str()));
  return out;
}

std::string unbase64(const std::string& text) {
  // Decoded bytes never outnumber the Base64 characters, so this is room enough: "c2ln" has 4
  // characters and gives 3 bytes.
  std::string out(text.size(), '\0');
  std::size_t length = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                        &length, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0) {
    throw std::runtime_error("not Base64: " + text);
  }
  out.resize(length);
  return out;
}

void set_environment(const char* name, const std::optional<std::string>& value) {
#ifdef _WIN32
  // An empty value removes the variable.
  ::_putenv_s(name, value ? value->c_str() : "");
#else
  // Here an empty value stays set as an empty variable; only a missing value removes it.
  if (value) {
    ::setenv(name, value->c_str(), 1);
  } else {
    ::unsetenv(name);
  }
#endif
}

#ifdef _WIN32
std::filesystem::path beside_test_program(const std::string& name) {
  wchar_t program[MAX_PATH];
  DWORD length = ::GetModuleFileNameW(nullptr, program, MAX_PATH);
  return std::filesystem::path(std::wstring(program, length)).parent_path() / name;
}

// The minisign tool does not run inside a Windows program: the build made the
// keys and signatures with it beforehand (make_minisign_fixtures.sh).
namespace {

std::filesystem::path minisign_fixtures() { return beside_test_program("minisign-fixtures"); }

}  // namespace

MinisignKey make_minisign_key(const std::filesystem::path& dir, const std::string& name) {
  MinisignKey key{dir / (name + ".pub"), dir / (name + ".key")};
  // Throws if the file already exists, so a name can be used once per folder.
  std::filesystem::copy_file(minisign_fixtures() / (name + ".pub"), key.public_key_file);
  std::filesystem::copy_file(minisign_fixtures() / (name + ".key"), key.secret_key_file);
  return key;
}

std::string minisign_signature(const MinisignKey& key, const std::string& data, const std::filesystem::path&,
                               bool legacy) {
  // Signatures exist for this one content; with other data the caller would get one that does not
  // match.
  if (data != read_file(minisign_fixtures() / "signed-data")) {
    throw std::runtime_error("no minisign signature was made for this data at build time");
  }
  // The key file's stem picks the fixture: a key `a.pub` leads to `a.minisig`, or
  // `a.legacy.minisig`.
  std::string name = key.public_key_file.stem().string() + (legacy ? ".legacy" : "") + ".minisig";
  return base64(read_file(minisign_fixtures() / name));
}
#else
MinisignKey make_minisign_key(const std::filesystem::path& dir, const std::string& name) {
  MinisignKey key{dir / (name + ".pub"), dir / (name + ".key")};
  // -W makes a key without a password, and -f overwrites an existing pair.
  run("minisign -G -W -f -p '" + key.public_key_file.string() + "' -s '" + key.secret_key_file.string() + "'");
  return key;
}

std::string minisign_signature(const MinisignKey& key, const std::string& data, const std::filesystem::path& dir,
                               bool legacy) {
  std::filesystem::path file = dir / "signed-data";
  write_file(file, data);
  // minisign writes the signature beside the signed file, with .minisig added. Input from
  // /dev/null keeps a prompt from waiting for an answer.
  run(std::string("minisign -S") + (legacy ? " -l" : "") + " -s '" + key.secret_key_file.string() + "' -m '" +
      file.string() + "' -t 'release 3.12.0' </dev/null");
  return base64(read_file(file.string() + ".minisig"));
}
#endif

// The ring holds the last 256 lines; older ones are overwritten.
LogCapture::LogCapture() : sink_(std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(256)) {
  sink_->set_pattern("%l %v");
  updater_log().sinks().push_back(sink_);
  updater_log().set_level(spdlog::level::debug);
}

LogCapture::~LogCapture() {
  updater_log().sinks().clear();
  updater_log().set_level(spdlog::level::off);
}

std::vector<std::string> LogCapture::lines() const {
  std::vector<std::string> lines = sink_->last_formatted();
  // Each formatted line ends with the platform's line break, which tests should not have to spell
  // out.
  for (std::string& line : lines) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  }
  return lines;
}

}  // namespace pellora_update::testing
