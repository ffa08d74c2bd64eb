// The self-update component's bridge commands. Checks and downloads block on the
// network, so they run on the blocking pool; progress goes to the page's channel
// as it arrives, and every reply may come from that pool (replies are thread-safe).

#include <memory>
#include <utility>

#include <boost/asio/post.hpp>

#include "shell/bridge_protocol.hpp"
#include "shell/components.hpp"
#include "pellora_sync_server/runtime.hpp"
#include "pellora_update/offer_table.hpp"
#include "pellora_update/updater.hpp"

namespace pellora_sync::shell {

namespace json = boost::json;
namespace update = pellora_update;
using pellora_common::Error;

namespace {

void check(const std::shared_ptr<update::OfferTable>& offers, const Reply& reply) {
  auto config = update::configured_updater();
  if (!config) return reply(config.error());
  auto offer = update::check_for_update(config.value());
  if (!offer) return reply(offer.error());
  if (!offer.value()) return reply(json::value(nullptr));
  std::uint64_t rid = offers->add(*offer.value());
  reply(update::offer_json(*offer.value(), rid));
}

void download_and_install(const update::UpdateOffer& offer, const std::vector<std::string>& app_arguments,
                          const ExitPlatform& exit, const std::shared_ptr<PageLink>& page, std::int64_t channel,
                          const Reply& reply) {
  auto config = update::configured_updater();
  if (!config) return reply(config.error());
  auto executable = update::running_executable();
  if (!executable) return reply(executable.error());
  auto installed = update::download_and_install(
      offer, config.value().public_key,
      {executable.value(), app_arguments,
       // A Windows installer takes over: the window state is saved and the process
       // ends on the UI thread; this thread never answers.
       [&exit](update::StartInstaller start_installer) { return end_application_and_wait(exit, std::move(start_installer)); }},
      [&page, channel](const update::DownloadEvent& event) {
        page->post(channel_message(channel, update::download_event_json(event)));
      });
  if (!installed) return reply(installed.error());
  reply(json::value(nullptr));
}

}  // namespace

Component updater_component(std::vector<std::string> app_arguments) {
  return [app_arguments = std::move(app_arguments)](ShellServices& services) {
    auto offers = std::make_shared<update::OfferTable>();
    add_shell_operation(services.commands, "updater.check", [offers](const json::object&, Reply reply) {
      boost::asio::post(pellora_sync_server::blocking_pool(),
                        [offers, reply = std::move(reply)] { check(offers, reply); });
    });
    add_shell_operation(
        services.commands, "updater.download_and_install",
        [offers, app_arguments, exit = exit_platform(services), page = services.page](const json::object& args,
                                                                                      Reply reply) {
          auto rid = int_arg(args, "rid");
          if (!rid) return reply(rid.error());
          auto channel = int_arg(args, "channel");
          if (!channel) return reply(channel.error());
          auto offer = offers->take(static_cast<std::uint64_t>(rid.value()));
          if (!offer) return reply(Error{"no update offer with this rid", {}});
          boost::asio::post(pellora_sync_server::blocking_pool(),
                            [offer = std::move(*offer), app_arguments, exit, page, channel = channel.value(),
                             reply = std::move(reply)] {
                              download_and_install(offer, app_arguments, exit, page, channel, reply);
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
