// Drives the updater the way the application does, for the installer tests under
// Wine (the window cannot run there): serves a release folder over HTTPS on
// 127.0.0.1, checks for an update as the installed copy at INSTALLED_EXE would,
// then downloads, verifies and installs it. On success the installer has been
// started (a package: installed) and this process ends with status 0, as the
// application does; a failure is printed and ends it with status 1.
//
//   pellora-update-driver CERTIFICATES PORT RELEASE_DIR INSTALLED_EXE VERSION PUBLIC_KEY [APP_ARGUMENT...]
//
// CERTIFICATES holds ca.pem, server.pem and server.key; RELEASE_DIR the files of
// scripts/release.sh, its update.json served as /sync/update.json; VERSION is the
// installed copy's version; PUBLIC_KEY the release key's Base64 text.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "https_test_server.hpp"
#include "pellora_common/command_line.hpp"
#include "pellora_common/path_text.hpp"
#include "pellora_update/install_kind.hpp"
#include "pellora_update/updater.hpp"
#include "test_support.hpp"

namespace update = pellora_update;

int main(int argc, char** argv) {
  const std::vector<std::string> args = pellora_common::command_line_arguments(argc, argv);
  if (args.size() < 7) {
    std::fprintf(stderr, "usage: pellora-update-driver CERTIFICATES PORT RELEASE_DIR INSTALLED_EXE VERSION PUBLIC_KEY "
                         "[APP_ARGUMENT...]\n");
    return 2;
  }
  const std::filesystem::path certificates = pellora_common::path_from_text(args[1]);
  const std::filesystem::path release = pellora_common::path_from_text(args[3]);
  const std::filesystem::path installed = pellora_common::path_from_text(args[4]);
  update::testing::set_environment("SSL_CERT_FILE", pellora_common::path_text(certificates / "ca.pem"));

  update::testing::HttpsTestServer server(
      {certificates / "ca.pem", certificates / "server.pem", certificates / "server.key"},
      [&release](const update::testing::ReceivedRequest& request) {
        std::string name = request.target.substr(request.target.find_last_of('/') + 1);
        if (request.target == "/sync/update.json") name = "update.json";
        const std::filesystem::path file = release / name;
        if (name.empty() || !std::filesystem::is_regular_file(file)) return update::testing::CannedResponse{404, ""};
        return update::testing::CannedResponse{200, update::testing::read_file(file)};
      },
      static_cast<unsigned short>(std::stoi(args[2])));

  const std::optional<std::string> kind = update::install_kind_of(installed);
  std::printf("install kind: %s\n", kind.value_or("unknown").c_str());
  auto target = update::running_target();
  if (!target) return std::fprintf(stderr, "%s\n", target.error().message.c_str()), 1;
  target.value().bundle_type = kind;
  const update::UpdaterConfig config{{server.url("/sync/update.json")}, args[6], args[5], target.value()};
  auto offer = update::check_for_update(config);
  if (!offer) return std::fprintf(stderr, "check failed: %s\n", offer.error().message.c_str()), 1;
  if (!offer.value()) return std::fprintf(stderr, "no update offered\n"), 1;
  std::printf("offer: %s from %s\n", offer.value()->version.c_str(), offer.value()->asset.url.c_str());
  std::fflush(stdout);

  update::InstallContext context{installed, {args.begin() + 7, args.end()}, {}, kind};
  auto installed_update = update::download_and_install(*offer.value(), config.public_key, context,
                                                       [](const update::DownloadEvent&) {});
  if (!installed_update) {
    std::fprintf(stderr, "not installed: %s (%s)\n", installed_update.error().message.c_str(),
                 installed_update.error().cause.c_str());
    return 1;
  }
  // Not reached on Windows: once the installer has started (a package: once
  // msiexec has succeeded) the updater ends this process with status 0.
  return 0;
}
