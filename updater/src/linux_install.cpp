/*
 * Chooses how a copy on a non-Windows system is updated, and installs Debian packages through an
 * external command. The package is written into a fresh folder, its path is added as the command's
 * last argument, and the exit status becomes the result. The folder is removed after success and
 * failure alike, so install_debian_package must not return early once it exists.
 */
#include "pellora_update/linux_install.hpp"
#ifndef _WIN32  // Windows installs through an installer instead

#include <cerrno>
#include <cstring>
#include <fstream>

#include <spawn.h>
#include <sys/wait.h>

#include "pellora_common/path_text.hpp"
#include "pellora_update/update_folder.hpp"

// POSIX leaves it to the program to declare this; it hands the parent's environment to the child.
extern char** environ;

namespace pellora_update {

using pellora_common::Done;
using pellora_common::Error;
using pellora_common::Result;
using pellora_common::Status;

Result<LinuxUpdateWay> linux_update_way(const std::optional<std::string>& install_kind,
                                        const std::filesystem::path& executable, bool folder_writable) {
  // Tested before the folder, because overwriting a file that dpkg manages would put its records
  // at odds with the disk. An absent kind does not equal deb and goes on to the folder test.
  if (install_kind == "deb") return LinuxUpdateWay::system_package;
  if (folder_writable) return LinuxUpdateWay::replace_executable;
  const std::string folder = pellora_common::path_text(executable.parent_path());
  return Error{"Pellora Sync cannot update itself: you may not change the folder it is installed in (" + folder +
                   "). Install the new version the way this copy was installed.",
               "no write permission for " + folder};
}

// A Debian package is an ar archive whose first member is debian-binary. Only this beginning is
// looked at, not whether the rest is complete.
bool is_debian_package(std::string_view body) { return body.starts_with("!<arch>\ndebian-binary "); }

Status system_package_outcome(int exit_status) {
  if (exit_status == 0) return Done{};
  // pkexec: 126 when the user dismissed the authentication, 127 when not authorised
  // (or when no authentication agent runs).
  if (exit_status == 126 || exit_status == 127) {
    return Error{"The update was not installed: permission to install it was not given.",
                 "pkexec exit status " + std::to_string(exit_status)};
  }
  // The -1 that run_and_wait gives for a signal reads as "it was stopped", while 100 reads as
  // "exit status 100".
  const std::string status = exit_status < 0 ? "it was stopped" : "exit status " + std::to_string(exit_status);
  return Error{"The update was not installed: the system's package installer failed (" + status + ").", status};
}

namespace {

// The installer's exit status, -1 when a signal ended it.
Result<int> run_and_wait(const std::vector<std::string>& command) {
  std::vector<char*> argv;
  // The pointers borrow from command, which must stay unchanged until the child has been spawned.
  for (const std::string& argument : command) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t child = 0;
  // posix_spawnp returns the error number rather than setting errno, and looks argv[0] up in PATH.
  // The command must not be empty.
  if (int failed = ::posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ); failed != 0) {
    return Error{"The update was not installed: " + command.front() +
                     ", which asks for the permission to install it, cannot be started. Install the pkexec "
                     "package and try again.",
                 std::strerror(failed)};
  }
  int status = 0;
  // A signal handled by this process can interrupt the wait with EINTR. That is no failure, so the
  // wait is repeated.
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return Error{"Failed to install package", std::string("waitpid: ") + std::strerror(errno)};
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

Status install_debian_package(std::string_view body, const std::vector<std::string>& installer,
                              const std::filesystem::path& temp_dir) {
  if (!is_debian_package(body)) return Error{"invalid updater binary format", ""};
  auto folder = fresh_update_folder(temp_dir);
  if (!folder) return folder.error();
  const std::filesystem::path package = folder.value() / "pellora-sync-update.deb";
  std::ofstream out(package, std::ios::binary | std::ios::trunc);
  out.write(body.data(), static_cast<std::streamsize>(body.size()));
  // Closing flushes the buffer, so a full disk shows in the stream state tested next. The file
  // must also be complete before another process opens it.
  out.close();
  Status outcome = out ? Status(Done{})
                       : Status(Error{"Failed to install package", "could not write " + pellora_common::path_text(package)});
  if (outcome) {
    std::vector<std::string> command = installer;
    command.push_back(pellora_common::path_text(package));
    auto exit_status = run_and_wait(command);
    outcome = exit_status ? system_package_outcome(exit_status.value()) : Status(exit_status.error());
  }
  std::error_code ec;
  // With the error code overload a failed clean-up neither throws nor changes the outcome.
  std::filesystem::remove_all(folder.value(), ec);
  return outcome;
}

}  // namespace pellora_update
#endif
