// pellora-sync-serve: the sharing service without a window.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pellora_common/command_line.hpp"
#include "pellora_common/console_text.hpp"
#include "pellora_sync_server/listing.hpp"
#include "serve_mode.hpp"

namespace {

using namespace pellora_sync_server;

constexpr std::string_view kUsage =
    "usage: pellora-sync-serve --list [--root R]... [--allow-linked-folders] DIR\n"
    "       pellora-sync-serve [--bind IP:PORT] [--root R]... [--allow-linked-folders] [--verbose] DIR\n"
    "       pellora-sync-serve --version\n";

// `bind` stays empty unless --bind is given. `folders` takes every argument that is not an option,
// so that their number can be checked after the loop.
struct Options {
  bool list = false;
  bool version = false;
  bool allow_linked_folders = false;
  bool verbose = false;
  std::optional<boost::asio::ip::tcp::endpoint> bind;
  std::vector<std::string> roots;
  std::vector<std::string> folders;
};

// Empty when the arguments do not make a valid call.
std::optional<Options> parse_options(const std::vector<std::string>& argv) {
  Options options;
  const std::size_t argc = argv.size();
  // Starts at 1, since the first element is the program's name.
  for (std::size_t i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--list") {
      options.list = true;
    } else if (arg == "--version") {
      options.version = true;
    } else if (arg == "--allow-linked-folders") {
      options.allow_linked_folders = true;
    } else if (arg == "--verbose") {
      options.verbose = true;
    } else if (arg == "--bind" && i + 1 < argc) {
      // The next argument is taken as the value whatever it looks like. A repeated --bind replaces
      // the earlier one, while --root adds up.
      options.bind = parse_bind_address(argv[++i]);
      if (!options.bind) return std::nullopt;
    } else if (arg == "--root" && i + 1 < argc) {
      options.roots.emplace_back(argv[++i]);
    } else if (arg.starts_with("--")) {
      // Also reached by --bind or --root as the last argument, where the value is missing.
      return std::nullopt;
    } else {
      // Only two dashes mark an option: "-x" is taken as a folder.
      options.folders.emplace_back(arg);
    }
  }
  // --version has to stand alone: the program's name and this one argument make 2.
  if (options.version) return argc == 2 ? std::optional(options) : std::nullopt;
  if (options.folders.size() != 1) return std::nullopt;
  if (options.list && (options.verbose || options.bind)) return std::nullopt;
  return options;
}

// The whole folder is listed first and then narrowed to the chosen roots. On failure stdout stays
// empty, so a reader never gets half a JSON text.
int print_listing(const Options& options) {
  auto files = list_shared_files(path_from_text(options.folders.front()), options.allow_linked_folders);
  if (!files) {
    pellora_common::write_text(stderr, files.error().message + "\n");
    return 1;
  }
  pellora_common::write_text(stdout,
                             listed_files_json(filter_by_selected_roots(std::move(files).value(), options.roots)) + "\n");
  return 0;
}

}  // namespace

// Exit codes: 2 for a wrong call, 1 for a listing that failed, 0 for success; when serving,
// whatever run_serve_mode returns.
int main(int argc, char** argv) {
  auto options = parse_options(pellora_common::command_line_arguments(argc, argv));
  if (!options) {
    pellora_common::write_text(stderr, kUsage);
    return 2;
  }
  if (options->version) {
    pellora_common::write_text(stdout, std::string("pellora-sync-serve ") + PELLORA_VERSION + "\n");
    return 0;
  }
  if (options->list) return print_listing(*options);
  return run_serve_mode(ServeOptions{path_from_text(options->folders.front()), options->roots, options->allow_linked_folders,
                                     options->verbose, options->bind});
}
