// The self-update component's bridge commands. Checks and downloads block on the
// network, so they run on the blocking pool; progress goes to the page's channel
// as it arrives, and every reply may come from that pool (replies are thread-safe).

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <boost/asio/post.hpp>
#include <wx/toplevel.h>

#include "shell/app_exit.hpp"
#include "shell/bridge_protocol.hpp"
#include "shell/components.hpp"
#include "pellora_sync_server/runtime.hpp"
#include "pellora_update/install_kind.hpp"
#include "pellora_update/log.hpp"
#include "pellora_update/offer_table.hpp"
#include "pellora_update/update_folder.hpp"
#include "pellora_update/updater.hpp"

namespace pellora_sync::shell {

namespace json = boost::json;
namespace update = pellora_update;
using pellora_common::Error;

namespace {

// How the running copy was installed, as its installer left it (asked again for
// every check and download).
std::optional<std::string> running_install_kind() {
  auto executable = update::running_executable();
  return executable ? update::install_kind_of(executable.value()) : std::nullopt;
}

// The main window's native handle, which an installer's elevation prompt belongs to.
using OwnerWindow = std::shared_ptr<std::atomic<void*>>;

// The folders earlier updates downloaded into; their installers are done by now.
void remove_stale_update_folders() {
  std::error_code ec;
  const std::filesystem::path temp = std::filesystem::temp_directory_path(ec);
  if (ec) return;
  if (int removed = update::remove_stale_update_folders(temp); removed > 0) {
    update::updater_log().info("removed {} update folder(s) left by earlier updates", removed);
  }
}

void check(const std::shared_ptr<update::OfferTable>& offers, const Reply& reply) {
  auto config = update::configured_updater(running_install_kind());
  if (!config) return reply(config.error());
  auto offer = update::check_for_update(config.value());
  if (!offer) return reply(offer.error());
  if (!offer.value()) return reply(json::value(nullptr));
  std::uint64_t rid = offers->add(*offer.value());
  reply(update::offer_json(*offer.value(), rid));
}

void download_and_install(const update::UpdateOffer& offer, const std::vector<std::string>& app_arguments,
                          const OwnerWindow& owner, const ExitPlatform& exit, const std::shared_ptr<PageLink>& page,
                          std::int64_t channel, const Reply& reply) {
  const std::optional<std::string> install_kind = running_install_kind();
  auto config = update::configured_updater(install_kind);
  if (!config) return reply(config.error());
  auto executable = update::running_executable();
  if (!executable) return reply(executable.error());
  update::InstallContext context{
      executable.value(), app_arguments,
      // A Windows installer takes over: the window state is saved and the process
      // ends on the UI thread; this thread never answers.
      [&exit](update::StartInstaller start_installer) { return end_application_and_wait(exit, std::move(start_installer)); },
      install_kind};
  context.owner_window = owner->load();
  auto installed = update::download_and_install(
      offer, config.value().public_key, context,
      [&page, channel](const update::DownloadEvent& event) {
        page->post(channel_message(channel, update::download_event_json(event)));
      });
  if (!installed) return reply(installed.error());
  reply(json::value(nullptr));
}

}  // namespace

Component updater_component(std::vector<std::string> app_arguments) {
  return [app_arguments = std::move(app_arguments)](ShellServices& services) {
    boost::asio::post(pellora_sync_server::blocking_pool(), [] { remove_stale_update_folders(); });
    auto offers = std::make_shared<update::OfferTable>();
    auto owner = std::make_shared<std::atomic<void*>>(nullptr);
    services.window_created.push_back([owner](wxTopLevelWindow& window, std::string_view label) {
      if (label == "main") owner->store(static_cast<void*>(window.GetHandle()));
    });
    add_shell_operation(services.commands, "updater.check", [offers](const json::object&, Reply reply) {
      boost::asio::post(pellora_sync_server::blocking_pool(), [offers, reply = std::move(reply)] { check(offers, reply); });
    });
    add_shell_operation(
        services.commands, "updater.download_and_install",
        [offers, app_arguments, owner, exit = exit_platform(services), page = services.page](
            const json::object& args, Reply reply) {
          auto rid = int_arg(args, "rid");
          if (!rid) return reply(rid.error());
          auto channel = int_arg(args, "channel");
          if (!channel) return reply(channel.error());
          auto offer = offers->take(static_cast<std::uint64_t>(rid.value()));
          if (!offer) return reply(Error{"no update offer with this rid", {}});
          boost::asio::post(pellora_sync_server::blocking_pool(),
                            [offer = std::move(*offer), app_arguments, owner, exit, page,
                             channel = channel.value(), reply = std::move(reply)] {
                              download_and_install(offer, app_arguments, owner, exit, page, channel, reply);
                            });
        });
    add_shell_operation(services.commands, "resources.close", [offers](const json::object& args, Reply reply) {
      auto rid = int_arg(args, "rid");
      if (!rid) return reply(rid.error());
      if (!offers->close(static_cast<std::uint64_t>(rid.value()))) return reply(Error{"no resource with this rid", {}});
      reply(json::value(nullptr));
    });
  };
}

}  // namespace pellora_sync::shell
