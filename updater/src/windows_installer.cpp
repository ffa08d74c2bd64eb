/*
 * Prepares a Windows installer for launch and explains how it ended. The downloaded bytes are
 * recognised by their leading signature, after unpacking if they are a ZIP archive, and written to
 * a file with a matching name. The kind found there decides between running the file itself and
 * handing it to msiexec, each with its own argument list. Those arguments are then joined into one
 * command line, where property assignments need different quoting from the rest. Exit codes and
 * start errors become messages for the user.
 */
#include "pellora_update/windows_installer.hpp"

#include "pellora_common/path_text.hpp"

#include <fstream>
#include <memory>
#include <regex>

#include <archive.h>
#include <archive_entry.h>

namespace pellora_update {

using pellora_common::Error;
using pellora_common::Result;

namespace {

constexpr std::string_view kZipSignature = "PK\x03\x04";
constexpr std::string_view kCompoundFileSignature = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";

const Error kInvalidFormat{"invalid updater binary format", ""};
constexpr const char* kCancelled = "The update was not installed: the installation was cancelled.";

Error unreadable_archive(archive* reader) {
  const char* detail = archive_error_string(reader);
  return Error{"invalid updater binary format", detail != nullptr ? detail : ""};
}

// The first entry of the ZIP archive that is itself a recognised installer.
Result<std::string> installer_in_zip(std::string_view zip) {
  // Frees the reader on each return below, so its error text has to be copied out first, as
  // unreadable_archive does.
  std::unique_ptr<archive, decltype(&archive_read_free)> reader(archive_read_new(), &archive_read_free);
  archive_read_support_format_zip(reader.get());
  if (archive_read_open_memory(reader.get(), zip.data(), zip.size()) != ARCHIVE_OK) {
    return unreadable_archive(reader.get());
  }
  archive_entry* entry = nullptr;
  int status;
  while ((status = archive_read_next_header(reader.get(), &entry)) == ARCHIVE_OK) {
    if (archive_entry_filetype(entry) != AE_IFREG) continue;
    std::string content;
    char buffer[65536];
    la_ssize_t read;
    while ((read = archive_read_data(reader.get(), buffer, sizeof buffer)) > 0) content.append(buffer, read);
    // A damaged entry ends the search, even if a later one might hold an installer.
    if (read < 0) return unreadable_archive(reader.get());
    if (recognise_installer(content)) return content;
  }
  // Leaving the loop for a reason other than the end of the archive, a warning included, is
  // reported as unreadable, apart from an archive that simply holds no installer.
  if (status != ARCHIVE_EOF) return unreadable_archive(reader.get());
  return kInvalidFormat;
}

// Quotes one argument so that the usual Windows argument parsing gives it back unchanged. An empty
// argument needs quotes too, or it would disappear from the line.
std::string quoted_argument(const std::string& argument) {
  if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string::npos) return argument;
  // Backslashes are literal except before a quote, where they must be doubled.
  std::string out = "\"";
  std::size_t backslashes = 0;
  for (char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Before a quote, n backslashes become 2n + 1, the odd one escaping the quote itself: one
    // backslash and a quote turn into three backslashes and a quote. Before other characters they
    // stay as they are.
    out.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    backslashes = 0;
    out.push_back(c);
  }
  // The closing quote follows these, so they are doubled as well: a path with a space that ends in
  // one backslash ends in two here.
  out.append(backslashes * 2, '\\');
  out.push_back('"');
  return out;
}

}  // namespace

std::optional<InstallerKind> recognise_installer(std::string_view bytes) {
  if (bytes.starts_with("MZ")) return InstallerKind::executable;
  if (bytes.starts_with(kCompoundFileSignature)) return InstallerKind::windows_installer_package;
  return std::nullopt;
}

Result<InstallerFile> write_installer(std::string_view body, const std::filesystem::path& temp_dir) {
  std::string unpacked;
  if (body.starts_with(kZipSignature)) {
    auto found = installer_in_zip(body);
    if (!found) return found.error();
    unpacked = std::move(found).value();
    // `body` now points into `unpacked`, which therefore has to stay alive until the end of the
    // function.
    body = unpacked;
  }
  auto kind = recognise_installer(body);
  if (!kind) return kInvalidFormat;
  std::error_code ec;
  std::filesystem::create_directories(temp_dir, ec);
  if (ec) return Error{"failed to create temporary directory", ec.message()};
  // The name's ending follows the recognised content, not the name or type of the download.
  std::filesystem::path path =
      temp_dir / (*kind == InstallerKind::executable ? "pellora-sync-setup.exe" : "pellora-sync-setup.msi");
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(body.data(), static_cast<std::streamsize>(body.size()));
  out.close();
  // Checked after close, so that an error while flushing the last bytes is noticed, as are
  // failures to open or write.
  if (!out) return Error{"Failed to install package", "could not write " + pellora_common::path_text(path)};
  // The bytes are copied because `body` may point into the local `unpacked`.
  return InstallerFile{*kind, path, std::string(body)};
}

std::vector<std::string> executable_installer_arguments(InstallMode mode, const std::vector<std::string>& app_arguments,
                                                        const std::vector<std::string>& extra_arguments) {
  std::vector<std::string> arguments;
  if (mode == InstallMode::passive) arguments = {"/P", "/R"};
  if (mode == InstallMode::quiet) arguments = {"/S", "/R"};
  // The program's own arguments follow "/ARGS" directly, with the extra ones behind them. Quiet
  // mode with "--x" gives /S /R /UPDATE /ARGS --x.
  arguments.insert(arguments.end(), {"/UPDATE", "/ARGS"});
  arguments.insert(arguments.end(), app_arguments.begin(), app_arguments.end());
  arguments.insert(arguments.end(), extra_arguments.begin(), extra_arguments.end());
  return arguments;
}

std::vector<std::string> msi_installer_arguments(InstallMode mode, const std::string& package_path,
                                                 const std::vector<std::string>& app_arguments,
                                                 const std::vector<std::string>& extra_arguments) {
  // A mode other than passive or quiet falls through to "/qb+".
  const char* ui = mode == InstallMode::passive ? "/passive" : mode == InstallMode::quiet ? "/quiet" : "/qb+";
  // Unlike the executable installer, msiexec gets the program's arguments as one property, joined
  // by spaces. The quotes around the value are part of the argument, and windows_command_line
  // relies on them.
  std::string joined;
  for (const std::string& argument : app_arguments) {
    if (!joined.empty()) joined += ' ';
    // msiexec reads a doubled quote inside a quoted property value as one quote.
    for (char c : argument) joined += c == '"' ? std::string("\"\"") : std::string(1, c);
  }
  std::vector<std::string> arguments = {"/i", package_path, ui, "/promptrestart", "AUTOLAUNCHAPP=True",
                                        "LAUNCHAPPARGS=\"" + joined + "\""};
  arguments.insert(arguments.end(), extra_arguments.begin(), extra_arguments.end());
  return arguments;
}

std::string msiexec_path(const std::optional<std::string>& system_root) {
  // Without a system root the bare name is left for Windows to find.
  if (!system_root) return "msiexec.exe";
  return *system_root + "\\System32\\msiexec.exe";
}

InstallerLaunch installer_launch(const InstallerFile& installer, InstallMode mode,
                                 const std::vector<std::string>& app_arguments,
                                 const std::vector<std::string>& extra_arguments,
                                 const std::optional<std::string>& system_root) {
  // The executable is its own program, while a package becomes an argument to msiexec.
  if (installer.kind == InstallerKind::executable) {
    return {pellora_common::path_text(installer.path), executable_installer_arguments(mode, app_arguments, extra_arguments)};
  }
  return {msiexec_path(system_root),
          msi_installer_arguments(mode, pellora_common::path_text(installer.path), app_arguments, extra_arguments)};
}

pellora_common::Status windows_installer_outcome(unsigned long exit_code) {
  // ERROR_SUCCESS, ERROR_SUCCESS_REBOOT_INITIATED, ERROR_SUCCESS_REBOOT_REQUIRED
  if (exit_code == 0 || exit_code == 1641 || exit_code == 3010) return pellora_common::Done{};
  const std::string code = "msiexec exit code " + std::to_string(exit_code);
  // ERROR_INSTALL_USEREXIT, ERROR_CANCELLED (elevation declined)
  if (exit_code == 1602 || exit_code == 1223) return Error{kCancelled, code};
  return Error{"The update was not installed: Windows Installer failed with error " + std::to_string(exit_code) + ".",
               code};
}

pellora_common::Error installer_start_failure(unsigned long error) {
  const std::string code = "error " + std::to_string(error);
  // Declining the elevation prompt already makes the start fail, so the code can turn up here as
  // well as among the exit codes.
  if (error == 1223) return Error{kCancelled, "the elevation prompt was declined (" + code + ")"};
  return Error{"Failed to install package", "the installer could not be started (" + code + ")"};
}

std::string windows_command_line(const std::vector<std::string>& arguments) {
  // Matches a whole argument of the form NAME="value", such as the LAUNCHAPPARGS one. It is static
  // because compiling a regex is costly.
  static const std::regex property_assignment(R"re([A-Za-z_][A-Za-z0-9_.]*=".*")re");
  std::string line;
  for (const std::string& argument : arguments) {
    if (!line.empty()) line += ' ';
    // An assignment goes in untouched, since its value is already quoted; quoted_argument would
    // wrap the name too and escape the inner quotes.
    line += std::regex_match(argument, property_assignment) ? argument : quoted_argument(argument);
  }
  return line;
}

}  // namespace pellora_update
